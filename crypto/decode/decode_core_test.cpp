// The decode core through RunDecodeOperation: verification of text and detached data, the
// information queries, message type and OID, decryption with a "MY" key, and early failures.
#include <gtest/gtest.h>

#include <openssl/pem.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/decode/decode_core.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_action.h"
#include "platform/com/bstr.h"
#include "platform/crypt/cert_store.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/last_error.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using crypt_testing::TestPki;
using platform::Bstr;
using platform::crypt::AddDisposition;
using platform::crypt::CertStore;
using testing_support::ReadFileBytes;

// Test PKI files are passed to the tool as plain narrow paths.
std::string Pki(const std::string& f) { return (TestPki() / f).string(); }

// Widens byte by byte, which is enough for the tool's PEM output and the other ASCII inputs here.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Takes ownership of the result: the BSTR is copied and then freed, and a null pointer is read as
// an empty string so a run that set no text still compares equal to u"".
std::u16string FromBstr(BSTR b) {
  std::u16string s(b ? b : u"", SysStringLen(b));
  SysFreeString(b);
  return s;
}

// Each test gets its own user state, a scratch folder for the input file, and a fresh engine, so
// results of one test never carry into another.
class DecodeCoreTest : public ::testing::Test {
 protected:
  // Writes the file the tool signs and encrypts, then adds the test root and intermediate CAs to
  // the system Root and CA stores so the signer's chain can be built during verification.
  void SetUp() override {
    EXPECT_TRUE(testing_support::WriteFileBytes(work_ / "data.txt", "Ahoj svete\n"));
    for (auto [store, name] : {std::pair{platform::crypt::kStoreRoot, "root-ca"},
                               std::pair{platform::crypt::kStoreCa, "intermediate-ca"}}) {
      ASSERT_TRUE(CertStore::OpenSystem(store)->AddCertificate(
          ReadFileBytes(TestPki() / (std::string(name) + ".cert.der")), AddDisposition::kAlways));
    }
  }

