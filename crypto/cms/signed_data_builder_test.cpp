// BuildSignedData and AddSignersToMessage judged by the openssl tool: what they make verifies
// with `openssl cms -verify` attached and detached, is DER (OpenSSL's re-encoding is the same
// bytes), and a signer added keeps the existing SignerInfos' bytes in front.
#include "crypto/cms/signed_data_builder.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/provider.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "asn1/asn_oids.h"
#include "crypto/cms/signed_message.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "platform/crypt/ossl_ptr.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cms_testing::ByteVector;
using vardec::cms::SignerInput;

// Sixteen bytes of text, used as the signed content; the third test writes them to data.bin, so
// the message openssl signs there carries these same bytes.
const ByteVector kContent = {'d', 'a', 't', 'a', ' ', 'p', 'r', 'o',
                             ' ', 'p', 'o', 'd', 'p', 'i', 's', '\n'};

// Each test gets its own library context with the default provider loaded, and its own scratch
// folder; every certificate and key a test reads is owned by the fixture, so the raw pointers in a
// SignerInput stay valid until TearDown.
class SignedDataBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The context comes first because the provider is loaded into it.
    libctx_.reset(OSSL_LIB_CTX_new());
    provider_.reset(OSSL_PROVIDER_load(libctx_.get(), "default"));
    ASSERT_NE(provider_, nullptr);
  }
  // The keys are freed here, before the fixture's members are destroyed.
  void TearDown() override { keys_.clear(); }
  OSSL_LIB_CTX* libctx() const { return libctx_.get(); }

  // Input: a signer with the certificate and PEM key files (its key kept by the test).
  SignerInput Input(const fs::path& cert_der, const fs::path& key_pem, const char* digest) {
    // Each call appends one certificate and one key, and the SignerInput points at the objects
    // those handles own; growing the vectors moves the handles, not the objects.
    certs_.push_back(
        platform::crypt::CertContext::FromDer(testing_support::ReadFileBytes(cert_der)));
    EXPECT_TRUE(certs_.back());
    platform::crypt::BioPtr bio(BIO_new_file(key_pem.string().c_str(), "r"));
    keys_.emplace_back(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(keys_.back());
    SignerInput s;
    s.cert = certs_.back().get();
    s.key = keys_.back().get();
    s.digestOid = digest;
    return s;
  }
  // The name picks both files of the test PKI, e.g. Pki("sign") reads sign.cert.der and
  // sign.key.pem; the digest defaults to SHA-256.
  SignerInput Pki(const std::string& name, const char* digest = kAsnOidSha256) {
    return Input(cms_testing::Pki(name + ".cert.der"), cms_testing::Pki(name + ".key.pem"), digest);
  }

  testing_support::ScratchFolder scratch_{"nodrim-cms-build-"};
  // Declared after scratch_ so that the folder exists when its path is taken.
  fs::path dir_ = scratch_.path();
  platform::crypt::OsslLibCtxPtr libctx_;
  platform::crypt::OsslProviderPtr provider_;  // after the context: unloaded before it is freed
  std::vector<platform::crypt::CertContextRef> certs_;
  std::vector<platform::crypt::EvpPkeyPtr> keys_;
};

// Five rows mix RSA and ECDSA keys, four digests and both forms; each built message must verify
// with openssl, give back kContent, and survive openssl's re-encoding byte for byte.
TEST_F(SignedDataBuilderTest, OpensslVerifiesAttachedAndDetachedAndFindsItDer) {
  // An EC key made now, beside the PKI's RSA signer.
  const fs::path ec_key = dir_ / "ec.key.pem", ec_cert = dir_ / "ec.cert.der";
  // A self-signed P-256 certificate with an unencrypted key (-nodes), written as DER so that Input
  // can read it with CertContext::FromDer.
  ASSERT_TRUE(
      cms_testing::Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-nodes", "-subj", "/CN=EC Signer", "-days", "2", "-keyout",
                            ec_key.string(), "-outform", "DER", "-out", ec_cert.string()}));
  struct Row {
    const char* comment;
    bool ec;
    const char* digest;
    bool detached;
  } rows[] = {
      {"RSA, SHA-256, attached", false, kAsnOidSha256, false},
      {"RSA, SHA-1, detached", false, kAsnOidSha1, true},
      {"RSA, SHA-512, attached", false, kAsnOidSha512, false},
      {"ECDSA P-256, SHA-256, attached", true, kAsnOidSha256, false},
      {"ECDSA P-256, SHA-384, detached", true, kAsnOidSha384, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Each row adds a certificate and key to the fixture, so s stays valid for the whole
    // iteration.
    const SignerInput s = row.ec ? Input(ec_cert, ec_key, row.digest) : Pki("sign", row.digest);
    const std::vector<BYTE>& cert = s.cert->der();
    // One certificate, the signer's own, goes into the message's certificates.
    const std::vector<BYTE>* certs[] = {&cert};
    std::vector<BYTE> msg;
    // 0 means success; the fifth argument is false here, unlike the TSTInfo test, so kContent is
    // taken as the raw content.
    ASSERT_EQ(
        vardec::cms::BuildSignedData({&s, 1}, certs, kContent, row.detached, false, libctx(), &msg),
        0);
    ByteVector content;
    // Detached, the content is handed to openssl separately; attached, nullptr makes openssl take
    // it from the message; either way the content it writes out must equal kContent.
    EXPECT_TRUE(
        cms_testing::OpensslCmsVerify(dir_, msg, row.detached ? &kContent : nullptr, &content));
    EXPECT_EQ(content, kContent);
    // Any non-DER encoding, such as a long-form length for a short value, would come back changed
    // from openssl's re-encoding.
    EXPECT_EQ(cms_testing::OpensslReencode(dir_, msg), msg);
  }
}

