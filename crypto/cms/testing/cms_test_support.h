// Test support of the signed-message layer: a scratch folder, the test PKI's files, the openssl
// tool as signer and oracle, and a SignedData assembled from raw parts, so that a test can
// write forms (BER lengths, odd attributes) no encoder of ours makes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "asn1/testing/asn_test_support.h"
#include "platform/win_types.h"

namespace cms_testing {

using ByteVector = std::vector<BYTE>;

// Pki: a file of the test PKI.
std::filesystem::path Pki(const std::string& file);
// Openssl: runs the openssl tool (no shell), its standard output in *out and its standard error
// in the test's log; false when it exits non-zero.
bool Openssl(const std::vector<std::string>& args, std::string* out = nullptr);
// OpensslCmsVerify: whether `openssl cms -verify -binary -noverify` accepts `message` (DER),
// with `detached_content` when given; *content the content it gives.
bool OpensslCmsVerify(const std::filesystem::path& dir, const ByteVector& message,
                      const ByteVector* detached_content = nullptr, ByteVector* content = nullptr);
// OpensslReencode: the message parsed and written again by `openssl cms -cmsout` (DER); equal
// to the input exactly when the input is DER.
ByteVector OpensslReencode(const std::filesystem::path& dir, const ByteVector& message);

// The DER element and concatenation builders of the ASN.1 library's tests.
using asn_testing::Concat;
using asn_testing::Tlv;
// Oid: the OBJECT IDENTIFIER element of dotted text.
ByteVector Oid(const std::string& dotted);
// AttributeOf: SEQUENCE { oid, SET { value } }.
ByteVector AttributeOf(const std::string& oid, const ByteVector& value);
// Sha256: the SHA-256 of `bytes`, by the openssl tool.
ByteVector Sha256(const std::filesystem::path& dir, const ByteVector& bytes);
// SignRsaSha256: the PKCS #1 v1.5 SHA-256 signature of `bytes` by `openssl dgst -sign` with
// the PKI key `name`; `openssl dgst -verify` with the certificate's public key must accept it.
ByteVector SignRsaSha256(const std::filesystem::path& dir, const std::string& name,
                         const ByteVector& bytes);

// One SignerInfo of the PKI certificate `name` with these signed attributes (a whole SET
// element as it should be signed, 31 tag, any length form) and signature value.
ByteVector SignerInfoOf(const std::string& name, const ByteVector& signed_attrs_set,
                        const ByteVector& signature);
// The length forms of a SET's header: DER, and two BER forms of the same length.
enum class LengthForm { kDer, kLongForShort, kLeadingZero };
// kSigningTime: the signingTime value SignerOverContent signs (UTCTime text).
inline const ByteVector kSigningTime = {'2', '6', '0', '1', '0', '2', '0',
                                        '3', '0', '4', '0', '5', 'Z'};
// SignerOverContent: a SignerInfo of the PKI signer `name` whose signed attributes are
// contentType `content_type` (none when empty), messageDigest of `content` (SHA-256) and
// signingTime kSigningTime, their SET header in `form` (contents under 128 octets), signed as
// written by `openssl dgst -sign`.
ByteVector SignerOverContent(const std::filesystem::path& dir, const std::string& name,
                             const ByteVector& content, LengthForm form,
                             const std::string& content_type);

// SignedDataOf: ContentInfo { signedData { version 1, { sha256 }, { data, content },
// certificates `certs` (PKI names), signerInfos } }.
ByteVector SignedDataOf(const ByteVector& content, const std::vector<std::string>& certs,
                        const std::vector<ByteVector>& signer_infos);

}  // namespace cms_testing
