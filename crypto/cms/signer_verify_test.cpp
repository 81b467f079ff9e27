// VerifySigner on messages assembled from raw parts and signed by the openssl tool: signed
// attributes in BER length forms verify over their own bytes, the content-type attribute must
// match, and a changed byte anywhere a signer covers fails that signer alone.
#include "crypto/cms/signer_verify.h"

#include <gtest/gtest.h>
#include <openssl/provider.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "asn1/asn_oids.h"
#include "crypto/cms/testing/cms_test_support.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using cms_testing::ByteVector;
using cms_testing::Concat;
using cms_testing::Tlv;
using vardec::cms::ContentDigest;
using vardec::cms::SignedMessage;

const ByteVector kContent = {'P', 'o', 'd', 'p', 'i', 's', ' ', 'B', 'E', 'R', '\n'};

using cms_testing::LengthForm;

class SignerVerifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    libctx_.reset(OSSL_LIB_CTX_new());
    provider_.reset(OSSL_PROVIDER_load(libctx_.get(), "default"));
    ASSERT_NE(provider_, nullptr);
  }

  ByteVector Signer(const std::string& name, LengthForm form,
                    const std::string& content_type = kAsnOidData) {
    return cms_testing::SignerOverContent(dir_, name, kContent, form, content_type);
  }

  // Verdict: the last error after VerifySigner of signer i with the PKI certificate `name`
  // (0 when it verified); `known` makes the digests handed to it from the parsed message.
  DWORD Verdict(const ByteVector& message, size_t i, const std::string& name,
                const std::function<std::vector<ContentDigest>(const SignedMessage&)>& known = {}) {
    DWORD error = 0;
    std::unique_ptr<SignedMessage> parsed = SignedMessage::Parse(message, &error);
    EXPECT_TRUE(parsed) << "parse error " << error;
    if (!parsed) return error;
    const ByteVector der = testing_support::ReadFileBytes(cms_testing::Pki(name + ".cert.der"));
    const unsigned char* p = der.data();
    platform::crypt::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    const std::vector<ContentDigest> digests =
        known ? known(*parsed) : std::vector<ContentDigest>();
    SetLastError(0);
    const bool ok = vardec::cms::VerifySigner(*parsed, i, cert.get(), parsed->Content(),
                                              libctx_.get(), digests);
    EXPECT_EQ(ok, GetLastError() == 0);
    return GetLastError();
  }

  testing_support::ScratchFolder scratch_{"nodrim-cms-verify-"};
  fs::path dir_ = scratch_.path();
  platform::crypt::OsslLibCtxPtr libctx_;
  platform::crypt::OsslProviderPtr provider_;  // after the context: unloaded before it is freed
};

TEST_F(SignerVerifyTest, SignedAttributesInBerLengthFormsVerifyOverTheirOwnBytes) {
  struct Row {
    const char* comment;
    LengthForm form;
  } rows[] = {
      {"DER, A0 LL", LengthForm::kDer},
      {"long form where the short one fits, A0 81 LL", LengthForm::kLongForShort},
      {"long form with a leading zero octet, A0 82 00 LL", LengthForm::kLeadingZero},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const ByteVector msg =
        cms_testing::SignedDataOf(kContent, {"sign"}, {Signer("sign", row.form)});
    EXPECT_EQ(Verdict(msg, 0, "sign"), 0u);
  }
}

