// Token modules that answer wrong counts and lengths, met through the module's face: the test's
// own module (odd_token_module) forwards to SoftHSM2 and breaks one kind of answer per row. A
// broken answer is the module's failure with its number, never a crash nor gigabytes held, and
// the token stays as it was; signatures made through the module verify with openssl. The same
// module hides a key's modulus, which decides whether the key is the certificate's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "crypto/com/palvex_ops.h"
#include "crypto/engine/crypto_context.h"
#include "platform/pkcs11/cryptoki.h"
#include "platform/pkcs11/pkcs11_module.h"
#include "platform/pkcs11/token_session.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/cards/card_fixture.h"
#include "tests/support/peak_memory.h"

namespace {

using card_testing::CardProvider;
namespace fs = std::filesystem;

class OddTokenModule : public CardProvider {
 protected:
  void SetUp() override {
    CardProvider::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("NODRIM_ODD_TOKEN_TARGET", module_, 1);
    unsetenv("NODRIM_ODD_TOKEN");
    WriteMachineHive(NODRIM_ODD_TOKEN_MODULE);
  }
  void TearDown() override {
    unsetenv("NODRIM_ODD_TOKEN");
    CardProvider::TearDown();
  }
};

TEST_F(OddTokenModule, WrongCountsAndLengthsAreTheModulesFailure) {
  enum class Step { kSelect, kSign, kDelete };
  const struct {
    const char* mode;
    Step step;
    LONG number;
    LONG info;
    const char* why;
  } rows[] = {
      {"", Step::kSign, 0, 0, "the module as it is: everything forwarded"},
      {"find-overcount", Step::kSelect, 5002, 0, "4096 handles claimed in a buffer of 32"},
      {"find-endless", Step::kSelect, 5002, 0, "a search that never says \"no more\""},
      {"slots-huge", Step::kSelect, 5002, 0, "2^40 slots"},
      {"slots-overfill", Step::kSelect, 5002, 0, "more slots filled than the buffer holds"},
      {"value-huge", Step::kSelect, 5004, 0, "a certificate of 2^40 bytes: none readable"},
      {"value-overfill", Step::kSelect, 5004, 0, "a certificate longer than its buffer"},
      {"find-overcount", Step::kSign, 501, 0, "the key's search after the login"},
      {"sign-huge", Step::kSign, 13, 0, "a signature of 2^40 bytes: signing failed"},
      {"sign-overfill", Step::kSign, 13, 0, "a signature longer than its buffer"},
      {"mechanisms-huge", Step::kSign, 0, 0, "the provider dump lists no mechanisms"},
      {"mechanisms-overfill", Step::kSign, 0, 0, "likewise"},
      {"find-overcount", Step::kDelete, 28, static_cast<LONG>(NTE_FAIL), "the search to delete"},
  };
  const std::string token_before = AllTokenObjects();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + ": " + row.why);
    unsetenv("NODRIM_ODD_TOKEN");
    if (row.step != Step::kSelect) {
      ASSERT_EQ(Put(card_testing::kICaW), 0);
    }
    setenv("NODRIM_ODD_TOKEN", row.mode, 1);
    const testing_support::PeakMemory peak;
    const fs::path der = work_ / ("odd-" + std::string(row.mode) + ".p7s");
    LONG number = -1;
    switch (row.step) {
      case Step::kSelect:
        number = Put(card_testing::kICaW);
        break;
      case Step::kSign:
        number = SignAbc(der);
        break;
      case Step::kDelete: {
        const auto [result, count] = Delete(card_testing::kICaW, u"*");
        number = result;
        EXPECT_EQ(count, 0);
        break;
      }
    }
    EXPECT_LT(peak.GrowthMiB(), 64.0);
    unsetenv("NODRIM_ODD_TOKEN");
    EXPECT_EQ(number, row.number);
    EXPECT_EQ(vardec::face::get_LastErrorNumber(), row.number);
    if (row.info != 0) {
      EXPECT_EQ(vardec::face::get_LastErrorInfoNumber(), row.info);
    }
    if (row.step == Step::kSelect) {
      EXPECT_EQ(vardec::Engine().cspKind, 0);
    }
    if (row.step == Step::kSign && row.number == 0) {
      const testing_support::ProcessResult verify = VerifyAbc(der);
      EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
    }
    EXPECT_EQ(AllTokenObjects(), token_before);
  }
}

