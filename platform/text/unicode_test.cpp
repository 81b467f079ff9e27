// UTF-8 and UTF-7 against Python's codecs, glibc iconv and the examples of RFC 2152.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/text/testing/text_oracle.h"
#include "platform/win_error.h"

namespace {

using text_oracle::Hex;

// Converts with the two-call pattern (size, then text); "" for an empty input, which the calls
// refuse.
std::string Encode(UINT code_page, std::u16string_view text, DWORD flags = 0) {
  // An empty text returns "" before either call, since the calls refuse a length of zero.
  if (text.empty()) return "";
  const int length = static_cast<int>(text.size());
  // The first call, with no buffer and a size of 0, only asks for the size; the second must write
  // exactly that many bytes.
  const int size =
      WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, nullptr, nullptr);
  // GetLastError is printed with a failure so the reason the size query failed shows.
  EXPECT_GT(size, 0) << GetLastError();
  std::string out(static_cast<size_t>(size), '\0');
  EXPECT_EQ(WideCharToMultiByte(code_page, flags, text.data(), length, out.data(), size, nullptr,
                                nullptr),
            size);
  return out;
}

// The same size-then-text pattern for decoding, counted in UTF-16 units.
std::u16string Decode(UINT code_page, std::string_view bytes, DWORD flags = 0) {
  if (bytes.empty()) return u"";
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(code_page, flags, bytes.data(), length, nullptr, 0);
  EXPECT_GT(size, 0) << GetLastError();
  std::u16string out(static_cast<size_t>(size), u'\0');
  EXPECT_EQ(MultiByteToWideChar(code_page, flags, bytes.data(), length, out.data(), size), size);
  return out;
}

// Built once on first use and shared by the UTF-8 and UTF-7 tests; the rows aim at UTF-7's edges:
// "+" as the start of a run, set O characters, surrogate pairs, Base64 letters right after a run
// (which need a "-" to end it) and an embedded NUL.
const std::vector<std::pair<const char*, std::u16string>>& Texts() {
  static const std::vector<std::pair<const char*, std::u16string>> texts = {
      {"empty", u""},
      {"ASCII sentence", u"Hello, world (1 + 2 = 3)?"},
      {"Czech", u"P\u0159\u00EDli\u0161 \u017Elu\u0165ou\u010Dk\u00FD k\u016F\u0148"},
      {"plus sign alone", u"+"},
      {"plus signs around a letter", u"a+b++"},
      {"set O and the characters RFC 2152 never writes directly", u"!\"#$%&*;<=>@[]^_`{|}~\\"},
      {"surrogate pairs", u"\U0001F600x\U00010348"},
      {"Base64 letters right after a run", u"\u010DA\u010D-\u010D."},
      {"white space and line ends", u"a b\tc\r\nd"},
      {"NUL inside", std::u16string(u"a\0\u010D", 3)},
  };
  return texts;
}

// Python's encoding is the reference: the strict encoding must equal it byte for byte, and
// strictly decoding it must give the text back; comparing hex strings makes a failure show the
// differing units.
TEST(Utf8, MatchesPythonBothWays) {
  for (const auto& [what, text] : Texts()) {
    SCOPED_TRACE(what);
    const auto oracle = text_oracle::PythonEncode("utf-8", text);
    ASSERT_TRUE(oracle.has_value());
    const std::string ours = Encode(CP_UTF8, text, WC_ERR_INVALID_CHARS);
    EXPECT_EQ(Hex(ours), Hex(*oracle));
    EXPECT_EQ(Hex(Decode(CP_UTF8, *oracle, MB_ERR_INVALID_CHARS)), Hex(text));
  }
}