TEST_F(SignerVerifyTest, TwoSignersTheSecondInBerEachFailsAloneWhenAByteChanges) {
  const ByteVector first = Signer("sign", LengthForm::kDer);
  const ByteVector second = Signer("revoked", LengthForm::kLeadingZero);
  const ByteVector msg = cms_testing::SignedDataOf(kContent, {"sign", "revoked"}, {first, second});
  EXPECT_EQ(Verdict(msg, 0, "sign"), 0u);
  EXPECT_EQ(Verdict(msg, 1, "revoked"), 0u);
  // Signer 1 is signer 1: the other certificate is not its.
  EXPECT_EQ(Verdict(msg, 1, "sign"), static_cast<DWORD>(CRYPT_E_SIGNER_NOT_FOUND));

  const auto find = [&msg](const ByteVector& part) {
    return std::search(msg.begin(), msg.end(), part.begin(), part.end()) - msg.begin();
  };
  // Each signer's own signed bytes: its signing time digit, and its signature's last octet.
  const ByteVector& time = cms_testing::kSigningTime;
  for (size_t k = 0; k < 2; ++k) {
    const ByteVector& si = k == 0 ? first : second;
    const size_t at = static_cast<size_t>(find(si));
    const size_t time_at =
        at + (std::search(si.begin(), si.end(), time.begin(), time.end()) - si.begin()) + 11;
    for (const auto& [where, error] : std::vector<std::pair<size_t, DWORD>>{
             {time_at, static_cast<DWORD>(NTE_BAD_SIGNATURE)},
             {at + si.size() - 1, static_cast<DWORD>(NTE_BAD_SIGNATURE)}}) {
      SCOPED_TRACE("signer " + std::to_string(k) + ", octet " + std::to_string(where));
      ByteVector changed = msg;
      changed[where] ^= 0x01;
      EXPECT_EQ(Verdict(changed, k, k == 0 ? "sign" : "revoked"), error);
      EXPECT_EQ(Verdict(changed, 1 - k, k == 0 ? "revoked" : "sign"), 0u);
    }
  }
}

TEST_F(SignerVerifyTest, ContentTypeAttributeMustBeThereAndMatch) {
  struct Row {
    const char* comment;
    std::string content_type;  // of the attribute; empty: none
    DWORD error;
  } rows[] = {
      {"matches eContentType", kAsnOidData, 0},
      {"names another type than eContentType", kAsnOidTstInfo,
       static_cast<DWORD>(CRYPT_E_AUTH_ATTR_MISSING)},
      {"missing while signed attributes are present", "",
       static_cast<DWORD>(CRYPT_E_AUTH_ATTR_MISSING)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    const ByteVector msg = cms_testing::SignedDataOf(
        kContent, {"sign"}, {Signer("sign", LengthForm::kDer, row.content_type)});
    EXPECT_EQ(Verdict(msg, 0, "sign"), row.error);
  }
}

TEST_F(SignerVerifyTest, ADigestComputedAheadIsTakenOnlyForExactlyTheContentAndAlgorithm) {
  const ByteVector msg =
      cms_testing::SignedDataOf(kContent, {"sign"}, {Signer("sign", LengthForm::kDer)});
  const ByteVector right = cms_testing::Sha256(dir_, kContent);
  const ByteVector wrong(right.size(), 0x5A);
  const ByteVector copy = kContent;  // the same bytes elsewhere
  struct Row {
    const char* comment;
    bool in_place;       // over the content's own bytes, or over a copy
    std::size_t less;    // octets short of the content's size
    const char* oid;
    ByteVector value;
    DWORD error;
  } rows[] = {
      // A wrong value where it applies fails the check: the value is taken, not recomputed.
      {"wrong value, same bytes and algorithm", true, 0, kAsnOidSha256, wrong,
       static_cast<DWORD>(CRYPT_E_HASH_VALUE)},
      {"right value, same bytes and algorithm", true, 0, kAsnOidSha256, right, 0},
      // Everywhere else the content is digested as without it.
      {"over a copy of the content", false, 0, kAsnOidSha256, wrong, 0},
      {"over fewer bytes", true, 1, kAsnOidSha256, wrong, 0},
      {"of another algorithm", true, 0, kAsnOidSha512, wrong, 0},
      {"of another length than the algorithm's", true, 0, kAsnOidSha256, ByteVector(20, 0x5A), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.comment);
    EXPECT_EQ(Verdict(msg, 0, "sign",
                      [&](const SignedMessage& m) {
                        const BYTE* data = row.in_place ? m.Content().data() : copy.data();
                        return std::vector<ContentDigest>{
                            {row.oid, row.value, data, m.Content().size() - row.less}};
                      }),
              row.error);
  }
}

}  // namespace
