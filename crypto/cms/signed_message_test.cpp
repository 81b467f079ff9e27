// SignedMessage on messages made by `openssl cms -sign`: the spans it keeps are the parts
// OpenSSL names, BER content is joined once, and every truncation of a real message is refused
// without a read past its end.
#include "crypto/cms/signed_message.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "asn1/asn_oids.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "platform/crypt/ossl_ptr.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cms_testing::ByteVector;
using vardec::cms::Bytes;
using vardec::cms::SidKind;
using vardec::cms::SignedMessage;

// The text every test signs; Content() must give back exactly these bytes, so any trimming or
// re-encoding of the eContent shows up as a mismatch.
const std::string kData = "Obsah podepsané zprávy\n";

class SignedMessageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Made once for the whole suite; each Sign call overwrites data.txt and msg.der in it, so a
    // test must keep the bytes Sign returns rather than reread the file.
    folder_ = std::make_unique<testing_support::ScratchFolder>("nodrim-cms-");
  }
  static void TearDownTestSuite() { folder_.reset(); }

  // Sign: a DER message of kData by `openssl cms -sign` for the PKI signer "sign".
  static ByteVector Sign(const std::vector<std::string>& extra) {
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void
    // and Sign returns the message.
    EXPECT_TRUE(testing_support::WriteFileBytes(folder_->path() / "data.txt", kData));
    std::vector<std::string> args = {"cms",
                                     "-sign",
                                     "-binary",
                                     "-in",
                                     *folder_ / "data.txt",
                                     "-signer",
                                     cms_testing::Pki("sign.cert.pem").string(),
                                     "-inkey",
                                     cms_testing::Pki("sign.key.pem").string(),
                                     "-outform",
                                     "DER",
                                     "-out",
                                     *folder_ / "msg.der"};
    // The caller's flags go after the base command, e.g. {"-nodetach", "-md", "sha256"} keeps the
    // content inside the message and picks the digest.
    args.insert(args.end(), extra.begin(), extra.end());
    EXPECT_TRUE(cms_testing::Openssl(args));
    return testing_support::ReadFileBytes(folder_->path() / "msg.der");
  }

  static platform::crypt::X509Ptr Cert(const std::string& name) {
    // Cert: the PKI certificate `name` read through OpenSSL, so the sid parts can be compared with
    // OpenSSL's own encodings; d2i_X509 returns null for bad DER and the X509Ptr owns the result.
    const ByteVector der = testing_support::ReadFileBytes(cms_testing::Pki(name + ".cert.der"));
    const unsigned char* p = der.data();
    return platform::crypt::X509Ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  }

  // The suite's scratch folder, made once for its tests.
  static inline std::unique_ptr<testing_support::ScratchFolder> folder_;
};

// Of copies a span into a ByteVector so EXPECT_EQ compares contents and prints them on failure.
ByteVector Of(Bytes b) { return ByteVector(b.begin(), b.end()); }

TEST_F(SignedMessageTest, SpansAreThePartsOpensslWrote) {
  const ByteVector msg = Sign({"-nodetach", "-md", "sha256"});
  // Starts non-zero so the check below proves Parse wrote 0 on success.
  DWORD error = 1;
  std::unique_ptr<SignedMessage> m = SignedMessage::Parse(msg, &error);
  ASSERT_TRUE(m);
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(m->ContentType(), kAsnOidData);
  ASSERT_TRUE(m->HasContent());
  EXPECT_EQ(std::string(m->Content().begin(), m->Content().end()), kData);
  ASSERT_EQ(m->Certificates().size(), 1u);
  EXPECT_EQ(Of(m->Certificates()[0]),
            testing_support::ReadFileBytes(cms_testing::Pki("sign.cert.der")));
  // Store() builds its memory store on this first call; it must hold the one certificate of the
  // list.
  EXPECT_EQ(m->Store()->Certificates().size(), 1u);
  ASSERT_EQ(m->SignerCount(), 1u);
  // An index equal to SignerCount() is already out of range, so the result is null.
  EXPECT_EQ(m->Signer(1), nullptr);

  const vardec::cms::SignerView& s = *m->Signer(0);
  platform::crypt::X509Ptr cert = Cert("sign");
  ASSERT_EQ(s.sidKind, SidKind::kIssuerAndSerial);
  EXPECT_EQ(Of(s.issuer), platform::crypt::ToDer(i2d_X509_NAME, X509_get_issuer_name(cert.get())));
  EXPECT_EQ(Of(s.serial),
            platform::crypt::ToDer(i2d_ASN1_INTEGER, X509_get0_serialNumber(cert.get())));
  EXPECT_EQ(Of(s.serialContent), (ByteVector{0x30, 0x01}));  // serial 3001 (hex)
  EXPECT_EQ(s.digestOid, kAsnOidSha256);
  EXPECT_EQ(s.signatureOid, kAsnOidRsaEncryption);
  // 0x05 0x00 is a DER NULL, the rsaEncryption parameters OpenSSL writes after the OID.
  EXPECT_EQ(Of(s.signatureParameters), (ByteVector{0x05, 0x00}));
  // An RSA PKCS #1 v1.5 signature is as long as the modulus, which EVP_PKEY_get_size gives in
  // octets.
  EXPECT_EQ(s.signature.size(),
            static_cast<size_t>(EVP_PKEY_get_size(X509_get0_pubkey(cert.get()))));
  ASSERT_FALSE(s.signedAttrs.empty());
  // 0xA0 is the constructed [0] tag as encoded; the span keeps it, and verification replaces it by
  // the SET tag.
  EXPECT_EQ(s.signedAttrs[0], 0xA0);
  EXPECT_TRUE(s.unsignedAttrs.empty());
  // The spans lie inside the signer, the signer inside the message, in encoded order.
  EXPECT_GE(s.element.data(), msg.data());
  // With DER's definite lengths and no unsigned attributes, the only signer is the last element of
  // the SET, so it ends where the whole message ends.
  EXPECT_EQ(s.element.data() + s.element.size(), msg.data() + msg.size());
  EXPECT_LT(s.sid.data(), s.digestAlgorithm.data());
  EXPECT_LT(s.digestAlgorithm.data(), s.signedAttrs.data());
  EXPECT_LT(s.signedAttrs.data(), s.signatureAlgorithm.data());
  // The signature value is the last field of SignerInfo when unsignedAttrs is absent.
  EXPECT_EQ(s.signature.data() + s.signature.size(), s.element.data() + s.element.size());
  std::vector<std::string> oids;
  for (const auto& a : s.signedAttributes) oids.push_back(a.oid);
  EXPECT_NE(std::find(oids.begin(), oids.end(), kAsnOidContentTypeAttr), oids.end());
  EXPECT_NE(std::find(oids.begin(), oids.end(), kAsnOidMessageDigestAttr), oids.end());
}

