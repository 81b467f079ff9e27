// The results getters of the module's face against the one engine of this process: the
// authenticated attributes of the current signature (values encoded by openssl), the last
// message's status bits and the hash getters of an unfilled slot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crypto/com/palvex_ops.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/ccrypt_hash.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

namespace fs = std::filesystem;
using vardec::face::LastAuthAttrSigningCertificateHash;

// Der: the DER that `openssl asn1parse -genconf` makes of `conf`.
std::vector<BYTE> Der(const fs::path& folder, const std::string& conf) {
  const fs::path conf_path = folder / "attr.cnf";
  const fs::path der_path = folder / "attr.der";
  testing_support::WriteFileBytes(conf_path, conf);
  const testing_support::ProcessResult made = testing_support::RunProcess(
      {"openssl", "asn1parse", "-genconf", conf_path.string(), "-out", der_path.string(), "-noout"});
  EXPECT_EQ(made.exit_code, 0) << conf << made.err;
  return testing_support::ReadFileBytes(der_path);
}

// Text: a BSTR getter's number and text (nullopt for none).
std::pair<LONG, std::optional<std::u16string>> Text(LONG (*getter)(BSTR*)) {
  BSTR out = nullptr;
  LONG number = getter(&out);
  std::optional<std::u16string> text;
  if (out != nullptr) text = std::u16string(out, SysStringLen(out));
  SysFreeString(out);
  return {number, text};
}

const std::optional<std::u16string> kNone;

class FaceResults : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InstallCryptHashForAsn(); }
  void SetUp() override {
    state_ = std::make_unique<testing_support::ScopedUserState>();
    Engine().ReleaseAllLastCerts();
    Engine().ReleaseLastMessage();
  }
  static CCryptoContext& Engine() { return vardec::Engine(); }
  void SetAttributes(std::vector<AuthAttribute> attributes) {
    Engine().CurrentSlot().authAttributes = std::move(attributes);
  }
  std::vector<BYTE> Make(const std::string& conf) { return Der(state_->root(), conf); }

  std::unique_ptr<testing_support::ScopedUserState> state_;
};

TEST_F(FaceResults, AttributesMissingAreReportedByTheirNumbers) {
  using namespace vardec::face;
  struct Row {
    const char* what;
    std::optional<std::vector<AuthAttribute>> attributes;
    LONG cert_hash, v2_hash, signing_time;
  } rows[] = {
      // A signature that no verification has filled carries no attributes at all.
      {"no attributes", std::nullopt, 1033, 1033, 1033},
      // Attributes without the two identifiers and without a signing time.
      {"other attributes",
       std::vector<AuthAttribute>{{"1.2.840.113549.1.9.3", {{0x06, 0x01, 0x2A}}}}, 1034, 1034,
       1036},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Engine().CurrentSlot().authAttributes = row.attributes;
    EXPECT_EQ(Text(LastAuthAttrSigningCertificateHash), std::make_pair(row.cert_hash, kNone));
    EXPECT_EQ(Text(LastAuthAttrSigningCertificateV2Hash), std::make_pair(row.v2_hash, kNone));
    EXPECT_EQ(Text(LastAuthAttrSigningCertificateV2HashAlgorithmOID),
              std::make_pair(row.v2_hash, kNone));
    EXPECT_EQ(Text(LastAuthAttrSigningTime), std::make_pair(row.signing_time, kNone));
    EXPECT_EQ(Engine().lastError.GetNumber(), row.signing_time);
  }
}

