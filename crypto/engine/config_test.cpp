// The configuration properties: defaults, what each put accepts, clamps or refuses, the text
// forms, and the hash lookups.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "crypto/engine/cert_from_x509.h"
#include "crypto/engine/crypto_context.h"
#include "tests/support/scoped_user_state.h"

namespace {

using Engine = CCryptoContext;
using Put = std::function<LONG(Engine&)>;
using Get = std::function<LONG(Engine&)>;

// Adapts a getter that writes through a T* into a Get returning LONG, so SHORT and LONG properties
// share one table. The value starts value-initialised, and the getter must return 0.
template <typename T>
Get Read(LONG (Engine::*getter)(T*)) {
  return [getter](Engine& e) {
    T v{};
    EXPECT_EQ((e.*getter)(&v), 0);
    return static_cast<LONG>(v);
  };
}

// Each test runs while a testing_support::ScopedUserState member of the fixture is alive.
class ConfigTest : public testing::Test {
 protected:
  testing_support::ScopedUserState state_;
};

// Reads every property from one freshly built engine and compares it with its default, first as
// numbers and then as text.
TEST_F(ConfigTest, Defaults) {
  struct Row {
    const char* property;
    Get get;
    LONG want;
  };
  // These numbers pair with the names below: hash 4 is SHA-1 and content encryption 4 is RC4.
  // Language 0 is CZ and code page 1 is ANSI. Each count starts at 1 and each index at 0.
  const Row kRows[] = {
      {"CfgSign", Read(&Engine::GetCfgSign), 0},
      {"CfgSignatureHashAlgorithmNumber", Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 4},
      {"CfgSigningCertificateHashAlgorithmNumber",
       Read(&Engine::GetCfgSigningCertificateHashAlgorithmNumber), 4},
      {"CfgContentEncryptionAlgorithmNumber",
       Read(&Engine::GetCfgContentEncryptionAlgorithmNumber), 4},
      {"CfgRc2KeyBitLen", Read(&Engine::GetCfgRc2KeyBitLen), 40},
      {"CfgTimeStamp", Read(&Engine::GetCfgTimeStamp), 0},
      {"CfgTimeStampHashAlgorithmNumber", Read(&Engine::GetCfgTimeStampHashAlgorithmNumber), 4},
      {"CfgLastTimeStampNumber", Read(&Engine::GetCfgLastTimeStampNumber), 0},
      {"CfgVerify", Read(&Engine::GetCfgVerify), 1},
      {"CfgVerifyTimeStamp", Read(&Engine::GetCfgVerifyTimeStamp), 1},
      {"CfgCertSenderSignatureNumber", Read(&Engine::GetCfgCertSenderSignatureNumber), 1},
      {"CfgCertSenderSignatureIdx", Read(&Engine::GetCfgCertSenderSignatureIdx), 0},
      {"CfgCertReceiverKeyExchangeNumber", Read(&Engine::GetCfgCertReceiverKeyExchangeNumber), 1},
      {"CfgCertReceiverKeyExchangeIdx", Read(&Engine::GetCfgCertReceiverKeyExchangeIdx), 0},
      {"CfgVerifyTimeStampArchivalNumber", Read(&Engine::GetCfgVerifyTimeStampArchivalNumber), 0},
      {"CfgVerifyTimeStampArchivalIdx", Read(&Engine::GetCfgVerifyTimeStampArchivalIdx), 0},
      {"CfgLanguageNumber", Read(&Engine::GetCfgLanguageNumber), 0},
      {"CfgFileHeader", Read(&Engine::GetCfgFileHeader), 0},
      {"CfgFileSeparator", Read(&Engine::GetCfgFileSeparator), 0},
      {"CfgToFile", Read(&Engine::GetCfgToFile), 4},
      {"CfgWarningDlg", Read(&Engine::GetCfgWarningDlg), 1},
      {"CfgShowCert", Read(&Engine::GetCfgShowCert), 0},
      {"CfgCodePageNumber", Read(&Engine::GetCfgCodePageNumber), 1},
  };
  // A single engine serves all rows because the gets only read.
  Engine e;
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.property);
    EXPECT_EQ(row.get(e), row.want);
  }
  struct TextRow {
    const char* property;
    LONG (Engine::*get)(std::u16string*);
    const char16_t* want;
  };
  // The text defaults are the names of the number defaults checked above. The server URL is
  // assembled from the NODRIM_TSA_HOST macro.
  const TextRow kTextRows[] = {
      {"CfgSignatureHashAlgorithmStr", &Engine::GetCfgSignatureHashAlgorithmStr, u"SHA-1"},
      {"CfgSigningCertificateHashAlgorithmStr", &Engine::GetCfgSigningCertificateHashAlgorithmStr,
       u"SHA-1"},
      {"CfgTimeStampHashAlgorithmStr", &Engine::GetCfgTimeStampHashAlgorithmStr, u"SHA-1"},
      {"CfgContentEncryptionAlgorithmStr", &Engine::GetCfgContentEncryptionAlgorithmStr, u"RC4"},
      {"CfgLanguageStr", &Engine::GetCfgLanguageStr, u"CZ"},
      {"CfgCodePageStr", &Engine::GetCfgCodePageStr, u"ANSI"},
      {"CfgTsaPolicy", &Engine::GetCfgTsaPolicy, u"1.3.6.1.4.1.23624.1.1.50.3.0"},
      {"CfgTsaServer", &Engine::GetCfgTsaServer,
       u"https://" NODRIM_TSA_HOST "/cgi-bin/razitko.cgi"},
  };
  for (const auto& row : kTextRows) {
    SCOPED_TRACE(row.property);
    std::u16string text;
    EXPECT_EQ((e.*row.get)(&text), 0);
    EXPECT_EQ(text, row.want);
  }
}

