// Signing the request: with the crypto module's test double, the SHA-1 retry only after the
// four numbers that mean "the platform cannot sign with SHA-256", the -1005 text and the
// internal warning; with the real module, a signature of the Data text that the openssl tool
// verifies over the bytes sent.
#include "portal/request/request_signing.h"

#include <dlfcn.h>
#include <gtest/gtest.h>


#include "platform/crypt/testing/test_pki.h"
#include "platform/text/code_page.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/log/portal_log.h"
#include "portal/request/testing/request_test_support.h"
#include "portal/testing/portal_test_signer.h"
#include "portal/testing/portal_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_user_state.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing::PalvexDouble;

std::string Utf8(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

class RequestSigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = state_.root() / "vstup.xml";
    ASSERT_TRUE(testing_support::WriteFileBytes(file_, "<vstup>data</vstup>\n"));
    fs::create_directories(LogFolder());
  }
  // A filing of one file for VYU, run to the end of its preparation without the compression
  // library.
  void Run(TfrmTVLDLL& form) {
    testing::CallInputs inputs;
    inputs.data_in = platform::text::Utf8ToUtf16(file_.string());
    testing::Fill(inputs, form);
    // Every run here lacks the compression library, so that library's warning leads each expected
    // warning text.
    form.ZipMaster.DllName = "libtarvelo-no-such-zip.so.0";
    testing::RunHidden(form);
  }
  // The log is written in the ANSI page and is converted so the Czech lines can be matched.
  std::string Log() {
    return platform::text::AnsiToUtf8(testing_support::ReadFileText(LogFilePath()));
  }

  testing_support::ScopedUserState state_;
  fs::path file_;
};