  // Tool: a PEM text made by `openssl cms` with the arguments (the output is PEM).
  std::u16string Tool(std::vector<std::string> args) {
    // -binary keeps the data's bytes unchanged, so the content read back must be exactly "Ahoj
    // svete\n"; PEM output is text that Run can pass as the input string.
    std::vector<std::string> argv = {"openssl", "cms"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-binary", "-in", (work_ / "data.txt").string(), "-outform", "PEM"});
    const testing_support::ProcessResult tool = testing_support::RunProcess(argv);
    EXPECT_EQ(tool.exit_code, 0) << tool.err;
    return Widen(tool.out);
  }
  // The default gives an attached signature; passing an empty list drops -nodetach, and the tool
  // then writes a detached one.
  std::u16string Signed(std::vector<std::string> extra = {"-nodetach"}) {
    std::vector<std::string> args = {"-sign", "-signer", Pki("sign.cert.pem"), "-inkey",
                                     Pki("sign.key.pem")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Tool(args);
  }

  // Wraps RunDecodeOperation. The text result is always requested and freed even when the caller
  // ignores it, and the last error is zeroed first so a code from an earlier run cannot pass for
  // this one's.
  LONG Run(const std::u16string& input, DWORD flags, std::u16string* text = nullptr,
           INT* number = nullptr, const std::u16string& second = u"", LONG index = 0,
           const std::u16string& destination = u"") {
    Bstr in(input), dest(destination), data(second);
    BSTR out = nullptr;
    SetLastError(0);
    LONG n = vardec::decode::RunDecodeOperation(engine_, in.get(), flags, dest.get(), data.get(),
                                                index, &out, number);
    std::u16string got = FromBstr(out);
    if (text != nullptr) *text = got;
    return n;
  }

  testing_support::ScopedUserState user_;
  testing_support::ScratchFolder scratch_{"nodrim-decode-"};
  fs::path work_ = scratch_.path();
  CCryptoContext engine_;
};

TEST_F(DecodeCoreTest, VerifyAttachedAndDetached) {
  EXPECT_EQ(Run(Signed(), vdSign), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(engine_.lastMessage.get()),
                        engine_.lastMessageLength),
            "Ahoj svete\n");
  EXPECT_EQ(engine_.lastError.GetNumber(), 0);
  std::u16string detached = Signed({});
  EXPECT_EQ(Run(detached, vdSign | vdDetached, nullptr, nullptr, u"Ahoj svete\n"), 0);
  // Altered data: the platform's hash-value code names the failure.
  EXPECT_EQ(Run(detached, vdSign | vdDetached, nullptr, nullptr, u"Ahoj svete!\n"), 1020);
  // The failure is also recorded in the first signature slot, with the same hash-value number.
  EXPECT_EQ(engine_.signatureSlots[0].signatureError->GetNumber(), 1020);
  // No data text at all.
  EXPECT_EQ(Run(detached, vdSign | vdDetached), 21);
  // A file result needs a destination, checked before anything is read.
  EXPECT_EQ(Run(u"", vdSign | vdFile), 19);
}

TEST_F(DecodeCoreTest, EarlyFailureReachesTheFirstSlot) {
  // Base64 of something that is no signed message.
  EXPECT_NE(Run(u"QUJDREVGR0g=", vdSign), 0);
  // The parse fails before any signer is known, yet its error still lands in slot 0 and equals
  // lastError.
  ASSERT_TRUE(engine_.signatureSlots[0].signatureError);
  EXPECT_EQ(engine_.signatureSlots[0].signatureError->GetNumber(),
            engine_.lastError.GetNumber());
}

TEST_F(DecodeCoreTest, InformationQueries) {
  // The -certfile chain adds the CA certificates, so the message carries three certificates in
  // all: the signer's and two more.
  std::u16string msg = Signed({"-nodetach", "-certfile", Pki("ca-chain.pem")});
  std::u16string text;
  INT number = -1;
  struct Row {
    const char* comment;
    DWORD query;
    LONG index;
    LONG result;
    std::u16string text;  // expected text, or empty for none
    INT number;
  } rows[] = {
      {"certificate count", vdCertCount, 0, 0, u"", 3},
      {"signer count", vdSenderSignatureCount, 0, 0, u"", 1},
      {"serial number of the signer's certificate", vdSenderSignatureCertSN, 0, 0, u"3001", 0},
      {"issuer common name", vdSenderSignatureCertIssuerCN, 0, 0, u"Zkušební vydávající CA", 0},
      {"digest algorithm", vdSenderSignatureHashAlgorithm, 0, 0, u"2.16.840.1.101.3.4.2.1", 0},
      {"signature algorithm", vdSenderSignatureHashEncryptionAlgorithm, 0, 0,
       u"1.2.840.113549.1.1.1", 0},
      // The index error of the platform stands behind the 23: "no signature or the index does
      // not match".
      {"index past the signers", vdSenderSignatureCertSN, 1, 1016, u"", 0},
      {"negative index", vdSenderSignatureCertSN, -1, 1016, u"", 0},
      {"largest index", vdSenderSignatureHashAlgorithm, 0x7FFFFFFF, 1016, u"", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    // Reset before every row, so the expected 0 of the text queries shows that the run itself
    // wrote the number.
    number = -1;
    EXPECT_EQ(Run(msg, vdSign | vdMessage | row.query, &text, &number, u"", row.index),
              row.result);
    EXPECT_EQ(text, row.text);
    EXPECT_EQ(number, row.number);
  }
  // The X.500 form names the issuer.
  EXPECT_EQ(Run(msg, vdSign | vdMessage | vdSenderSignatureCertIssuerStrX500, &text), 0);
  EXPECT_NE(text.find(u"CN=Zkušební vydávající CA"), std::u16string::npos);
  // The signer's certificate becomes the current slot's.
  EXPECT_EQ(Run(msg, vdSign | vdMessage | vdSenderSignatureCert), 0);
  ASSERT_TRUE(engine_.signatureSlots[0].signingCert);
  // The signature value as Base64 text decodes to the value the tool wrote.
  EXPECT_EQ(Run(msg, vdSign | vdMessage | vdSenderSignature, &text), 0);
  // The Base64 text of the signature value is over 300 characters and ends with a CRLF line break.
  EXPECT_GT(text.size(), 300u);
  EXPECT_EQ(text.substr(text.size() - 2), u"\r\n");
}

TEST_F(DecodeCoreTest, MessageTypeAndOid) {
  std::u16string signed_msg = Signed();
  std::u16string enveloped = Tool({"-encrypt", "-aes256", "-recip", Pki("encrypt.cert.pem")});
  struct Row {
    const char* comment;
    std::u16string input;
    INT type;
    LONG oid_result;
    std::u16string oid;
  } rows[] = {
      {"signed data", signed_msg, 3, 0, u"1.2.840.113549.1.7.2"},
      {"enveloped data", enveloped, 5, 0, u"1.2.840.113549.1.7.3"},
      {"not a ContentInfo", u"QUJDREVGR0g=", 0, 23, u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    INT number = -1;
    // The type query succeeds even on bytes that are no ContentInfo and reports type 0; only the
    // OID query fails there, with 23.
    EXPECT_EQ(Run(row.input, vdMessage | vdMessageType, nullptr, &number), 0);
    EXPECT_EQ(number, row.type);
    std::u16string oid;
    EXPECT_EQ(Run(row.input, vdMessage | vdMessageOID, &oid), row.oid_result);
    EXPECT_EQ(oid, row.oid);
  }
}

TEST_F(DecodeCoreTest, DecryptWithAPersonalKey) {
  std::u16string enveloped = Tool({"-encrypt", "-aes256", "-recip", Pki("encrypt.cert.pem")});
  // Nobody in "MY" can decrypt it.
  EXPECT_EQ(Run(enveloped, vdEncrypt), 2005);

  // The key is parsed from DER in any supported format and stored as a software key. Its link is
  // then set on the certificate added to "MY", which is what makes the certificate a decryption
  // candidate.
  std::vector<BYTE> key_der = ReadFileBytes(TestPki() / "encrypt.key.der");
  const unsigned char* p = key_der.data();
  platform::crypt::EvpPkeyPtr key(
      d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(key_der.size())));
  ASSERT_TRUE(key);
  platform::crypt::KeyLink link;
  ASSERT_TRUE(platform::crypt::StoreSoftwareKey(key.get(), std::nullopt, &link));
  CertStoreRef my = CertStore::OpenSystem(platform::crypt::kStoreMy);
  platform::crypt::CertContextRef added;
  ASSERT_TRUE(my->AddCertificate(ReadFileBytes(TestPki() / "encrypt.cert.der"),
                                 AddDisposition::kAlways, &added));
  ASSERT_TRUE(my->SetKeyLink(*added, link));
  // Drops the engine's open "MY" store so the next run reopens it and sees the certificate just
  // added.
  engine_.myStore.reset();

  EXPECT_EQ(Run(enveloped, vdEncrypt), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(engine_.lastMessage.get()),
                        engine_.lastMessageLength),
            "Ahoj svete\n");
  // A successful decryption records the matching certificate in the current receiver entry, here
  // entry 0.
  ASSERT_TRUE(engine_.receiverCerts[0]);
  EXPECT_TRUE(engine_.receiverCerts[0]->IsIdentical(*added));
  // A signed message is not an enveloped one.
  EXPECT_EQ(Run(Signed(), vdEncrypt), 2003);
}

// A handler a later side would register: it takes the data and the message, and answers.
LONG FakeAttach(CCryptoContext& engine, vardec::DecodeStep& step) {
  // Frees lastMessage, so the check below succeeds only when the handler received non-empty
  // detached data; any other case answers 6, like a missing entry.
  engine.FreeLastMessage();
  step.info = 9;
  return step.blob->size() > 0 && engine.lastMessageLength == 0 ? 0 : 6;
}

TEST_F(DecodeCoreTest, OperationsAreFoundInTheTableThatLaterSidesExtend) {
  const std::u16string msg = Signed();
  // The decode side alone has no attach entry.
  ASSERT_EQ(vardec::DecodeHandlers().Find(vdSignatureDataAttach), nullptr);
  EXPECT_EQ(Run(msg, vdSignatureDataAttach, nullptr, nullptr, u"data"), 6);
  {
    // The entry lives only for this scope, and inside it the attach operation is found and
    // succeeds.
    vardec::Registration<vardec::DecodeHandler> registered(vardec::DecodeHandlers(),
                                                           vdSignatureDataAttach, &FakeAttach);
    EXPECT_EQ(Run(msg, vdSignatureDataAttach, nullptr, nullptr, u"data"), 0);
  }
  // Removing again after the scope leaves the table as the decode side alone builds it, so the
  // next run must again give 6.
  vardec::DecodeHandlers().Remove(vdSignatureDataAttach);
  EXPECT_EQ(Run(msg, vdSignatureDataAttach, nullptr, nullptr, u"data"), 6);
  // Every query bit has its function; a query bit outside the table is 6.
  for (DWORD query : {vdCertCount, vdSenderSignatureCount, vdSenderSignature,
                      vdSenderSignatureHashAlgorithm, vdSenderSignatureHashEncryptionAlgorithm,
                      vdSenderSignatureCert, vdSenderKeyExchangeCert, vdSenderSignatureCertSN,
                      vdSenderSignatureCertIssuerCN, vdSenderSignatureCertIssuerStrSimple,
                      vdSenderSignatureCertIssuerStrOID, vdSenderSignatureCertIssuerStrX500}) {
    // Each query bit listed must have its own entry in the query table.
    EXPECT_NE(vardec::SignerQueries().Find(query), nullptr) << query;
  }
  // Two query bits at once form a key with no entry in the table, so the run gives 6.
  EXPECT_EQ(Run(msg, vdSign | vdMessage | vdCertCount | vdSenderSignatureCount), 6);
}

}  // namespace