// A put, its result and the value read back afterwards; every case starts from a new engine.
struct PutCase {
  const char* what;
  Put put;
  // Expected both as the put's return value and as the number left in lastError.
  LONG want_result;
  Get get;
  LONG want_value;
};

// Builds a new engine for each case so no put leaks into the next. The error record is preset to
// 99/99, which proves that the put rewrites both fields: the number must equal the result and the
// info must be 0.
void RunPuts(const std::vector<PutCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Engine e;
    e.lastError.Set(99, 99);
    EXPECT_EQ(c.put(e), c.want_result);
    EXPECT_EQ(e.lastError.GetNumber(), c.want_result);
    EXPECT_EQ(e.lastError.GetInfo(), 0);
    EXPECT_EQ(c.get(e), c.want_value);
  }
}

// The LONG is cast to the setter's own parameter type, so negative values reach SHORT setters
// still negative.
template <typename T>
Put Set(LONG (Engine::*setter)(T), LONG v) {
  return [setter, v](Engine& e) { return (e.*setter)(static_cast<T>(v)); };
}

// std::nullopt is passed through as a missing name, which differs from an empty string. The view
// points into the lambda's captured copy of v, so it stays valid for the call.
Put SetText(LONG (Engine::*setter)(std::optional<std::u16string_view>),
            std::optional<std::u16string> v) {
  return [setter, v](Engine& e) {
    return v ? (e.*setter)(std::u16string_view(*v)) : (e.*setter)(std::nullopt);
  };
}

