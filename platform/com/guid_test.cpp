// GUID text form: well-known identifiers both ways, braces optional, malformed text refused.
#include "platform/com/guid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/dispatch.h"
#include "platform/com/unknown.h"
#include "tests/support/child_process.h"

namespace {

// One row of kKnown: `comment` names the row in SCOPED_TRACE output, and `text` is the braced
// registry form that `guid` must format to and parse from.
struct KnownGuid {
  const char* comment;
  GUID guid;
  const char* text;
};

// Identifiers whose registry text everyone can look up.
const KnownGuid kKnown[] = {
    {"IUnknown", IID_IUnknown, "{00000000-0000-0000-C000-000000000046}"},
    {"IClassFactory", IID_IClassFactory, "{00000001-0000-0000-C000-000000000046}"},
    {"IDispatch", IID_IDispatch, "{00020400-0000-0000-C000-000000000046}"},
    {"GUID_NULL", GUID_NULL, "{00000000-0000-0000-0000-000000000000}"},
    {"every field distinct",
     {0x4ADC518E, 0xB607, 0x11D4, {0xB3, 0x95, 0x00, 0x01, 0x02, 0x0F, 0x45, 0x19}},
     "{4ADC518E-B607-11D4-B395-0001020F4519}"},
    {"all bits set",
     {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
     "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"},
};

// Widens each char to one char16_t without any decoding, which gives the right text only because
// every string in these tests is ASCII.
std::u16string Wide(std::string_view s) { return std::u16string(s.begin(), s.end()); }

TEST(GuidTest, FormatsAndParsesKnownIdentifiers) {
  for (const KnownGuid& k : kKnown) {
    SCOPED_TRACE(k.comment);
    std::string braced = k.text;
    // Drops the braces: the 38-character braced text minus its first and last character leaves the
    // 36-character bare form.
    std::string bare = braced.substr(1, 36);
    EXPECT_EQ(platform::GuidToString(k.guid), braced);
    EXPECT_EQ(platform::GuidToString(k.guid, false), bare);

    WCHAR buf[kGuidStringChars];
    // The full buffer of 39 must be exactly enough, because the 38 characters of the braced form
    // plus the NUL fill it.
    ASSERT_EQ(StringFromGUID2(k.guid, buf, kGuidStringChars), kGuidStringChars);
    EXPECT_EQ(std::u16string(buf), Wide(braced));

    // ParseGuid takes both the braced and the bare form, while the COM calls below are fed only
    // the braced one (see ComCallsWantBracesAndCheckPointers).
    for (const std::string& form : {braced, bare}) {
      std::optional<GUID> parsed = platform::ParseGuid(form);
      ASSERT_TRUE(parsed.has_value()) << form;
      EXPECT_TRUE(*parsed == k.guid);
    }
    CLSID clsid{};
    // The temporary u16string from Wide lives until the end of the full expression, so its c_str()
    // stays valid for the whole call.
    ASSERT_EQ(CLSIDFromString(Wide(braced).c_str(), &clsid), S_OK);
    EXPECT_TRUE(IsEqualCLSID(clsid, k.guid));
    IID iid{};
    ASSERT_EQ(IIDFromString(Wide(braced).c_str(), &iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, k.guid));
  }
}

// Runs python3 from PATH, so this test depends on that interpreter being installed.
TEST(GuidTest, AgreesWithPythonUuidLayout) {
  // Python's uuid module reads the same text; its bytes_le is Data1..Data3 little-endian then
  // Data4, which must match the struct's fields.
  const char* text = "4ADC518D-B607-11D4-B395-0001020F4519";
  const testing_support::ProcessResult python = testing_support::RunProcess(
      {"python3", "-c", "import sys,uuid;print(uuid.UUID(sys.argv[1]).bytes_le.hex())", text});
  // Python prints the 32 hex digits of bytes_le followed by a newline, which is why only the first
  // 32 characters are compared below.
  ASSERT_EQ(python.exit_code, 0) << python.err;
  const std::string out = python.out;
  std::optional<GUID> g = platform::ParseGuid(std::string_view(text));
  ASSERT_TRUE(g.has_value());
  unsigned char raw[16];
  static_assert(sizeof(GUID) == 16);
  // The bytes are read straight from the struct, so this compares in-memory layout, not text; the
  // static_assert above rules out padding.
  std::memcpy(raw, &*g, 16);  // x86-64 stores the fields little-endian, like bytes_le
  std::string hex;
  for (unsigned char b : raw) {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", b);
    hex += two;
  }
  EXPECT_EQ(hex, std::string(out).substr(0, 32));
}

TEST(GuidTest, LowerCaseHexIsAccepted) {
  std::optional<GUID> g =
      platform::ParseGuid(std::string_view("{4adc518e-b607-11d4-b395-0001020f4519}"));
  ASSERT_TRUE(g.has_value());
  // Lower-case input is accepted, but the output is always printed in upper case.
  EXPECT_EQ(platform::GuidToString(*g), "{4ADC518E-B607-11D4-B395-0001020F4519}");
}

TEST(GuidTest, RefusesMalformedText) {
  struct Case {
    const char* comment;
    const char* text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one digit short", "{4ADC518E-B607-11D4-B395-0001020F451}"},
      {"one digit long", "{4ADC518E-B607-11D4-B395-0001020F45190}"},
      {"non-hex digit", "{4ADC518G-B607-11D4-B395-0001020F4519}"},
      {"dash moved", "{4ADC518EB-607-11D4-B395-0001020F4519}"},
      {"opening brace only", "{4ADC518E-B607-11D4-B395-0001020F4519"},
      {"closing brace only", "4ADC518E-B607-11D4-B395-0001020F4519}"},
      {"wrong brackets", "(4ADC518E-B607-11D4-B395-0001020F4519)"},
      {"blank around", " 4ADC518E-B607-11D4-B395-0001020F4519"},
      {"no dashes", "{4ADC518EB60711D4B3950001020F4519}"},
      {"sign inside a field", "{+ADC518E-B607-11D4-B395-0001020F4519}"},
      {"a ProgID", "Vardec.Palvex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    EXPECT_FALSE(platform::ParseGuid(std::string_view(c.text)).has_value());
    // Starts from a non-null value so the test can see that failure overwrites *pclsid with
    // CLSID_NULL.
    CLSID clsid = IID_IDispatch;
    EXPECT_EQ(CLSIDFromString(Wide(c.text).c_str(), &clsid), CO_E_CLASSSTRING);
    EXPECT_TRUE(clsid == CLSID_NULL);
    IID iid{};
    // For the same malformed text, IIDFromString reports E_INVALIDARG, not the CO_E_CLASSSTRING
    // that CLSIDFromString gives.
    EXPECT_EQ(IIDFromString(Wide(c.text).c_str(), &iid), E_INVALIDARG);
  }
}

TEST(GuidTest, ComCallsWantBracesAndCheckPointers) {
  CLSID clsid{};
  // ParseGuid would accept this bare form, but CLSIDFromString requires the braces.
  EXPECT_EQ(CLSIDFromString(u"4ADC518E-B607-11D4-B395-0001020F4519", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(u"{4ADC518E-B607-11D4-B395-0001020F4519}", nullptr), E_INVALIDARG);
  clsid = IID_IUnknown;
  // A null string is a success that writes CLSID_NULL; the preset IID_IUnknown shows that the
  // write happens.
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_NULL);

  // One element short of the 39 needed, so StringFromGUID2 must write nothing and return 0.
  WCHAR small[kGuidStringChars - 1];
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, small, kGuidStringChars - 1), 0);
  EXPECT_EQ(StringFromGUID2(IID_IUnknown, nullptr, kGuidStringChars), 0);
}

TEST(GuidTest, EqualityComparesEveryByte) {
  for (int byte = 0; byte < 16; ++byte) {
    SCOPED_TRACE(byte);
    GUID a = IID_IDispatch;
    GUID b = a;
    // Flips the low bit of byte `byte` through an unsigned char view, which the aliasing rules
    // allow, so each of the 16 bytes in turn must make the GUIDs unequal.
    reinterpret_cast<unsigned char*>(&b)[byte] ^= 0x01;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
  }
}

}  // namespace