TEST_F(RequestSigningTest, Sha1OnlyAfterTheFourNumbersOfAMissingSha256) {
  ASSERT_TRUE(PalvexDouble::Register(50));
  // Retry numbers are matched exactly: 12 and 500 sit next to 13 and 501 and must not cause a
  // retry.
  struct Case {
    int number;
    bool retried;
    const char* why;
  } cases[] = {
      {8, true, "the message digest could not be obtained"},
      {13, true, "signing error"},
      {42, true, "unsupported algorithm"},
      {501, true, "the private key could not be used"},
      {1, false, "another number"},
      {12, false, "a neighbour of 13"},
      {500, false, "a neighbour of 501"},
      {3011, false, "no certificate chosen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // This variable makes the double's SHA-256 signing fail with c.number while SHA-1 still signs,
    // as the retried cases expect.
    testing_support::ScopedEnv sha256_fails("PALVEX_DOUBLE_SHA256_ERROR",
                                            std::to_string(c.number).c_str());
    // The double stays loaded for the whole process, so its sign log is cleared before each case.
    PalvexDouble::Reset(50);
    TfrmTVLDLL form;
    Run(form);
    if (c.retried) {
      // Each attempt logs its signature and certificate hash numbers: 6 for SHA-256 and 4 for
      // SHA-1, as SignRequestData sets them.
      EXPECT_EQ(PalvexDouble::SignLog(50), "6/6;4/4;") << "both hashes SHA-256, then SHA-1";
      // The second attempt signed, so the preparation goes on to the worker.
      EXPECT_TRUE(testing::WentToTheWorker(form)) << "signed; went on: " << Utf8(form.FChyba);
      // Warnings are joined by CRLF: the library's warning first, then kSha1FallbackWarning.
      EXPECT_EQ(Utf8(testing::PreparationWarnings(form)),
                "Komprimační DLL knihovna není k dispozici.\r\n"
                "Windows CryptoAPI stávajícího operačního systému neumožňuje při podepisování "
                "dat použít hashovací funkci SHA-256. Byla proto použita SHA-1.");
      // A newline right after the BEGIN line shows the signature was trimmed before PodpisElement
      // wrapped it; SIG4- marks the SHA-1 signature.
      EXPECT_NE(form.FRequest.find("\n-----BEGIN PKCS7-----\nSIG4-"), std::string::npos)
          << "the SHA-1 signature, trimmed";
    } else {
      EXPECT_EQ(PalvexDouble::SignLog(50), "6/6;") << "not retried";
      // Any other number ends the preparation with -1005 and quotes the number in the output; no
      // request is built and the dialog may close.
      EXPECT_EQ(Utf8(form.FChyba), "-1005");
      EXPECT_EQ(Utf8(form.FDataOut), "Nastala chyba ActiveX komponenty Vardec - " +
                                         std::to_string(c.number) + ": Chyba podpisu.");
      EXPECT_TRUE(form.FRequest.empty());
      EXPECT_TRUE(form.FCanClose);
    }
  }
}

TEST_F(RequestSigningTest, FailingBothAttemptsEndsWithTheModulesNumberAndText) {
  ASSERT_TRUE(PalvexDouble::Register(42));
  // Every signing fails with 13, which is a retry number, so both attempts run and both fail.
  testing_support::ScopedEnv fails("PALVEX_DOUBLE_SIGN_ERROR", "13");
  PalvexDouble::Reset(42);
  TfrmTVLDLL form;
  Run(form);
  EXPECT_EQ(form.FCryptoModuleVersion, 42) << "the older layout signs at its own positions";
  EXPECT_EQ(PalvexDouble::SignLog(42), "6/6;4/4;");
  EXPECT_EQ(Utf8(form.FChyba), "-1005");
  EXPECT_EQ(Utf8(form.FDataOut), "Nastala chyba ActiveX komponenty Vardec - 13: Chyba podpisu.");
  EXPECT_EQ(Utf8(testing::PreparationWarnings(form)), "Komprimační DLL knihovna není k dispozici.")
      << "no SHA-1 sentence without a signature";
  const std::string log = Log();
  // The log shows the signing started but has no success line, and the error line carries -1005
  // with the module's number.
  EXPECT_NE(log.find("MAIN ::: Podepsání požadavku klientem"), std::string::npos);
  EXPECT_EQ(log.find("MAIN ::: Požadavek úspěšně podepsán"), std::string::npos);
  EXPECT_NE(log.find("ERROR !!! -1005: Nastala chyba ActiveX komponenty Vardec - 13: "),
            std::string::npos);
}

TEST_F(RequestSigningTest, SignedWithSha256AtOnce) {
  ASSERT_TRUE(PalvexDouble::Register(50));
  PalvexDouble::Reset(50);
  TfrmTVLDLL form;
  Run(form);
  EXPECT_EQ(PalvexDouble::SignLog(50), "6/6;");
  EXPECT_EQ(Utf8(testing::PreparationWarnings(form)), "Komprimační DLL knihovna není k dispozici.");
  const std::string data(testing::DataSpan(form.FRequest));
  // SIG6- followed by the Data span's byte count ties the double's SHA-256 signature to exactly
  // that text, and the element must sit between </Data> and </Komunikace>.
  EXPECT_NE(form.FRequest.find("</Data>\n<Podpis>\n-----BEGIN PKCS7-----\nSIG6-" +
                               std::to_string(data.size()) +
                               "\n-----END PKCS7-----\n</Podpis>\n</Komunikace>"),
            std::string::npos);
  const std::string log = Log();
  // The start of the signing must be logged before its success.
  EXPECT_LT(log.find("MAIN ::: Podepsání požadavku klientem"),
            log.find("MAIN ::: Požadavek úspěšně podepsán"));
}


TEST_F(RequestSigningTest, TheRealModulesSignatureVerifiesOverTheDataSent) {
  crypt_testing::AddTestSignerToMy();
  const fs::path module = testing::BuiltModule("libVardec.so");
  ASSERT_TRUE(testing::RegisterModule(module));
  // The module COM loads is this one: its settings are the process's.
  testing::SwitchOffSigningConfirmation();
  // Czech text in the file and in the login statement: the bytes signed must be cp852's.
  ASSERT_TRUE(
      testing_support::WriteFileBytes(file_, "<vstup>P\xF8\xEDli\x9A \xBEluou\xE8k\xFD</vstup>\n"));

  TfrmTVLDLL form;
  Run(form);
  ASSERT_TRUE(testing::WentToTheWorker(form)) << Utf8(form.FChyba) << Utf8(form.FDataOut);
  EXPECT_EQ(form.FCryptoModuleVersion, 50);
  // Only the library warning appears, so the real module signed with SHA-256.
  EXPECT_EQ(Utf8(testing::PreparationWarnings(form)), "Komprimační DLL knihovna není k dispozici.");

  const std::string& request = form.FRequest;
  // The content openssl checks is the Data span as sent, so a match shows that the bytes signed
  // are the bytes in the request.
  const std::string data(testing::DataSpan(request));
  const std::size_t begin = request.find("-----BEGIN PKCS7-----");
  const std::size_t end = request.find("-----END PKCS7-----\n");
  ASSERT_NE(data.size(), 0u);
  ASSERT_TRUE(begin != std::string::npos && end != std::string::npos);
  const fs::path work = state_.root();
  ASSERT_TRUE(testing_support::WriteFileBytes(work / "data.bin", data));
  ASSERT_TRUE(testing_support::WriteFileBytes(work / "podpis.pem",
                                              request.substr(begin, end + 20 - begin)));
  const fs::path pki = crypt_testing::TestPki();
  // The library signs without certificates: the signer comes from outside, its issuers are
  // the test PKI's CAs.
  auto verify = [&](const fs::path& content, std::string* errors) {
    // -binary stops openssl from canonicalising the content's line ends; -certfile supplies the
    // signer that the signature lacks; -purpose any accepts the test certificate's key usage; -out
    // /dev/null drops the content.
    const testing_support::ProcessResult openssl = testing_support::RunProcess(
        {"openssl", "cms", "-verify", "-binary", "-inform", "PEM", "-in",
         (work / "podpis.pem").string(), "-certfile", (pki / "sign.cert.pem").string(), "-CAfile",
         (pki / "ca-chain.pem").string(), "-purpose", "any", "-content", content.string(), "-out",
         "/dev/null"});
    *errors = openssl.out + openssl.err;
    return openssl.ok();
  };
  std::string errors;
  // On failure, openssl's output and the request's signature tail are printed.
  EXPECT_TRUE(verify(work / "data.bin", &errors)) << errors << "\n" << request.substr(begin);
  // And over nothing else: one changed byte of the Data text fails.
  std::string changed = data;
  // Flips the lowest bit of the middle byte and leaves the length unchanged.
  changed[changed.size() / 2] ^= 1;
  ASSERT_TRUE(testing_support::WriteFileBytes(work / "changed.bin", changed));
  EXPECT_FALSE(verify(work / "changed.bin", &errors));
}

}  // namespace
}  // namespace tarvelo
