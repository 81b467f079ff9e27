// File names cross to the file system as UTF-8 with "/" between parts, and come back.
#include "platform/text/file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/text/testing/text_oracle.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"
#include "tests/support/scratch_folder.h"

namespace {

// One file is reached three ways: an ANSI name with a "\" separator is written to disk and the
// folder is listed, then a UTF-16 name with mixed separators must give the same path, and the path
// converted back to ANSI and UTF-16 must give the names with "/".
TEST(FileName, AnsiAndUtf16NamesReachTheFileSystemAsUtf8) {
  const testing_support::ScratchFolder scratch("nodrim-text-");
  const std::filesystem::path& dir = scratch.path();
  // "příliš žluťoučký.txt" in Windows-1250, with a Windows separator.
  const std::string ansi_name = "p\xF8\xEDli\x9A \x9Elu\x9Dou\xE8k\xFD.txt";
  const std::string ansi = dir.string() + "\\" + ansi_name;
  // The expected UTF-8 name comes from iconv through UTF-16, not from the converters under test;
  // the dereference needs iconv to accept every CP1250 byte of the name.
  const auto utf8_name = text_oracle::IconvFromUtf16(
      "UTF-8", *text_oracle::IconvToUtf16("CP1250", ansi_name));
  ASSERT_TRUE(utf8_name.has_value());

  const std::filesystem::path path = platform::text::FsPathFromAnsi(ansi);
  // The "\" that joined folder and name has become "/", and the name is stored as UTF-8.
  EXPECT_EQ(path.native(), dir.string() + "/" + *utf8_name);
  ASSERT_TRUE(testing_support::WriteFileBytes(path, "x"));
  // Exactly one entry, named with the UTF-8 bytes, shows the file was created under that spelling
  // and under no other one beside it.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++entries;
    EXPECT_EQ(entry.path().filename().native(), *utf8_name);
  }
  EXPECT_EQ(entries, 1);

  // The same file through a UTF-16 name with mixed separators.
  const std::u16string wide = *text_oracle::IconvToUtf16("UTF-8", dir.string()) + u"\\" +
                              *text_oracle::IconvToUtf16("CP1250", ansi_name);
  EXPECT_EQ(platform::text::FsPathFromUtf16(wide), path);

  // `ok` starts false, so AnsiFromFsPath has to set it for the check below to pass.
  bool ok = false;
  EXPECT_EQ(platform::text::AnsiFromFsPath(path, &ok), dir.string() + "/" + ansi_name);
  EXPECT_TRUE(ok);
  std::u16string back = platform::text::Utf16FromFsPath(path, &ok);
  EXPECT_TRUE(ok);
  // Utf16FromFsPath returns "/" between parts, so the expected name is the UTF-16 input with every
  // "\" turned into "/".
  std::u16string expected = wide;
  std::replace(expected.begin(), expected.end(), u'\\', u'/');
  EXPECT_EQ(back, expected);
}

TEST(FileName, NamesTheOtherSideCannotHoldAreFlagged) {
  // `ok` starts true before each call, so only a reported failure makes the EXPECT_FALSE checks
  // pass.
  bool ok = true;
  // A Cyrillic letter has no Windows-1250 byte.
  EXPECT_EQ(platform::text::AnsiFromFsPath("/tmp/\xD0\x96.txt", &ok), "/tmp/?.txt");
  EXPECT_FALSE(ok);
  // A name that is not UTF-8 (made on a system with another locale).
  ok = true;
  // The lone 0xE8 is not UTF-8: the UTF-16 side writes U+FFFD for it and the ANSI side writes "?",
  // and both report the failure.
  EXPECT_EQ(platform::text::Utf16FromFsPath("/tmp/\xE8.txt", &ok), u"/tmp/\uFFFD.txt");
  EXPECT_FALSE(ok);
  ok = true;
  EXPECT_EQ(platform::text::AnsiFromFsPath("/tmp/\xE8.txt", &ok), "/tmp/?.txt");
  EXPECT_FALSE(ok);
}

}  // namespace

namespace {

// Each failing case must give nullopt rather than a text with "?" or a shortened name; the empty
// name is the one case where an empty result is correct.
TEST(FileName, CallersNamesThatWouldNameAnotherFileAreRefused) {
  struct Row {
    const char* why;
    std::u16string name;
    std::optional<std::string> ansi;
  } rows[] = {
      {"Czech letters map", u"p\u0159\u00edli\u0161.txt", "p\xF8\xEDli\x9A.txt"},
      {"the empty name stays empty", u"", ""},
      {"Cyrillic would read as its \"?\" twin", u"\u0436.txt", std::nullopt},
      {"outside the BMP likewise", u"\U0001F600.txt", std::nullopt},
      {"a lone surrogate", std::u16string(u"a") + char16_t{0xD800} + u".txt", std::nullopt},
      {"a NUL would cut the name", std::u16string(u"a.txt\0b", 7), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(platform::text::AnsiFileNameFromUtf16(row.name), row.ansi);
  }
}

}  // namespace
