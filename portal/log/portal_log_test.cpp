// The portal log: entries byte for byte (stamps, CR LF, ANSI text), written only while the log
// folder exists, into a private file that is never reached through a link.
#include "portal/log/portal_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "portal/log/versionhelpers.h"
#include "portal/testing/test_oracle.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace tarvelo {
namespace {

using testing_support::ReadFileText;
using testing_support::RunProcess;

// The expected bytes of an entry, from python's cp1250 codec: every line of `utf8` (split at
// CR LF only) led by `stamp`, CR LF at the end; characters cp1250 lacks become "?".
std::string ExpectedEntry(const std::string& utf8, const std::string& stamp) {
  return tarvelo_test::Python(
      "import sys\n"
      "stamp, text = sys.stdin.buffer.read().decode('utf-8').split('\\x00', 1)\n"
      "entry = stamp + text.replace('\\r\\n', '\\r\\n' + stamp) + '\\r\\n'\n"
      "sys.stdout.buffer.write(entry.encode('cp1250', errors='replace'))\n",
      stamp + std::string(1, '\0') + utf8);
}

// The local time of `when` in the log's form, from date(1) (TZ is Europe/Prague under CTest).
std::string DateStamp(std::time_t when) {
  const testing_support::ProcessResult date = RunProcess(
      {"date", "-d", std::string("@").append(std::to_string(static_cast<long long>(when))),
       "+%d.%m.%Y %H:%M:%S"});
  EXPECT_TRUE(date.ok()) << date.err;
  return testing_support::TrimmedNewlines(date.out) + " ";
}

// The moment of the local time `local` (Europe/Prague under CTest), from date(1).
std::time_t PragueTime(const char* local) {
  const testing_support::ProcessResult date = RunProcess({"date", "-d", local, "+%s"});
  EXPECT_TRUE(date.ok()) << date.err;
  return static_cast<std::time_t>(std::stoll(date.out));
}

TEST(PortalLog, EntriesByteForByte) {
  const std::time_t when = PragueTime("2014-02-03 14:05:09");
  ASSERT_EQ(DateStamp(when), "03.02.2014 14:05:09 ");
  struct Case {
    const char* what;
    std::u16string_view text;
  };
  const Case cases[] = {
      {"one line with Czech letters", u"MAIN ::: Kontrola vstupních parametrů"},
      {"CR LF starts a stamped line", u"------------------------------\r\nVerze knihovny: "
                                      u"3.0.1.47\r\nOS: Linux"},
      {"LF alone stays on the line", u"ERROR !!! -1006: <Komunikace>\n<Data/>\n</Komunikace>"},
      {"a lone CR stays too", u"Nepodařilo se ověřit podpis serveru:\r13 - chyba"},
      {"a final CR LF gives a stamped empty line", u"THREAD ::: konec\r\n"},
      {"a letter cp1250 lacks becomes ?", u"Ж and € and ł"},
      {"empty text is one stamped line", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string utf8 = tarvelo_test::Utf16ToUtf8(c.text);
    EXPECT_EQ(FormatLogEntry(c.text, when), ExpectedEntry(utf8, "03.02.2014 14:05:09 "));
  }
}

// An outside text quoted into a log line can neither end the line nor drive a terminal that
// shows the log; letters, the no-break space and backslashes stay as they are.
TEST(PortalLog, QuotedTextsShowTheirControlsAsEscapes) {
  const struct Row {
    const char* why;
    std::u16string_view text;
    std::u16string_view quoted;
  } rows[] = {
      // A line end that would start a stamped line of the server's own.
      {"CR LF", u"chyba\r\nERROR !!! 0: forged", u"chyba\\x0D\\x0AERROR !!! 0: forged"},
      // C0 escape sequence, TAB, NUL and DEL.
      {"ESC, TAB, NUL, DEL", std::u16string_view(u"\x1b[2J\t\0\x7f", 7),
       u"\\x1B[2J\\x09\\x00\\x7F"},
      // CSI (U+009B) and NEL (U+0085), the C1 forms of an escape sequence and a line end.
      {"C1 CSI and NEL", u"a\u009b2Jb\u0085c", u"a\\u009B2Jb\\u0085c"},
      // U+0081, which the ANSI code page writes as its byte 0x81 unchanged.
      {"C1 control kept by cp1250", u"x\u0081y", u"x\\u0081y"},
      // The first character past the C1 range and Czech letters are kept.
      {"no-break space, letters", u"\u00a0Příliš žluťoučký", u"\u00a0Příliš žluťoučký"},
      // A backslash is kept, so a Windows path reads as it is.
      {"a path", u"C:\\dir\\x.txt", u"C:\\dir\\x.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.why);
    EXPECT_EQ(tarvelo_test::Utf16ToUtf8(LogQuote(row.text)),
              tarvelo_test::Utf16ToUtf8(row.quoted));
  }
}

TEST(PortalLog, StampIsLocalTime) {
  // Summer time in Prague, and a date with one-digit day and month.
  for (const char* local : {"2026-07-01 00:00:00", "2026-01-09 23:59:59", "2026-03-29 03:00:00"}) {
    SCOPED_TRACE(local);
    std::time_t when = PragueTime(local);
    EXPECT_EQ(FormatLogEntry(u"x", when), DateStamp(when) + "x\r\n");
  }
}

TEST(PortalLog, NothingIsWrittenWithoutTheFolder) {
  testing_support::ScopedUserState state;
  ASSERT_FALSE(LogFolder().empty());
  WriteLog(u"MAIN ::: Kontrola vstupních parametrů");
  EXPECT_FALSE(std::filesystem::exists(LogFolder()));
  EXPECT_FALSE(std::filesystem::exists(LogFilePath()));
}

TEST(PortalLog, EntriesAppendToAPrivateFileWhileTheFolderExists) {
  testing_support::ScopedUserState state;
  EXPECT_EQ(LogFolder(), state.root() / "logs" / "Tarvelo_Log");
  ASSERT_TRUE(std::filesystem::create_directories(LogFolder()));
  const std::u16string first = u"MAIN ::: Kontrola vstupních parametrů";
  const std::u16string second = u"THREAD ::: Ukončena synchronizační odpověď\r\n"
                                u"THREAD ::: Výstup z Thread.Execute - ukončuji vlákno";
  std::time_t before = std::time(nullptr);
  WriteLog(first);
  WriteLog(second);
  std::time_t after = std::time(nullptr);

  std::string content = ReadFileText(LogFilePath());
  // Every line starts with a stamp of a second within the calls; with the stamps masked the
  // bytes are fixed.
  const std::regex stamp_at_line_start(R"((^|\r\n)(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d ))");
  int stamps = 0;
  for (auto it = std::sregex_iterator(content.begin(), content.end(), stamp_at_line_start);
       it != std::sregex_iterator(); ++it) {
    ++stamps;
    bool in_range = false;
    for (std::time_t t = before; t <= after; ++t) in_range |= DateStamp(t) == (*it)[2].str();
    EXPECT_TRUE(in_range) << (*it)[2].str();
  }
  EXPECT_EQ(stamps, 3);
  std::string masked = std::regex_replace(content, stamp_at_line_start, "$1@");
  EXPECT_EQ(masked, ExpectedEntry(tarvelo_test::Utf16ToUtf8(first), "@") +
                        ExpectedEntry(tarvelo_test::Utf16ToUtf8(second), "@"));
  const testing_support::ProcessResult mode =
      RunProcess({"stat", "-c", "%a", LogFilePath().string()});
  ASSERT_TRUE(mode.ok()) << mode.err;
  EXPECT_EQ(mode.out, "600\n");
}

TEST(PortalLog, ALinkInPlaceOfTheFileIsNotFollowed) {
  testing_support::ScopedUserState state;
  ASSERT_TRUE(std::filesystem::create_directories(LogFolder()));
  std::filesystem::path target = state.root() / "elsewhere.txt";
  ASSERT_TRUE(testing_support::WriteFileBytes(target, "keep"));
  std::filesystem::create_symlink(target, LogFilePath());
  WriteLog(u"MAIN ::: Kontrola vstupních parametrů");
  EXPECT_EQ(ReadFileText(target), "keep");
}

TEST(PortalLog, HeaderNamesVersionAndSystem) {
  std::u16string header = LogHeader();
  std::string utf8 = tarvelo_test::Utf16ToUtf8(header);
  std::string expected_os = tarvelo_test::Python(
      "import sys\n"
      "sys.stdout.write(sys.stdin.buffer.read().decode('cp1250'))\n",
      GetWindowsVersionName());
  EXPECT_EQ(utf8, "------------------------------\r\nVerze knihovny: 3.0.1.47\r\nOS: " + expected_os);
}

}  // namespace
}  // namespace tarvelo