// Each case checks one of three outcomes. A refused value returns 42 and keeps the default. A
// clamped value returns 0 and stores a replacement. An accepted value returns 0 and is stored as
// given. The hash numbers accept 1 to 8, so 0, 9 and -1 are refused. The content encryption number
// accepts 1 to 10, so 0 and 11 are refused.
TEST_F(ConfigTest, NumberPutsAcceptClampOrRefuse) {
  // Clamps seen here: CfgSign, CfgTimeStamp, the file separator, to-file and show-cert turn
  // negatives into 0. CfgVerify, CfgVerifyTimeStamp, the warning dialog and both counts turn
  // values below their range into 1. Language outside 0..2 becomes 0, and code page 10 or -1
  // becomes 1. Index puts past their count are refused with 3027, 3028 or 7009. The archival count
  // is 0, so only index 0 passes.
  RunPuts({
      {"CfgSign negative becomes 0", Set(&Engine::SetCfgSign, -1), 0, Read(&Engine::GetCfgSign), 0},
      {"CfgSign any bits", Set(&Engine::SetCfgSign, 0x1FF), 0, Read(&Engine::GetCfgSign), 0x1FF},
      {"signature hash 9 refused", Set(&Engine::SetCfgSignatureHashAlgorithmNumber, 9), 42,
       Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 4},
      {"signature hash 0 refused", Set(&Engine::SetCfgSignatureHashAlgorithmNumber, 0), 42,
       Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 4},
      {"signature hash 5 accepted", Set(&Engine::SetCfgSignatureHashAlgorithmNumber, 5), 0,
       Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 5},
      {"signing certificate hash 8", Set(&Engine::SetCfgSigningCertificateHashAlgorithmNumber, 8),
       0, Read(&Engine::GetCfgSigningCertificateHashAlgorithmNumber), 8},
      {"signing certificate hash -1", Set(&Engine::SetCfgSigningCertificateHashAlgorithmNumber, -1),
       42, Read(&Engine::GetCfgSigningCertificateHashAlgorithmNumber), 4},
      {"time-stamp hash 1", Set(&Engine::SetCfgTimeStampHashAlgorithmNumber, 1), 0,
       Read(&Engine::GetCfgTimeStampHashAlgorithmNumber), 1},
      {"time-stamp hash 9", Set(&Engine::SetCfgTimeStampHashAlgorithmNumber, 9), 42,
       Read(&Engine::GetCfgTimeStampHashAlgorithmNumber), 4},
      {"content encryption 0 refused", Set(&Engine::SetCfgContentEncryptionAlgorithmNumber, 0), 42,
       Read(&Engine::GetCfgContentEncryptionAlgorithmNumber), 4},
      {"content encryption 11 refused", Set(&Engine::SetCfgContentEncryptionAlgorithmNumber, 11),
       42, Read(&Engine::GetCfgContentEncryptionAlgorithmNumber), 4},
      {"content encryption 10", Set(&Engine::SetCfgContentEncryptionAlgorithmNumber, 10), 0,
       Read(&Engine::GetCfgContentEncryptionAlgorithmNumber), 10},
      {"RC2 key length stored as given", Set(&Engine::SetCfgRc2KeyBitLen, -7), 0,
       Read(&Engine::GetCfgRc2KeyBitLen), -7},
      {"CfgTimeStamp negative", Set(&Engine::SetCfgTimeStamp, -3), 0,
       Read(&Engine::GetCfgTimeStamp), 0},
      {"last time stamp 1 stays", Set(&Engine::SetCfgLastTimeStampNumber, 1), 0,
       Read(&Engine::GetCfgLastTimeStampNumber), 1},
      {"last time stamp 2 becomes 0", Set(&Engine::SetCfgLastTimeStampNumber, 2), 0,
       Read(&Engine::GetCfgLastTimeStampNumber), 0},
      {"CfgVerify -1 becomes 1", Set(&Engine::SetCfgVerify, -1), 0, Read(&Engine::GetCfgVerify), 1},
      {"CfgVerify 0 stays", Set(&Engine::SetCfgVerify, 0), 0, Read(&Engine::GetCfgVerify), 0},
      {"CfgVerifyTimeStamp -9 becomes 1", Set(&Engine::SetCfgVerifyTimeStamp, -9), 0,
       Read(&Engine::GetCfgVerifyTimeStamp), 1},
      {"language 2 stays", Set(&Engine::SetCfgLanguageNumber, 2), 0,
       Read(&Engine::GetCfgLanguageNumber), 2},
      {"language 3 becomes 0", Set(&Engine::SetCfgLanguageNumber, 3), 0,
       Read(&Engine::GetCfgLanguageNumber), 0},
      {"language -1 becomes 0", Set(&Engine::SetCfgLanguageNumber, -1), 0,
       Read(&Engine::GetCfgLanguageNumber), 0},
      {"file header 7 becomes 1", Set(&Engine::SetCfgFileHeader, 7), 0,
       Read(&Engine::GetCfgFileHeader), 1},
      {"file header -1 becomes 1", Set(&Engine::SetCfgFileHeader, -1), 0,
       Read(&Engine::GetCfgFileHeader), 1},
      {"file separator negative", Set(&Engine::SetCfgFileSeparator, -2), 0,
       Read(&Engine::GetCfgFileSeparator), 0},
      {"file separator 3", Set(&Engine::SetCfgFileSeparator, 3), 0,
       Read(&Engine::GetCfgFileSeparator), 3},
      {"to-file negative becomes 0", Set(&Engine::SetCfgToFile, -1), 0,
       Read(&Engine::GetCfgToFile), 0},
      {"warning dialog negative becomes 1", Set(&Engine::SetCfgWarningDlg, -1), 0,
       Read(&Engine::GetCfgWarningDlg), 1},
      {"warning dialog 6", Set(&Engine::SetCfgWarningDlg, 6), 0, Read(&Engine::GetCfgWarningDlg), 6},
      {"show cert negative becomes 0", Set(&Engine::SetCfgShowCert, -1), 0,
       Read(&Engine::GetCfgShowCert), 0},
      {"code page 10 becomes 1", Set(&Engine::SetCfgCodePageNumber, 10), 0,
       Read(&Engine::GetCfgCodePageNumber), 1},
      {"code page -1 becomes 1", Set(&Engine::SetCfgCodePageNumber, -1), 0,
       Read(&Engine::GetCfgCodePageNumber), 1},
      {"code page 0", Set(&Engine::SetCfgCodePageNumber, 0), 0,
       Read(&Engine::GetCfgCodePageNumber), 0},
      {"code page 9", Set(&Engine::SetCfgCodePageNumber, 9), 0,
       Read(&Engine::GetCfgCodePageNumber), 9},
      {"sender signatures 0 becomes 1", Set(&Engine::SetCfgCertSenderSignatureNumber, 0), 0,
       Read(&Engine::GetCfgCertSenderSignatureNumber), 1},
      {"sender signatures -5 becomes 1", Set(&Engine::SetCfgCertSenderSignatureNumber, -5), 0,
       Read(&Engine::GetCfgCertSenderSignatureNumber), 1},
      {"sender signatures 3", Set(&Engine::SetCfgCertSenderSignatureNumber, 3), 0,
       Read(&Engine::GetCfgCertSenderSignatureNumber), 3},
      {"receivers 0 becomes 1", Set(&Engine::SetCfgCertReceiverKeyExchangeNumber, 0), 0,
       Read(&Engine::GetCfgCertReceiverKeyExchangeNumber), 1},
      {"receivers 4", Set(&Engine::SetCfgCertReceiverKeyExchangeNumber, 4), 0,
       Read(&Engine::GetCfgCertReceiverKeyExchangeNumber), 4},
      {"sender index 1 with one slot", Set(&Engine::SetCfgCertSenderSignatureIdx, 1), 3027,
       Read(&Engine::GetCfgCertSenderSignatureIdx), 0},
      {"sender index -1", Set(&Engine::SetCfgCertSenderSignatureIdx, -1), 3027,
       Read(&Engine::GetCfgCertSenderSignatureIdx), 0},
      {"receiver index 1 with one receiver", Set(&Engine::SetCfgCertReceiverKeyExchangeIdx, 1),
       3028, Read(&Engine::GetCfgCertReceiverKeyExchangeIdx), 0},
      {"archive index 0 without archive time stamps",
       Set(&Engine::SetCfgVerifyTimeStampArchivalIdx, 0), 0,
       Read(&Engine::GetCfgVerifyTimeStampArchivalIdx), 0},
      {"archive index 1 without archive time stamps",
       Set(&Engine::SetCfgVerifyTimeStampArchivalIdx, 1), 7009,
       Read(&Engine::GetCfgVerifyTimeStampArchivalIdx), 0},
  });
}

