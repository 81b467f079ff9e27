// The parameter, flag, size and last-error rules of the two conversion calls, the default
// character, composition and the convenience functions.
#include "platform/text/code_page.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace {

constexpr DWORD kNoError = 0xFFFFFFFFu;  // last error preset, to see that success leaves it alone

TEST(CodePage, SystemCodePages) {
  EXPECT_EQ(GetACP(), 1250u);
  EXPECT_EQ(GetOEMCP(), 852u);
}

struct MbCase {
  const char* what;
  UINT code_page;
  DWORD flags;
  const char* input;  // nullptr for a null pointer
  int input_length;
  int output_size;  // buffer of this many units; -2: a null buffer claiming 5 units
  int expected;     // return value
  DWORD error;      // last error after the call
};

TEST(CodePage, MultiByteToWideCharParametersAndSizes) {
  const MbCase cases[] = {
      // Size queries: -1 counts the terminator, an explicit length does not add one.
      {"size query, terminated", 1250, 0, "abc", -1, 0, 4, kNoError},
      {"size query, explicit length", 1250, 0, "abc", 3, 0, 3, kNoError},
      {"size query, UTF-8 two-byte letter", CP_UTF8, 0, "\xC4\x8D", 2, 0, 1, kNoError},
      {"exact fit", 1250, 0, "abc", 3, 3, 3, kNoError},
      {"terminated, exact fit", 1250, 0, "abc", -1, 4, 4, kNoError},
      {"one unit short", 1250, 0, "abc", -1, 3, 0, ERROR_INSUFFICIENT_BUFFER},
      {"UTF-8 output too small", CP_UTF8, 0, "\xF0\x9F\x98\x80", 4, 1, 0,
       ERROR_INSUFFICIENT_BUFFER},
      // Bad parameters.
      {"null input", 1250, 0, nullptr, 3, 8, 0, ERROR_INVALID_PARAMETER},
      {"zero length", 1250, 0, "abc", 0, 8, 0, ERROR_INVALID_PARAMETER},
      {"length below -1", 1250, 0, "abc", -2, 8, 0, ERROR_INVALID_PARAMETER},
      {"negative output size", 1250, 0, "abc", 3, -1, 0, ERROR_INVALID_PARAMETER},
      {"null output with a size", 1250, 0, "abc", 3, -2, 0, ERROR_INVALID_PARAMETER},
      {"unknown code page", 1252, 0, "abc", 3, 8, 0, ERROR_INVALID_PARAMETER},
      {"thread code page is not supported", 3, 0, "abc", 3, 8, 0, ERROR_INVALID_PARAMETER},
      // Flags each page allows.
      {"single-byte page, precomposed", 852, MB_PRECOMPOSED, "abc", 3, 8, 3, kNoError},
      {"single-byte page, invalid-chars flag", 28592, MB_ERR_INVALID_CHARS, "\xFF", 1, 8, 1,
       kNoError},
      {"single-byte page, glyph chars flag", 852, 0x4, "abc", 3, 8, 0, ERROR_INVALID_FLAGS},
      {"UTF-7 takes no flags", CP_UTF7, MB_PRECOMPOSED, "abc", 3, 8, 0, ERROR_INVALID_FLAGS},
      {"UTF-8, precomposed refused", CP_UTF8, MB_PRECOMPOSED, "abc", 3, 8, 0,
       ERROR_INVALID_FLAGS},
      {"UTF-8, invalid-chars flag", CP_UTF8, MB_ERR_INVALID_CHARS, "abc", 3, 8, 3, kNoError},
      // Invalid input.
      {"UTF-8 invalid, replaced", CP_UTF8, 0, "a\xFF", 2, 8, 2, kNoError},
      {"UTF-8 invalid, refused", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, 8, 0,
       ERROR_NO_UNICODE_TRANSLATION},
      // Nothing but an ill-formed shift: no characters, which is a failure.
      {"UTF-7 ill-formed, nothing left", CP_UTF7, 0, "+", 1, 8, 0, ERROR_NO_UNICODE_TRANSLATION},
      {"UTF-8 invalid, refused in a size query", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC0\x80", 3,
       0, 0, ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const MbCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<WCHAR> buffer(16, u'#');
    WCHAR* out = c.output_size == -2 ? nullptr : buffer.data();
    const int size = c.output_size == -2 ? 5 : c.output_size;
    SetLastError(kNoError);
    EXPECT_EQ(MultiByteToWideChar(c.code_page, c.flags, c.input, c.input_length, out, size),
              c.expected);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

struct WcCase {
  const char* what;
  UINT code_page;
  DWORD flags;
  const char16_t* input;
  int input_length;
  int output_size;  // -2: a null buffer claiming 5 bytes
  bool default_char;  // pass "#" as lpDefaultChar
  bool used_flag;     // pass lpUsedDefaultChar
  int expected;
  DWORD error;
};

TEST(CodePage, WideCharToMultiByteParametersAndSizes) {
  const WcCase cases[] = {
      {"size query, terminated", 1250, 0, u"abc", -1, 0, false, false, 4, kNoError},
      {"size query, UTF-8", CP_UTF8, 0, u"\u010D\U0001F600", 3, 0, false, false, 6, kNoError},
      {"size query, UTF-7 plus sign", CP_UTF7, 0, u"+", 1, 0, false, false, 2, kNoError},
      {"exact fit", 852, 0, u"abc", 3, 3, false, false, 3, kNoError},
      {"too small", 852, 0, u"abc", -1, 3, false, false, 0, ERROR_INSUFFICIENT_BUFFER},
      {"null input", 1250, 0, nullptr, 3, 8, false, false, 0, ERROR_INVALID_PARAMETER},
      {"zero length", 1250, 0, u"abc", 0, 8, false, false, 0, ERROR_INVALID_PARAMETER},
      {"length below -1", 1250, 0, u"abc", -5, 8, false, false, 0, ERROR_INVALID_PARAMETER},
      {"null output with a size", 1250, 0, u"abc", 3, -2, false, false, 0,
       ERROR_INVALID_PARAMETER},
      {"unknown code page", 437, 0, u"abc", 3, 8, false, false, 0, ERROR_INVALID_PARAMETER},
      // Default-character arguments are for single-byte pages only.
      {"single-byte page, both given", 1250, 0, u"abc", 3, 8, true, true, 3, kNoError},
      {"UTF-8 with a default char", CP_UTF8, 0, u"abc", 3, 8, true, false, 0,
       ERROR_INVALID_PARAMETER},
      {"UTF-8 with a used flag", CP_UTF8, 0, u"abc", 3, 8, false, true, 0,
       ERROR_INVALID_PARAMETER},
      {"UTF-7 with a used flag", CP_UTF7, 0, u"abc", 3, 8, false, true, 0,
       ERROR_INVALID_PARAMETER},
      // Flags.
      {"single-byte page, the portal's composite flags", 852, 0x270, u"abc", 3, 8, false, false,
       3, kNoError},
      {"single-byte page, no best fit", 28592, WC_NO_BEST_FIT_CHARS, u"abc", 3, 8, false, false,
       3, kNoError},
      {"single-byte page, invalid-chars flag is UTF-8 only", 1250, WC_ERR_INVALID_CHARS, u"abc",
       3, 8, false, false, 0, ERROR_INVALID_FLAGS},
      {"UTF-7 takes no flags", CP_UTF7, WC_NO_BEST_FIT_CHARS, u"abc", 3, 8, false, false, 0,
       ERROR_INVALID_FLAGS},
      {"UTF-8, composite check refused", CP_UTF8, WC_COMPOSITECHECK, u"abc", 3, 8, false, false,
       0, ERROR_INVALID_FLAGS},
      {"only combining marks, all discarded", 1250, WC_COMPOSITECHECK | WC_DISCARDNS,
       u"\u0301\u030C", 2, 8, false, false, 0, ERROR_NO_UNICODE_TRANSLATION},
      // Lone surrogates in UTF-8.
      {"UTF-8 lone surrogate, replaced", CP_UTF8, 0, u"a\xD800", 2, 8, false, false, 4, kNoError},
      {"UTF-8 lone surrogate, refused", CP_UTF8, WC_ERR_INVALID_CHARS, u"a\xDC00", 2, 8, false,
       false, 0, ERROR_NO_UNICODE_TRANSLATION},
  };
  for (const WcCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string buffer(16, '#');
    char* out = c.output_size == -2 ? nullptr : buffer.data();
    const int size = c.output_size == -2 ? 5 : c.output_size;
    BOOL used = 7;
    SetLastError(kNoError);
    EXPECT_EQ(WideCharToMultiByte(c.code_page, c.flags, c.input, c.input_length, out, size,
                                  c.default_char ? "#" : nullptr, c.used_flag ? &used : nullptr),
              c.expected);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(CodePage, OverlappingBuffersAreRefused) {
  alignas(WCHAR) char storage[32] = "abcdefgh";
  auto* wide = reinterpret_cast<WCHAR*>(storage);
  SetLastError(kNoError);
  EXPECT_EQ(MultiByteToWideChar(1250, 0, storage, 8, wide, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The output starting inside the input is aliasing too.
  SetLastError(kNoError);
  EXPECT_EQ(MultiByteToWideChar(1250, 0, storage, 8, wide + 2, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  WCHAR text[8] = u"abcdef";
  SetLastError(kNoError);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 6, reinterpret_cast<char*>(text + 3), 6,
                                nullptr, nullptr),
            0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A size query has no output to overlap.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 6, reinterpret_cast<char*>(text), 0, nullptr,
                                nullptr),
            6);
}

TEST(CodePage, TerminatorIsConvertedAndCounted) {
  WCHAR wide[8];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xE8x", -1, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"\u010Dx\0", 3));

  char bytes[8];
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u010D", -1, bytes, 8, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(bytes, 3), std::string("\xC4\x8D\0", 3));
  // An explicit length stops before an embedded NUL only where the caller says.
  ASSERT_EQ(WideCharToMultiByte(1250, 0, u"a\0b", 3, bytes, 8, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(bytes, 3), std::string("a\0b", 3));
}

TEST(CodePage, AliasesStandForTheSystemPages) {
  // "č" is E8 in 1250, 9F in 852 and 8B in Mac Central European.
  const struct {
    UINT alias;
    char byte;
  } rows[] = {{CP_ACP, '\xE8'}, {CP_OEMCP, '\x9F'}, {CP_MACCP, '\x8B'}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.alias);
    WCHAR wide = 0;
    ASSERT_EQ(MultiByteToWideChar(row.alias, 0, &row.byte, 1, &wide, 1), 1);
    EXPECT_EQ(wide, u'\u010D');
    char byte = 0;
    ASSERT_EQ(WideCharToMultiByte(row.alias, 0, u"\u010D", 1, &byte, 1, nullptr, nullptr), 1);
    EXPECT_EQ(byte, row.byte);
  }
}

struct DefaultCase {
  const char* what;
  UINT code_page;
  DWORD flags;
  std::u16string input;
  const char* default_char;
  std::string expected;
  BOOL used;
};

TEST(CodePage, DefaultCharacterAndComposition) {
  const DefaultCase cases[] = {
      // The euro sign is in 1250; U+0100 is not and becomes the page's "?".
      {"inside and outside 1250", 1250, 0, u"\u20AC\u0100", nullptr, "\x80?", TRUE},
      {"caller's default character", 1250, 0, u"x\u0100", "#", "x#", TRUE},
      {"nothing replaced", 28592, 0, u"\u0158ad", nullptr, "\xD8" "ad", FALSE},
      // A code point outside the BMP is two UTF-16 units, each replaced on its own.
      {"surrogate pair in a single-byte page", 852, 0, u"\U0001F600", nullptr, "??", TRUE},
      // Without composite check a combining caron is a character 1250 lacks.
      {"decomposed c-caron, no composite check", 1250, 0, u"c\u030C", nullptr, "c?", TRUE},
      // With it the pair becomes the page's precomposed letter.
      {"decomposed c-caron in 1250", 1250, WC_COMPOSITECHECK, u"c\u030C", nullptr, "\xE8",
       FALSE},
      {"decomposed c-caron in 852, the portal's flags", 852, 0x270, u"c\u030Ce\u0301", nullptr,
       "\x9F\x82", FALSE},
      // x with caron has no precomposed form: separate, discarded, or one default character.
      {"no composition, separate characters", 1250, WC_COMPOSITECHECK | WC_SEPCHARS, u"x\u030C",
       nullptr, "x?", TRUE},
      {"no composition, mark discarded", 1250, WC_COMPOSITECHECK | WC_DISCARDNS, u"x\u030C",
       nullptr, "x", FALSE},
      {"no composition, default character", 1250, WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"x\u030C",
       nullptr, "?", TRUE},
      {"no composition, the portal's flags", 852, 0x270, u"x\u030Cy", nullptr, "?y", TRUE},
      // A letter the page has only decomposed is not composed: Mac CE lacks a-ring.
      {"composed form missing from the page", 10029, WC_COMPOSITECHECK | WC_DISCARDNS, u"a\u030A",
       nullptr, "a", FALSE},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int length = static_cast<int>(c.input.size());
    BOOL used = 7;
    const int size = WideCharToMultiByte(c.code_page, c.flags, c.input.data(), length, nullptr,
                                         0, c.default_char, &used);
    ASSERT_EQ(size, static_cast<int>(c.expected.size()));
    EXPECT_EQ(used, c.used);
    std::string out(static_cast<size_t>(size), '\0');
    used = 7;
    ASSERT_EQ(WideCharToMultiByte(c.code_page, c.flags, c.input.data(), length, out.data(), size,
                                  c.default_char, &used),
              size);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(used, c.used);
  }
}

TEST(CodePage, ConvenienceFunctions) {
  bool ok = false;
  // "č" in the pages the system names (UTF-8 C4 8D, 1250 E8, 852 9F).
  EXPECT_EQ(platform::text::FromUtf16(u"\u010D", CP_UTF8, &ok), "\xC4\x8D");
  EXPECT_TRUE(ok);
  EXPECT_EQ(platform::text::FromUtf16(u"\u010D", 1250, &ok), "\xE8");
  EXPECT_TRUE(ok);
  EXPECT_EQ(platform::text::FromUtf16(u"\u010D", 852, &ok), "\x9F");
  EXPECT_TRUE(ok);
  EXPECT_EQ(platform::text::FromUtf16(u"\u0100", 1250, &ok), "?");
  EXPECT_FALSE(ok);
  EXPECT_EQ(platform::text::FromUtf16(u"a\xD800", CP_UTF8, &ok), "a\xEF\xBF\xBD");
  EXPECT_FALSE(ok);
  EXPECT_EQ(platform::text::FromUtf16(u"abc", 1252, &ok), "");
  EXPECT_FALSE(ok);
  EXPECT_EQ(platform::text::FromUtf16(u"", 1250, &ok), "");
  EXPECT_TRUE(ok);

  EXPECT_EQ(platform::text::ToUtf16(std::string_view("\x9F\x00z", 3), 852, &ok),
            std::u16string(u"\u010D\0z", 3));
  EXPECT_TRUE(ok);
  EXPECT_EQ(platform::text::ToUtf16("a\x80", CP_UTF8, &ok), u"a\uFFFD");
  EXPECT_FALSE(ok);
  EXPECT_EQ(platform::text::ToUtf16("abc", 1252, &ok), u"");
  EXPECT_FALSE(ok);

  EXPECT_EQ(platform::text::Utf8ToUtf16("P\xC5\x99\xC3\xAD"), u"P\u0159\u00ED");
  EXPECT_EQ(platform::text::Utf16ToUtf8(u"P\u0159\u00ED"), "P\xC5\x99\xC3\xAD");
  EXPECT_EQ(platform::text::AnsiToUtf8("P\xF8\xED"), "P\xC5\x99\xC3\xAD");
  EXPECT_EQ(platform::text::Utf8ToAnsi("P\xC5\x99\xC3\xAD", &ok), "P\xF8\xED");
  EXPECT_TRUE(ok);
  // Invalid UTF-8 and a character 1250 lacks both clear `ok`.
  EXPECT_EQ(platform::text::Utf8ToAnsi("a\xFF", &ok), "a?");
  EXPECT_FALSE(ok);
  EXPECT_EQ(platform::text::Utf8ToAnsi("\xD0\x96", &ok), "?");
  EXPECT_FALSE(ok);
}

}  // namespace