// With the fifth argument true, the content is given as a whole OCTET STRING element, and the
// message carries only that element's contents under the TSTInfo content type.
TEST_F(SignedDataBuilderTest, TstInfoContentIsTheOctetStringsContents) {
  const SignerInput s = Pki("tsa");
  const ByteVector tst_info = {0x30, 0x03, 0x02, 0x01, 0x01};
  // Tlv wraps the five bytes in an OCTET STRING, giving seven bytes that start with 0x04.
  const ByteVector element = cms_testing::Tlv(0x04, tst_info);
  std::vector<BYTE> msg;
  ASSERT_EQ(vardec::cms::BuildSignedData({&s, 1}, {}, element, false, true, libctx(), &msg), 0);
  std::unique_ptr<vardec::cms::SignedMessage> m = vardec::cms::SignedMessage::Parse(msg, nullptr);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ContentType(), kAsnOidTstInfo);
  // Content() holds the five inner bytes, not the seven-byte element.
  EXPECT_EQ(ByteVector(m->Content().begin(), m->Content().end()), tst_info);
  EXPECT_EQ(cms_testing::OpensslReencode(dir_, msg), msg);
  // Not an OCTET STRING element: refused.
  EXPECT_EQ(vardec::cms::BuildSignedData({&s, 1}, {}, tst_info, false, true, libctx(), &msg), 6);
}

// The existing signer's bytes come from openssl, not from this code, so an unchanged prefix shows
// that AddSignersToMessage copies them rather than re-encoding them.
TEST_F(SignedDataBuilderTest, AddedSignerKeepsTheMessagesOwnBytesInFront) {
  // A message by openssl, its SignerInfo and certificate as OpenSSL wrote them.
  EXPECT_TRUE(testing_support::WriteFileBytes(dir_ / "data.bin", kContent));
  // -binary signs the bytes as they are, so the signed content equals kContent; -md sha1 makes the
  // first signer's digest differ from the added signer's SHA-256, which the check below relies on.
  ASSERT_TRUE(cms_testing::Openssl({"cms", "-sign", "-binary", "-nodetach", "-md", "sha1", "-in",
                                    (dir_ / "data.bin").string(), "-signer",
                                    cms_testing::Pki("sign.cert.pem").string(), "-inkey",
                                    cms_testing::Pki("sign.key.pem").string(), "-outform", "DER",
                                    "-out", (dir_ / "msg.der").string()}));
  const ByteVector original = testing_support::ReadFileBytes(dir_ / "msg.der");
  std::unique_ptr<vardec::cms::SignedMessage> before =
      vardec::cms::SignedMessage::Parse(original, nullptr);
  ASSERT_TRUE(before);

  // The added signer uses the default SHA-256.
  const SignerInput s = Pki("revoked");
  const std::vector<BYTE>& cert = s.cert->der();
  const std::vector<BYTE>* certs[] = {&cert};
  std::vector<BYTE> msg;
  // The content must be passed and must equal the message's own, as the last check shows.
  ASSERT_EQ(
      vardec::cms::AddSignersToMessage(original, {&s, 1}, certs, kContent, false, libctx(), &msg),
      0);
  std::unique_ptr<vardec::cms::SignedMessage> after =
      vardec::cms::SignedMessage::Parse(msg, nullptr);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->SignerCount(), 2u);
  // Compares lengths and bytes, so it also works between a Bytes view and a vector.
  const auto same = [](vardec::cms::Bytes a, vardec::cms::Bytes b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  // The openssl-written SignerInfo must stay first and unchanged.
  EXPECT_TRUE(same(after->Signer(0)->element, before->Signer(0)->element));
  ASSERT_EQ(after->Certificates().size(), 2u);
  // The original certificate stays first, and the added one follows.
  EXPECT_TRUE(same(after->Certificates()[0], before->Certificates()[0]));
  EXPECT_TRUE(same(after->Certificates()[1], cert));
  // Two entries because the two signers use different digests.
  EXPECT_EQ(after->signedData().digestAlgorithms.elements.size(), 2u);  // SHA-1, then SHA-256
  // Both signatures verify (OpenSSL checks every signer).
  EXPECT_TRUE(cms_testing::OpensslCmsVerify(dir_, msg));
  // Another content than the message's: refused.
  const ByteVector other = {'x'};
  // The content differs from the one inside the message, so 37 is returned.
  EXPECT_EQ(
      vardec::cms::AddSignersToMessage(original, {&s, 1}, certs, other, false, libctx(), &msg), 37);
}

}  // namespace