// Name matching ignores case: "sha-256" gives 6 and "Md2" gives 1. Empty or unknown hash and
// algorithm names return 42 and leave the default 4.
TEST_F(ConfigTest, NamePutsMatchTheirTables) {
  // The seven-character "MD5\0xyz" matches MD5 (3), so comparison ends at the first NUL. A
  // trailing non-ASCII letter prevents a match. The code page and language puts never refuse. An
  // unknown code page yields 1 (ANSI) and any other language text yields 0, both with result 0.
  RunPuts({
      {"signature hash by lower-case name", SetText(&Engine::SetCfgSignatureHashAlgorithmStr,
                                                    u"sha-256"),
       0, Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 6},
      {"signature hash empty text", SetText(&Engine::SetCfgSignatureHashAlgorithmStr, u""), 42,
       Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 4},
      {"signature hash unknown name", SetText(&Engine::SetCfgSignatureHashAlgorithmStr, u"SHA256"),
       42, Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 4},
      {"signing certificate hash MD2", SetText(&Engine::SetCfgSigningCertificateHashAlgorithmStr,
                                               u"Md2"),
       0, Read(&Engine::GetCfgSigningCertificateHashAlgorithmNumber), 1},
      {"time-stamp hash SHA-224", SetText(&Engine::SetCfgTimeStampHashAlgorithmStr, u"SHA-224"), 0,
       Read(&Engine::GetCfgTimeStampHashAlgorithmNumber), 5},
      {"name stops at an embedded NUL",
       SetText(&Engine::SetCfgSignatureHashAlgorithmStr, std::u16string(u"MD5\0xyz", 7)), 0,
       Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 3},
      {"accented letters never match", SetText(&Engine::SetCfgSignatureHashAlgorithmStr,
                                              u"SHA-1\u00E1"),
       42, Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 4},
      {"content encryption by name", SetText(&Engine::SetCfgContentEncryptionAlgorithmStr,
                                             u"aes-256-wrap"),
       0, Read(&Engine::GetCfgContentEncryptionAlgorithmNumber), 10},
      {"content encryption unknown", SetText(&Engine::SetCfgContentEncryptionAlgorithmStr, u"AES"),
       42, Read(&Engine::GetCfgContentEncryptionAlgorithmNumber), 4},
      {"code page UTF-8 in lower case", SetText(&Engine::SetCfgCodePageStr, u"utf-8"), 0,
       Read(&Engine::GetCfgCodePageNumber), 5},
      {"code page cp852", SetText(&Engine::SetCfgCodePageStr, u"CP852"), 0,
       Read(&Engine::GetCfgCodePageNumber), 8},
      {"code page csUnicode", SetText(&Engine::SetCfgCodePageStr, u"csunicode"), 0,
       Read(&Engine::GetCfgCodePageNumber), 0},
      {"code page unknown gives ANSI", SetText(&Engine::SetCfgCodePageStr, u"latin2"), 0,
       Read(&Engine::GetCfgCodePageNumber), 1},
      {"language EN in lower case", SetText(&Engine::SetCfgLanguageStr, u"en"), 0,
       Read(&Engine::GetCfgLanguageNumber), 2},
      {"language Sk", SetText(&Engine::SetCfgLanguageStr, u"Sk"), 0,
       Read(&Engine::GetCfgLanguageNumber), 1},
      {"language other text", SetText(&Engine::SetCfgLanguageStr, u"DE"), 0,
       Read(&Engine::GetCfgLanguageNumber), 0},
  });
}