TEST_F(SignedMessageTest, SignerNamedByKeyIdentifierAndDetachedMessage) {
  // -keyid names the signer by subject key identifier; without -nodetach the content is left out.
  // Parse accepts a null error pointer.
  const ByteVector msg = Sign({"-keyid"});
  std::unique_ptr<SignedMessage> m = SignedMessage::Parse(msg, nullptr);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->HasContent());
  ASSERT_EQ(m->SignerCount(), 1u);
  const vardec::cms::SignerView& s = *m->Signer(0);
  ASSERT_EQ(s.sidKind, SidKind::kSubjectKeyId);
  platform::crypt::X509Ptr cert = Cert("sign");
  const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(cert.get());
  ASSERT_NE(skid, nullptr);
  EXPECT_EQ(Of(s.subjectKeyId), ByteVector(ASN1_STRING_get0_data(skid),
                                           ASN1_STRING_get0_data(skid) + ASN1_STRING_length(skid)));
  // The sid is the other CHOICE, so every issuer-and-serial span stays empty.
  EXPECT_TRUE(s.issuer.empty());
}

TEST_F(SignedMessageTest, StreamedBerContentIsJoinedOnce) {
  // -stream writes indefinite lengths and the content as a constructed OCTET STRING.
  const ByteVector msg = Sign({"-nodetach", "-stream"});
  ASSERT_GE(msg.size(), 2u);
  // msg[1] is the length octet of the outer ContentInfo SEQUENCE; 0x80 there means an indefinite
  // length, i.e. BER.
  EXPECT_EQ(msg[1], 0x80);  // indefinite
  std::unique_ptr<SignedMessage> m = SignedMessage::Parse(msg, nullptr);
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->HasContent());
  // The constructed OCTET STRING's segments, joined, must give the whole signed text.
  EXPECT_EQ(std::string(m->Content().begin(), m->Content().end()), kData);
  EXPECT_EQ(m->SignerCount(), 1u);
}

TEST_F(SignedMessageTest, EveryTruncationIsRefusedWithoutReadingPastTheEnd) {
  // Both a definite-length DER message and a streamed BER one are cut.
  for (const std::vector<std::string>& form :
       {std::vector<std::string>{"-nodetach"}, std::vector<std::string>{"-nodetach", "-stream"}}) {
    const ByteVector msg = Sign(form);
    SCOPED_TRACE(form.back());
    // Every proper prefix, from 0 octets up to one short of the whole message.
    for (size_t n = 0; n < msg.size(); ++n) {
      // An exact-size heap copy, so the sanitizer sees any read past it.
      std::unique_ptr<BYTE[]> copy(new BYTE[n ? n : 1]);
      if (n) std::memcpy(copy.get(), msg.data(), n);
      // Starts at 0 so the EXPECT_NE below proves each refusal sets an error number.
      DWORD error = 0;
      std::unique_ptr<SignedMessage> m = SignedMessage::Parse(Bytes(copy.get(), n), &error);
      EXPECT_FALSE(m) << "prefix of " << n << " octets";
      EXPECT_NE(error, 0u);
    }
  }
}

TEST_F(SignedMessageTest, HostileSignerPartsLeaveTheSignerWithoutThem) {
  const ByteVector good = Sign({"-nodetach"});
  std::unique_ptr<SignedMessage> m = SignedMessage::Parse(good, nullptr);
  ASSERT_TRUE(m);
  const vardec::cms::SignerView& s = *m->Signer(0);
  // Offsets of the first octet, the tag, of the sid and of the serial INTEGER in the good message.
  const size_t sid_at = s.sid.data() - good.data();
  const size_t serial_at = s.serial.data() - good.data();
  struct Row {
    const char* comment;
    size_t offset;
    BYTE value;
  } rows[] = {
      // issuerAndSerialNumber whose serial is not an INTEGER.
      {"serial with another tag", serial_at, 0x04},
      // The sid as [1]: not one of its forms, the ASN.1 library refuses the signer.
      {"sid with an unknown tag", sid_at, 0xA1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // A fresh copy per row, so each message differs from the good one in exactly one octet.
    ByteVector bytes = good;
    bytes[row.offset] = row.value;
    std::unique_ptr<SignedMessage> h = SignedMessage::Parse(bytes, nullptr);
    // Parse may refuse the whole message or keep it; only when the signer survives must it carry
    // no sid form and no issuer, so a null result also passes.
    if (h && h->SignerCount() == 1) {
      EXPECT_EQ(h->Signer(0)->sidKind, SidKind::kNone);
      EXPECT_TRUE(h->Signer(0)->issuer.empty());
    }
  }
}

}  // namespace