// Without flags, malformed bytes must decode to the same U+FFFD characters at the same places as
// Python's "replace"; with MB_ERR_INVALID_CHARS the size query must fail with
// ERROR_NO_UNICODE_TRANSLATION.
TEST(Utf8, IllFormedInputLikePythonReplace) {
  const std::pair<const char*, std::string> cases[] = {
      {"lone continuation byte", "a\x80z"},
      {"overlong NUL", "\xC0\x80"},
      {"overlong three-byte form", "\xE0\x80\xAF"},
      {"encoded surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"lead bytes that never start a sequence", "\xF5\xFE\xFF"},
      {"truncated three-byte sequence, then ASCII", "\xE2\x82z"},
      {"truncated four-byte sequence at the end", "ok\xF0\x9F\x98"},
      {"two truncations in a row", "\xE2\x82\xE2\x82\xAC"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    const auto oracle = text_oracle::PythonDecode("utf-8", bytes, "replace");
    ASSERT_TRUE(oracle.has_value());
    EXPECT_EQ(Hex(Decode(CP_UTF8, bytes)), Hex(*oracle));
    // Cleared first, so a stale error code cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                  static_cast<int>(bytes.size()), nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

// Without flags, each lone surrogate is encoded as U+FFFD, like Python after its replacement; with
// WC_ERR_INVALID_CHARS the size query fails with ERROR_NO_UNICODE_TRANSLATION.
TEST(Utf8, LoneSurrogatesBecomeReplacementCharacters) {
  const std::pair<const char*, std::u16string> cases[] = {
      {"high surrogate before a letter", u"a\xD800z"},
      {"low surrogate alone", u"\xDC00"},
      {"high surrogate at the end", u"ok\xDBFF"},
      {"pair reversed", u"\xDC00\xD800"},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    const auto oracle = text_oracle::PythonEncode("utf-8", text, /*lone_surrogates_to_fffd=*/true);
    ASSERT_TRUE(oracle.has_value());
    EXPECT_EQ(Hex(Encode(CP_UTF8, text)), Hex(*oracle));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                                  static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
}

// The bytes a UTF-7 encoding may hold: set D, the allowed white space, and the Base64 letters with
// "+" and "-" that open and close runs; set O characters such as "!" must appear only inside a
// run.
bool IsDirectOrBase64(unsigned char c) {
  // RFC 2152 set D, the white space it allows, and the Base64 alphabet with "+" and "-".
  static const std::string allowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n+";
  return allowed.find(static_cast<char>(c)) != std::string::npos;
}

// Our UTF-7 output must use only the allowed bytes and must decode back to the text with both
// Python and iconv.
TEST(Utf7, EncodingDecodesBackWithPythonAndIconv) {
  for (const auto& [what, text] : Texts()) {
    SCOPED_TRACE(what);
    const std::string ours = Encode(CP_UTF7, text);
    SCOPED_TRACE(ours);
    for (unsigned char c : ours) EXPECT_TRUE(IsDirectOrBase64(c)) << static_cast<int>(c);
    const auto python = text_oracle::PythonDecode("utf-7", ours);
    ASSERT_TRUE(python.has_value());
    EXPECT_EQ(Hex(*python), Hex(text));
    const auto iconv = text_oracle::IconvToUtf16("UTF-7", ours);
    ASSERT_TRUE(iconv.has_value());
    EXPECT_EQ(Hex(*iconv), Hex(text));
  }
}

// The reverse: what Python and iconv write, ours must decode to the original text.
TEST(Utf7, DecodesWhatPythonAndIconvWrite) {
  for (const auto& [what, text] : Texts()) {
    SCOPED_TRACE(what);
    const auto python = text_oracle::PythonEncode("utf-7", text);
    ASSERT_TRUE(python.has_value());
    EXPECT_EQ(Hex(Decode(CP_UTF7, *python)), Hex(text)) << *python;
    if (text.find(u'\0') != std::u16string::npos) continue;  // iconv stops at NUL in UTF-7
    const auto iconv = text_oracle::IconvFromUtf16("UTF-7", text);
    ASSERT_TRUE(iconv.has_value());
    EXPECT_EQ(Hex(Decode(CP_UTF7, *iconv)), Hex(text)) << *iconv;
  }
}

// Our encoder writes "!" inside a run, so it does not reproduce the RFC's spelling of the second
// example; that spelling is decoded separately at the end.
TEST(Utf7, ExamplesOfTheRfc) {
  const struct {
    std::u16string text;
    std::string utf7;
  } cases[] = {
      {u"A\u2262\u0391.", "A+ImIDkQ."},         // A, NOT IDENTICAL TO, ALPHA, full stop
      {u"Hi Mom -\u263A-!", "Hi Mom -+Jjo--+ACE-"},  // "!" is optional, so we encode it
      {u"\u65E5\u672C\u8A9E", "+ZeVnLIqe-"},    // "Japanese" in Japanese
      {u"Item 3 is \u00A31.", "Item 3 is +AKM-1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf7);
    EXPECT_EQ(Encode(CP_UTF7, c.text), c.utf7);
    EXPECT_EQ(Hex(Decode(CP_UTF7, c.utf7)), Hex(c.text));
  }
  // The RFC's own spelling, with "!" written directly, decodes too.
  EXPECT_EQ(Hex(Decode(CP_UTF7, "Hi Mom -+Jjo--!")), Hex(std::u16string(u"Hi Mom -\u263A-!")));
}

// A malformed run still yields its best-effort text, and `ok` reports the fault; in "+AGF-" the 18
// bits of "AGF" give U+0061 and leave the bits 01, which are not zero.
TEST(Utf7, IllFormedInputIsReported) {
  const struct {
    const char* what;
    std::string utf7;
    std::u16string text;
  } cases[] = {
      {"8-bit byte", "a\xE8z", u"a\uFFFDz"},
      {"plus before a character that is not Base64", "+!", u"!"},
      {"plus at the end", "a+", u"a"},
      {"run leaves non-zero bits", "+AGF-", u"a"},
      {"run leaves six bits", "+AGEA-", u"a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bool ok = true;
    EXPECT_EQ(Hex(platform::text::ToUtf16(c.utf7, CP_UTF7, &ok)), Hex(c.text));
    EXPECT_FALSE(ok);
  }
  // `ok` starts false, so success must set it; in "+AGE-+AGE" the second run ends at the end of
  // the input with its two spare bits zero, and that is accepted.
  bool ok = false;
  EXPECT_EQ(platform::text::ToUtf16("+AGE-+AGE", CP_UTF7, &ok), u"aa");
  EXPECT_TRUE(ok);
}

}  // namespace