// A missing name (nullopt) puts the default back: hash 4, content encryption 4, code page 1,
// language 0. An unknown hash name is refused with 42 and keeps the prepared 7, not the default.
TEST_F(ConfigTest, NamePutsFallBackFromEarlierValues) {
  // Each case first moves the property away from its default, then puts.
  struct Case {
    const char* what;
    Put prepare;
    Put put;
    LONG want_result;
    Get get;
    LONG want;
  };
  // "ANSI" and "CZ" are the defaults' own names, so they give the same numbers as a missing name.
  const Case kCases[] = {
      {"missing hash name gives SHA-1", Set(&Engine::SetCfgSignatureHashAlgorithmNumber, 7),
       SetText(&Engine::SetCfgSignatureHashAlgorithmStr, std::nullopt), 0,
       Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 4},
      {"unknown hash name keeps the value", Set(&Engine::SetCfgSignatureHashAlgorithmNumber, 7),
       SetText(&Engine::SetCfgSignatureHashAlgorithmStr, u"SHA-3"), 42,
       Read(&Engine::GetCfgSignatureHashAlgorithmNumber), 7},
      {"missing algorithm name gives RC4", Set(&Engine::SetCfgContentEncryptionAlgorithmNumber, 1),
       SetText(&Engine::SetCfgContentEncryptionAlgorithmStr, std::nullopt), 0,
       Read(&Engine::GetCfgContentEncryptionAlgorithmNumber), 4},
      {"ANSI itself falls to the default", Set(&Engine::SetCfgCodePageNumber, 5),
       SetText(&Engine::SetCfgCodePageStr, u"ANSI"), 0, Read(&Engine::GetCfgCodePageNumber), 1},
      {"missing code page name", Set(&Engine::SetCfgCodePageNumber, 5),
       SetText(&Engine::SetCfgCodePageStr, std::nullopt), 0, Read(&Engine::GetCfgCodePageNumber), 1},
      {"CZ falls to Czech", Set(&Engine::SetCfgLanguageNumber, 2),
       SetText(&Engine::SetCfgLanguageStr, u"CZ"), 0, Read(&Engine::GetCfgLanguageNumber), 0},
      {"missing language", Set(&Engine::SetCfgLanguageNumber, 1),
       SetText(&Engine::SetCfgLanguageStr, std::nullopt), 0, Read(&Engine::GetCfgLanguageNumber), 0},
  };
  // The prepare step uses the number setter and must succeed, or the case stops before the put.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Engine e;
    ASSERT_EQ(c.prepare(e), 0);
    EXPECT_EQ(c.put(e), c.want_result);
    // Only the error number is compared here; the info field is not checked.
    EXPECT_EQ(e.lastError.GetNumber(), c.want_result);
    EXPECT_EQ(c.get(e), c.want);
  }
}

