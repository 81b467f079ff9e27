// The signed-message layer's test support: the openssl tool and a raw SignedData assembler.
#include "crypto/cms/testing/cms_test_support.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <algorithm>
#include <iostream>
#include <string_view>

#include "asn1/asn_oids.h"
#include "asn1/der_builder.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/testing/test_pki.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace cms_testing {
namespace fs = std::filesystem;

fs::path Pki(const std::string& file) { return crypt_testing::TestPki() / file; }

// Prepends "openssl" to the arguments and runs that argv directly. The tool's standard error is
// echoed on every call, and *out is filled whenever it is given, even when the tool failed. The
// result is the process result's ok().
bool Openssl(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing_support::ProcessResult result = testing_support::RunProcess(argv);
  std::cerr << result.err;  // the tool's complaints belong in the test's log
  if (out != nullptr) *out = result.out;
  return result.ok();
}

namespace {

// Write: the bytes as the whole file, a failure of the test when it cannot be written.
void Write(const fs::path& path, const ByteVector& bytes) {
  EXPECT_TRUE(testing_support::WriteFileBytes(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
      << path;
}

}  // namespace

// Every call works through fixed file names in `dir` (verify-in.der, verify-out.bin,
// verify-content.bin), so calls sharing a folder overwrite each other's files. -noverify leaves
// the certificate chain unchecked, so only the signatures decide the verdict.
bool OpensslCmsVerify(const fs::path& dir, const ByteVector& message,
                      const ByteVector* detached_content, ByteVector* content) {
  Write(dir / "verify-in.der", message);
  std::vector<std::string> args = {"cms",     "-verify",
                                   "-binary", "-noverify",
                                   "-inform", "DER",
                                   "-in",     (dir / "verify-in.der").string(),
                                   "-out",    (dir / "verify-out.bin").string()};
  if (detached_content != nullptr) {
    Write(dir / "verify-content.bin", *detached_content);
    args.insert(args.end(), {"-content", (dir / "verify-content.bin").string()});
  }
  const bool ok = Openssl(args);
  // *content is read only when the tool accepted the message, and is left as it was otherwise.
  if (ok && content != nullptr) *content = testing_support::ReadFileBytes(dir / "verify-out.bin");
  return ok;
}

// An empty vector when the tool rejects the message; otherwise whatever it wrote to
// reencode-out.der.
ByteVector OpensslReencode(const fs::path& dir, const ByteVector& message) {
  Write(dir / "reencode-in.der", message);
  if (!Openssl({"cms", "-cmsout", "-inform", "DER", "-outform", "DER", "-in",
                (dir / "reencode-in.der").string(), "-out", (dir / "reencode-out.der").string()})) {
    return {};
  }
  return testing_support::ReadFileBytes(dir / "reencode-out.der");
}

ByteVector Oid(const std::string& dotted) { return asn1::EncodeOid(dotted); }

// `value` must already be one whole encoded element, since it becomes the single member of the
// attribute's SET.
ByteVector AttributeOf(const std::string& oid, const ByteVector& value) {
  return Tlv(0x30, Concat({Oid(oid), Tlv(0x31, value)}));
}

// A failed tool run is only recorded as a test failure; the bytes then returned are whatever
// digest-out.bin holds, possibly a previous call's or none.
ByteVector Sha256(const fs::path& dir, const ByteVector& bytes) {
  Write(dir / "digest-in.bin", bytes);
  EXPECT_TRUE(Openssl({"dgst", "-sha256", "-binary", "-out", (dir / "digest-out.bin").string(),
                       (dir / "digest-in.bin").string()}));
  return testing_support::ReadFileBytes(dir / "digest-out.bin");
}

// Signs, extracts the certificate's public key, and checks the signature again with the tool, so a
// value that reaches a VerifySigner test is known to be good over exactly `bytes`.
ByteVector SignRsaSha256(const fs::path& dir, const std::string& name, const ByteVector& bytes) {
  const fs::path in = dir / "sign-in.bin", sig = dir / "sign-out.bin", pub = dir / "pub.pem";
  Write(in, bytes);
  EXPECT_TRUE(Openssl({"dgst", "-sha256", "-sign", Pki(name + ".key.pem").string(), "-out",
                       sig.string(), in.string()}));
  // The oracle: the value verifies over exactly these bytes.
  EXPECT_TRUE(Openssl({"x509", "-in", Pki(name + ".cert.pem").string(), "-pubkey", "-noout", "-out",
                       pub.string()}));
  std::string said;
  EXPECT_TRUE(
      Openssl({"dgst", "-sha256", "-verify", pub.string(), "-signature", sig.string(), in.string()},
              &said));
  EXPECT_NE(said.find("Verified OK"), std::string::npos);
  return testing_support::ReadFileBytes(sig);
}

// Builds a version 1 SignerInfo whose signer is identified by issuer and serial number, with
// sha256 and rsaEncryption both carrying NULL parameters. Returns an empty vector when the
// certificate file does not parse.
ByteVector SignerInfoOf(const std::string& name, const ByteVector& signed_attrs_set,
                        const ByteVector& signature) {
  const ByteVector der = testing_support::ReadFileBytes(Pki(name + ".cert.der"));
  const unsigned char* p = der.data();
  platform::crypt::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  EXPECT_TRUE(cert);
  if (!cert) return {};
  const ByteVector issuer = platform::crypt::ToDer(i2d_X509_NAME, X509_get_issuer_name(cert.get()));
  const ByteVector serial =
      platform::crypt::ToDer(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert.get()));
  const ByteVector null = {0x05, 0x00};
  // Only the tag octet is replaced, so the length octets keep their form, for example 31 82 00 LL
  // is carried as A0 82 00 LL. The caller's 0x31 copy remains the signed form, and the set must
  // not be empty.
  ByteVector attrs = signed_attrs_set;
  attrs[0] = 0xA0;  // carried as [0] IMPLICIT, signed as SET
  return Tlv(0x30, Concat({{0x02, 0x01, 0x01},
                            Tlv(0x30, Concat({issuer, serial})),
                            Tlv(0x30, Concat({Oid(kAsnOidSha256), null})),
                            attrs,
                            Tlv(0x30, Concat({Oid(kAsnOidRsaEncryption), null})),
                            Tlv(0x04, signature)}));
}

ByteVector SignerOverContent(const fs::path& dir, const std::string& name,
                             const ByteVector& content, LengthForm form,
                             const std::string& content_type) {
  std::vector<ByteVector> attrs;
  // An empty `content_type` leaves the attribute out, which is how a test writes signed attributes
  // without contentType.
  if (!content_type.empty()) {
    attrs.push_back(AttributeOf(kAsnOidContentTypeAttr, Oid(content_type)));
  }
  attrs.push_back(AttributeOf(kAsnOidMessageDigestAttr, Tlv(0x04, Sha256(dir, content))));
  attrs.push_back(AttributeOf(kAsnOidSigningTimeAttr, Tlv(0x17, kSigningTime)));
  std::sort(attrs.begin(), attrs.end());  // the DER order, whatever the length form
  ByteVector all;
  for (const ByteVector& a : attrs) all.insert(all.end(), a.begin(), a.end());
  // Keeping the contents under 128 octets lets a single length octet serve all three forms. With
  // 80 octets, kDer writes 31 50, kLongForShort 31 81 50, and kLeadingZero 31 82 00 50. A larger
  // size would be cut by the BYTE cast.
  EXPECT_LT(all.size(), 128u);
  ByteVector set;
  switch (form) {
    case LengthForm::kDer:
      set = Tlv(0x31, all);
      break;
    case LengthForm::kLongForShort:  // 31 81 LL
      set = Concat({{0x31, 0x81, static_cast<BYTE>(all.size())}, all});
      break;
    case LengthForm::kLeadingZero:  // 31 82 00 LL
      set = Concat({{0x31, 0x82, 0x00, static_cast<BYTE>(all.size())}, all});
      break;
  }
  // The signature is taken over `set` exactly as written, BER header included; SignerInfoOf retags
  // it only afterwards.
  return SignerInfoOf(name, set, SignRsaSha256(dir, name, set));
}

// digestAlgorithms always lists only sha256, whatever the signers use. The content is always
// encapsulated as id-data in [0] { OCTET STRING }.
ByteVector SignedDataOf(const ByteVector& content, const std::vector<std::string>& certs,
                        const std::vector<ByteVector>& signer_infos) {
  ByteVector cert_bytes, infos;
  // The certificates are plain concatenated DER, in the order given, inside one [0] element.
  for (const std::string& c : certs) {
    const ByteVector der = testing_support::ReadFileBytes(Pki(c + ".cert.der"));
    cert_bytes.insert(cert_bytes.end(), der.begin(), der.end());
  }
  for (const ByteVector& si : signer_infos) infos.insert(infos.end(), si.begin(), si.end());
  const ByteVector null = {0x05, 0x00};
  const ByteVector sd = Tlv(
      0x30, Concat({{0x02, 0x01, 0x01},
                 Tlv(0x31, Tlv(0x30, Concat({Oid(kAsnOidSha256), null}))),
                 Tlv(0x30, Concat({Oid(kAsnOidData), Tlv(0xA0, Tlv(0x04, content))})),
                 certs.empty() ? ByteVector() : Tlv(0xA0, cert_bytes),
                 Tlv(0x31, infos)}));
  return Tlv(0x30, Concat({Oid(kAsnOidSignedData), Tlv(0xA0, sd)}));
}

}  // namespace cms_testing