TEST_F(FaceResults, SigningCertificateIdentifiersOfBothVersions) {
  using namespace vardec::face;
  const std::string hash = "00A1B2C3D4E5F60718293A4B5C6D7E8F90112233445566778899AABBCCDDEEFF";
  const std::string ids =
      "[sc]\ncerts=SEQUENCE:ids\n[ids]\nid1=SEQUENCE:id\nid2=SEQUENCE:other\n"
      "[other]\nhash=FORMAT:HEX,OCTETSTRING:01\n";
  struct Row {
    const char* what;
    std::string id;  // the first identifier's fields
    std::u16string oid, name;
    LONG number_result;
    SHORT number;
  } rows[] = {
      // hashAlgorithm left out: the DER default, SHA-256.
      {"default algorithm", "hash=FORMAT:HEX,OCTETSTRING:" + hash, u"2.16.840.1.101.3.4.2.1",
       u"SHA-256", 0, 6},
      // An algorithm outside the module's table: its OID stands for its name.
      {"unknown algorithm",
       "alg=SEQUENCE:alg\nhash=FORMAT:HEX,OCTETSTRING:" + hash + "\n[alg]\noid=OID:1.2.3.4\n",
       u"1.2.3.4", u"1.2.3.4", 42, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::vector<BYTE> v2 = Make("asn1=SEQUENCE:sc\n" + ids + "[id]\n" + row.id + "\n");
    const std::vector<BYTE> v1 = Make("asn1=SEQUENCE:sc\n" + ids +
                                      "[id]\nhash=FORMAT:HEX,"
                                      "OCTETSTRING:" +
                                      hash + "\n");
    SetAttributes({{"1.2.840.113549.1.9.16.2.12", {v1}}, {"1.2.840.113549.1.9.16.2.47", {v2}}});
    // The module's hex text: groups of two octets separated by blanks.
    std::u16string expected;
    for (size_t i = 0; i < hash.size(); i += 4) {
      if (i > 0) expected += u' ';
      expected.append(hash.begin() + i, hash.begin() + i + 4);
    }
    EXPECT_EQ(Text(LastAuthAttrSigningCertificateHash),
              std::make_pair(LONG{0}, std::optional(expected)));
    EXPECT_EQ(Text(LastAuthAttrSigningCertificateV2Hash),
              std::make_pair(LONG{0}, std::optional(expected)));
    EXPECT_EQ(Text(LastAuthAttrSigningCertificateV2HashAlgorithmOID),
              std::make_pair(LONG{0}, std::optional(row.oid)));
    EXPECT_EQ(Text(LastAuthAttrSigningCertificateV2HashAlgorithmStr),
              std::make_pair(LONG{0}, std::optional(row.name)));
    SHORT number = -1;
    EXPECT_EQ(LastAuthAttrSigningCertificateV2HashAlgorithmNumber(&number), row.number_result);
    EXPECT_EQ(number, row.number);
  }
}

TEST_F(FaceResults, SigningTimeInLocalTime) {
  using namespace vardec::face;
  struct Row {
    const char* conf;
    LONG number;
    std::optional<std::u16string> text;
  } rows[] = {
      // 07:03:09 UTC is 08:03:09 in Prague in winter; both time types are read.
      {"asn1=UTCTIME:140105070309Z\n", 0, u"2014-01-05 08:03:09"},
      {"asn1=GENTIME:20140105070309Z\n", 0, u"2014-01-05 08:03:09"},
      // Summer time moves the date.
      {"asn1=GENTIME:20140704220000Z\n", 0, u"2014-07-05 00:00:00"},
      // Before 1601 the time cannot be written.
      {"asn1=GENTIME:09990704220000Z\n", 6, std::nullopt},
      // Not a time at all.
      {"asn1=FORMAT:HEX,OCTETSTRING:0102\n", 32, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.conf);
    SetAttributes({{"1.2.840.113549.1.9.5", {Make(row.conf)}}});
    EXPECT_EQ(Text(LastAuthAttrSigningTime), std::make_pair(row.number, row.text));
  }
}

TEST_F(FaceResults, StatusBitsOfABundleAndOfText) {
  using namespace vardec::face;
  auto set_message = [](const std::string& bytes) {
    CCryptoContext& e = vardec::Engine();
    e.FreeLastMessage();
    BYTE* buffer = static_cast<BYTE*>(std::malloc(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    e.lastMessage.reset(buffer);
    e.lastMessageLength = static_cast<DWORD>(bytes.size());
  };
  // A bundle made by the module itself from one file.
  const fs::path file = state_->root() / "a.txt";
  testing_support::WriteFileBytes(file, "obsah");
  std::string list = file.string();
  DWORD header = 0;
  DWORD total = 0;
  ASSERT_EQ(vardec::BuildFileBundle(Engine(), &list, &header, nullptr, &total, true, nullptr), 0);
  std::string bundle(total, '\0');
  ASSERT_EQ(vardec::BuildFileBundle(Engine(), &list, &header,
                                    reinterpret_cast<BYTE*>(bundle.data()), &total, true, nullptr),
            0);
  struct Row {
    const char* what;
    std::string message;
    SHORT status;
  } rows[] = {
      {"plain text", "abc", 1 | 2},
      {"binary", std::string("\x00\x01\xFF\x80", 4), 1},
      {"bundle", bundle, 1 | 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    set_message(row.message);
    SHORT status = -1;
    EXPECT_EQ(LastMessageStatus(&status), 0);
    EXPECT_EQ(status & 5, row.status & 5);
    if (row.status & 2) {
      EXPECT_EQ(status, row.status);
    }
  }
  // With the header skipped, the text starts with the file's content.
  set_message(bundle);
  Engine().CfgFileHeader = 1;
  EXPECT_EQ(Text(LastMessage), std::make_pair(LONG{0}, std::optional<std::u16string>(u"obsah")));
  Engine().CfgFileHeader = 0;
  auto [number, text] = Text(LastMessage);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(text->rfind(u"NodrimFiles:", 0), 0u);
  Engine().FreeLastMessage();
}

}  // namespace