// The text gets return the canonical spelling whatever case the put used, such as "SHA-256" and
// "SK". The same string is reused, and each get overwrites it.
TEST_F(ConfigTest, TextGetsNameTheNumbers) {
  Engine e;
  std::u16string text;
  ASSERT_EQ(e.SetCfgContentEncryptionAlgorithmNumber(10), 0);
  EXPECT_EQ(e.GetCfgContentEncryptionAlgorithmStr(&text), 0);
  EXPECT_EQ(text, u"AES-256-WRAP");
  ASSERT_EQ(e.SetCfgCodePageNumber(0), 0);
  EXPECT_EQ(e.GetCfgCodePageStr(&text), 0);
  EXPECT_EQ(text, u"csUnicode");
  ASSERT_EQ(e.SetCfgSignatureHashAlgorithmNumber(6), 0);
  EXPECT_EQ(e.GetCfgSignatureHashAlgorithmStr(&text), 0);
  EXPECT_EQ(text, u"SHA-256");
  ASSERT_EQ(e.SetCfgLanguageNumber(1), 0);
  EXPECT_EQ(e.GetCfgLanguageStr(&text), 0);
  EXPECT_EQ(text, u"SK");
  // A number without a name (puts never store one) is reported by the text get.
  e.CfgSignatureHashAlgorithmNumber = 12;
  EXPECT_EQ(e.GetCfgSignatureHashAlgorithmStr(&text), 42);
  EXPECT_EQ(e.lastError.GetNumber(), 42);
  e.CfgCodePageNumber = 12;
  // The code page get reports the same situation with 6 instead of 42.
  EXPECT_EQ(e.GetCfgCodePageStr(&text), 6);
}