// A signature length the module answers wrong fails that signature alone: the operation it
// began is ended, so the next signature through the same session works (without a new PIN).
TEST_F(OddTokenModule, BrokenSignatureLengthLeavesNoOperationBehind) {
  const struct {
    const char* mode;
    const char* why;
  } rows[] = {
      {"sign-huge", "2^40 bytes asked: the signature is never fetched"},
      {"sign-empty", "0 bytes asked, which a buffer of one proves wrong"},
      {"sign-empty-filled", "an empty signature answered as made"},
  };
  ASSERT_EQ(Put(card_testing::kICaW), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + ": " + row.why);
    setenv("NODRIM_ODD_TOKEN", row.mode, 1);
    const fs::path refused = work_ / ("refused-" + std::string(row.mode) + ".p7s");
    EXPECT_EQ(SignAbc(refused), 13);
    EXPECT_FALSE(fs::exists(refused));
    unsetenv("NODRIM_ODD_TOKEN");
    const fs::path der = work_ / ("after-" + std::string(row.mode) + ".p7s");
    ASSERT_EQ(SignAbc(der), 0) << vardec::face::get_LastErrorInfoNumber();
    const testing_support::ProcessResult verify = VerifyAbc(der);
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  }
}

// The same on the session a token key keeps for all its signatures: after each broken answer the
// next signature starts afresh (no operation left active) and is the token's own, byte for byte
// what it signs without the fault (PKCS#1 v1.5 signatures do not vary).
TEST_F(OddTokenModule, SessionSignsAgainAfterABrokenSignatureLength) {
  ASSERT_EQ(Put(card_testing::kICaW), 0);
  const platform::pkcs11::TokenSessionRef session = platform::pkcs11::TokenSession::Open(
      platform::pkcs11::Pkcs11Module::Load(NODRIM_ODD_TOKEN_MODULE), false);
  ASSERT_TRUE(session);
  ASSERT_EQ(session->LogIn(u"key"), 0u);
  std::vector<platform::pkcs11::ObjectHandle> keys;
  ASSERT_EQ(session->FindObjects(CKO_PRIVATE_KEY, &keys), 0u);
  ASSERT_FALSE(keys.empty());
  const BYTE data[] = {'a', 'b', 'c'};
  const auto reference = session->Sign(keys[0], CKM_RSA_PKCS, data);
  ASSERT_TRUE(reference);
  ASSERT_FALSE(reference->empty());
  const struct {
    const char* mode;
    const char* why;
  } rows[] = {
      {"sign-huge", "2^40 bytes asked: no buffer is given, the operation must still end"},
      {"sign-empty", "0 bytes asked: a buffer of one is refused as too small, likewise"},
      {"sign-empty-filled", "an empty signature answered as made"},
      {"sign-overfill", "more filled than the buffer holds"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + ": " + row.why);
    setenv("NODRIM_ODD_TOKEN", row.mode, 1);
    SetLastError(0);
    EXPECT_FALSE(session->Sign(keys[0], CKM_RSA_PKCS, data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(NTE_FAIL));
    unsetenv("NODRIM_ODD_TOKEN");
    const auto again = session->Sign(keys[0], CKM_RSA_PKCS, data);
    ASSERT_TRUE(again) << std::hex << GetLastError();
    EXPECT_EQ(*again, *reference);
  }
  // The login went with no session: one PIN for all.
  EXPECT_EQ(PinPrompts().size(), 1u);
}

// A token that does not show a private key's modulus: the public key object of the key's id
// stands for it; with neither the key is not shown to be the certificate's and signs nothing.
TEST_F(OddTokenModule, HiddenModulusIsTakenFromThePublicKeyElseRefused) {
  const struct {
    const char* mode;
    LONG number;
  } rows[] = {
      {"", 0},                                // the private key's own modulus
      {"modulus-hidden-on-private-keys", 0},  // the public key object's
      {"modulus-hidden", 502},                // none: refused
  };
  ASSERT_EQ(Put(card_testing::kICaW), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    setenv("NODRIM_ODD_TOKEN", row.mode, 1);
    const fs::path der = work_ / ("hidden-" + std::string(row.mode) + ".p7s");
    EXPECT_EQ(SignAbc(der), row.number);
    unsetenv("NODRIM_ODD_TOKEN");
    if (row.number != 0) {
      EXPECT_FALSE(fs::exists(der));
      continue;
    }
    const testing_support::ProcessResult verify = VerifyAbc(der);
    EXPECT_EQ(verify.exit_code, 0) << verify.out << verify.err;
  }
}

}  // namespace