// The ordinary number getters reset the error record, while the two archival getters leave 13/5
// untouched. Return values are ignored on purpose.
TEST_F(ConfigTest, NumberGetsClearTheErrorRecordButArchivalOnesDoNot) {
  Engine e;
  LONG v = 0;
  e.lastError.Set(13, 5);
  e.GetCfgSign(&v);
  EXPECT_EQ(e.lastError.GetNumber(), 0);
  e.lastError.Set(13, 5);
  e.GetCfgVerifyTimeStampArchivalNumber(&v);
  e.GetCfgVerifyTimeStampArchivalIdx(&v);
  EXPECT_EQ(e.lastError.GetNumber(), 13);
  EXPECT_EQ(e.lastError.GetInfo(), 5);
}

// With three sender slots, index 2 is accepted and 3 is refused. Shrinking to two slots makes
// index 2 out of range, so it is reset to 0.
TEST_F(ConfigTest, ShrinkingCountsResetIndexes) {
  Engine e;
  ASSERT_EQ(e.SetCfgCertSenderSignatureNumber(3), 0);
  ASSERT_EQ(e.SetCfgCertSenderSignatureIdx(2), 0);
  EXPECT_EQ(e.SetCfgCertSenderSignatureIdx(3), 3027);
  ASSERT_EQ(e.SetCfgCertSenderSignatureNumber(2), 0);
  // -1 is a sentinel, so passing requires the getter to write 0.
  LONG v = -1;
  e.GetCfgCertSenderSignatureIdx(&v);
  EXPECT_EQ(v, 0);

  ASSERT_EQ(e.SetCfgCertReceiverKeyExchangeNumber(3), 0);
  // An empty X509 is enough, because only the entry's lifetime is observed.
  e.receiverCerts[2] = CertContextFromX509(X509_new());
  // A weak_ptr does not extend the lifetime, so its expiry shows the engine dropped the reference
  // at index 2.
  std::weak_ptr<const platform::crypt::CertContext> dropped = e.receiverCerts[2];
  e.receiverCerts[1] = CertContextFromX509(X509_new());
  ASSERT_EQ(e.SetCfgCertReceiverKeyExchangeIdx(1), 0);
  ASSERT_EQ(e.SetCfgCertReceiverKeyExchangeNumber(2), 0);
  EXPECT_TRUE(dropped.expired());  // the receivers beyond the new count are released
  EXPECT_TRUE(e.receiverCerts[1]);  // the others stay
  // Index 1 is still below the new count 2, so it survives. Shrinking to one receiver then resets
  // it.
  e.GetCfgCertReceiverKeyExchangeIdx(&v);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(e.SetCfgCertReceiverKeyExchangeNumber(1), 0);
  e.GetCfgCertReceiverKeyExchangeIdx(&v);
  EXPECT_EQ(v, 0);
}

// For each hash number, checks that the number, OID, name, algorithm id and digest length all
// agree in every lookup direction.
TEST_F(ConfigTest, HashLookups) {
  Engine e;
  struct Row {
    LONG number;
    const char* oid;
    const char16_t* name;
    DWORD alg_id;  // 0: none
    DWORD length;
  };
  // Independent of the module's table: the registered OIDs and digest lengths of each algorithm.
  const Row kRows[] = {
      {1, "1.2.840.113549.2.2", u"MD2", 0x8001, 16},
      {2, "1.2.840.113549.2.4", u"MD4", 0x8002, 16},
      {3, "1.2.840.113549.2.5", u"MD5", 0x8003, 16},
      {4, "1.3.14.3.2.26", u"SHA-1", 0x8004, 20},
      {5, "2.16.840.1.101.3.4.2.4", u"SHA-224", 0, 28},
      {6, "2.16.840.1.101.3.4.2.1", u"SHA-256", 0x800C, 32},
      {7, "2.16.840.1.101.3.4.2.2", u"SHA-384", 0x800D, 48},
      {8, "2.16.840.1.101.3.4.2.3", u"SHA-512", 0x800E, 64},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.number);
    DWORD alg = 0;
    // SHA-224 has no algorithm id (0 in the table), so both id lookups must return 42 and its alg
    // value is not checked.
    EXPECT_EQ(e.AlgIdFromHashNumber(r.number, &alg), r.alg_id ? 0 : 42);
    EXPECT_EQ(e.AlgIdFromHashOid(r.oid, &alg), r.alg_id ? 0 : 42);
    if (r.alg_id) {
      EXPECT_EQ(alg, r.alg_id);
    }
    SHORT n = 0;
    EXPECT_EQ(e.HashNumberFromOid(r.oid, &n), 0);
    EXPECT_EQ(n, r.number);
    const char* oid = nullptr;
    // HashOidFromNumber is a free function, unlike the engine members around it.
    EXPECT_EQ(HashOidFromNumber(r.number, &oid), 0);
    EXPECT_STREQ(oid, r.oid);
    std::u16string text;
    EXPECT_EQ(e.HashNameFromNumber(r.number, &text), 0);
    EXPECT_EQ(text, r.name);
    EXPECT_EQ(e.HashNameFromOid(r.oid, &text), 0);
    EXPECT_EQ(text, r.name);
    DWORD length = 0;
    EXPECT_EQ(e.HashLengthFromOid(r.oid, &length), 0);
    EXPECT_EQ(length, r.length);
  }
  // Unknown numbers and OIDs; OIDs are compared as exact text.
  DWORD alg = 0;
  // n starts at 9, so the check after the failed lookup proves that it writes 0.
  SHORT n = 9;
  std::u16string text;
  EXPECT_EQ(e.AlgIdFromHashNumber(9, &alg), 42);
  // An extra arc and a leading zero both fail, so OIDs are matched as exact text, not by numeric
  // value.
  EXPECT_EQ(e.AlgIdFromHashOid("1.3.14.3.2.26.0", &alg), 42);
  EXPECT_EQ(e.HashNumberFromOid("1.3.14.3.2.026", &n), 42);
  EXPECT_EQ(n, 0);
  // A null OID returns 6, unlike the 42 for an unknown one.
  EXPECT_EQ(e.HashNumberFromOid(nullptr, &n), 6);
  EXPECT_EQ(e.HashOidBstrFromNumber(0, &text), 42);
  EXPECT_EQ(e.HashNameFromNumber(9, &text), 42);
  // An unknown OID is not refused: its name falls back to the OID text itself.
  EXPECT_EQ(e.HashNameFromOid("1.2.3.4", &text), 0);
  EXPECT_EQ(text, u"1.2.3.4");
  EXPECT_EQ(e.HashNameFromOid(nullptr, &text), 6);
  EXPECT_EQ(e.HashLengthFromOid("1.2.3.4", nullptr), 42);
  // A refused number leaves the field untouched, while a lower-case name still sets it (SHA-512
  // gives 8).
  SHORT field = 4;
  EXPECT_EQ(SetHashNumber(9, &field), 42);
  EXPECT_EQ(field, 4);
  EXPECT_EQ(SetHashNumberFromName(std::u16string_view(u"sha-512"), &field), 0);
  EXPECT_EQ(field, 8);
}

}  // namespace
