// The texts of system error codes: every code platform/win_error.h defines has one in each of
// the three languages, the user's language comes from the locale environment, and codes or
// languages without a text give none.
#include "platform/sys/system_message.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win_error.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_env.h"

namespace {

using platform::kLangIdCzech;
using platform::kLangIdEnglish;
using platform::kLangIdSlovak;
using platform::SystemMessageText;

// Locale: sets the three locale variables for one test and restores them.
class Locale {
 public:
  // Sets all three variables in every case, so nothing left over from the process environment or
  // from an earlier case can decide the language.
  Locale(const char* lc_all, const char* lc_messages, const char* lang) {
    env_.Set("LC_ALL", lc_all);
    env_.Set("LC_MESSAGES", lc_messages);
    env_.Set("LANG", lang);
  }

 private:
  // Restoring the variables depends on this member's lifetime. Each Locale is declared inside the
  // loop body, so one case's values are undone before the next case sets its own.
  testing_support::ScopedEnv env_;
};

// DefinedCodes: every code win_error.h defines, with its name.
std::vector<std::pair<std::string, DWORD>> DefinedCodes() {
  // Reads the header's own text, so a code added there without a table row makes the coverage test
  // fail.
  const std::string source = testing_support::ReadFileText(NODRIM_WIN_ERROR_HEADER);
  // Captures the name and value of each inline constexpr LONG or HRESULT definition. The value may
  // be wrapped in static_cast<HRESULT>( and may be written in hex or decimal.
  const std::regex definition(
      R"(inline constexpr (?:LONG|HRESULT) (\w+) = (?:static_cast<HRESULT>\()?(0x[0-9A-Fa-f]+|\d+))");
  std::vector<std::pair<std::string, DWORD>> out;
  for (std::sregex_iterator it(source.begin(), source.end(), definition), end; it != end; ++it)
    out.emplace_back((*it)[1], static_cast<DWORD>(std::stoul((*it)[2], nullptr, 0)));
  return out;
}

TEST(SystemMessageTest, EveryPlatformCodeHasOneLineInEachLanguage) {
  const auto codes = DefinedCodes();
  // A count above 60 shows the file was read and the pattern matched. An empty list would
  // otherwise pass the loop without checking anything.
  ASSERT_GT(codes.size(), 60u);  // the header was read
  for (const auto& [name, code] : codes) {
    SCOPED_TRACE(name);
    for (WORD lang : {kLangIdCzech, kLangIdSlovak, kLangIdEnglish}) {
      SCOPED_TRACE(lang);
      const char* text = SystemMessageText(code, lang);
      // An ASSERT is used because the lines after it dereference text; a failure ends the whole
      // test.
      ASSERT_NE(text, nullptr);
      const std::string line = text;
      // Rejects line breaks and "%", because "%" would begin a FormatMessage-style insert.
      EXPECT_EQ(line.find_first_of("\r\n%"), std::string::npos) << line;  // no breaks, no inserts
      EXPECT_NE(line.front(), ' ');
      EXPECT_EQ(line.back(), '.') << line;
    }
  }
}

TEST(SystemMessageTest, TextsByLanguage) {
  const struct {
    const char* what;
    DWORD code;
    WORD lang;
    const char* text;  // null: none
  } kCases[] = {
      {"Czech", ERROR_FILE_NOT_FOUND, kLangIdCzech, "Soubor nebyl nalezen."},
      {"Slovak", ERROR_FILE_NOT_FOUND, kLangIdSlovak, "Súbor sa nenašiel."},
      {"English", ERROR_FILE_NOT_FOUND, kLangIdEnglish, "The file was not found."},
      {"an HRESULT-style code", static_cast<DWORD>(NTE_SILENT_CONTEXT), kLangIdEnglish,
       "The key needs its passphrase or PIN, and no dialog can be shown to ask for it (there is "
       "no display)."},
      {"a code the platform never sets", 0x20000001u, kLangIdEnglish, nullptr},
      {"a language the platform has no texts in", ERROR_FILE_NOT_FOUND, 0x407, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const char* text = SystemMessageText(c.code, c.lang);
    // A null expected text means no text may be returned.
    if (c.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_STREQ(text, c.text);
    }
  }
}

TEST(SystemMessageTest, UserDefaultLanguageFromTheLocale) {
  const struct {
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    WORD want;
  } kCases[] = {
      {nullptr, nullptr, "cs_CZ.UTF-8", kLangIdCzech},
      {nullptr, "sk_SK.UTF-8", "cs_CZ.UTF-8", kLangIdSlovak},  // LC_MESSAGES before LANG
      {"en_GB.UTF-8", "sk_SK", "cs_CZ", kLangIdEnglish},       // LC_ALL before both
      {"", nullptr, "sk", kLangIdSlovak},                      // an empty one does not count
      {nullptr, nullptr, "C.UTF-8", kLangIdEnglish},
      {nullptr, nullptr, nullptr, kLangIdEnglish},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.lc_all ? c.lc_all : "-") + " " +
                 (c.lc_messages ? c.lc_messages : "-") + " " + (c.lang ? c.lang : "-"));
    Locale locale(c.lc_all, c.lc_messages, c.lang);
    EXPECT_EQ(platform::UserDefaultLangId(), c.want);
    // Checks that language 0 resolves through the same environment as UserDefaultLangId.
    EXPECT_EQ(SystemMessageText(ERROR_ACCESS_DENIED, 0),
              SystemMessageText(ERROR_ACCESS_DENIED, c.want));
  }
}

// The admin tools' error line: the English text and the code, HRESULTs in hexadecimal.
TEST(SystemMessageTest, ErrorLines) {
  const struct {
    const char* what;
    DWORD code;
    const char* line;
  } kCases[] = {
      {"a file error", ERROR_FILE_NOT_FOUND, "The file was not found. (error 2)"},
      {"a full disk", ERROR_DISK_FULL, "There is not enough space on the disk. (error 112)"},
      {"an HRESULT, in hexadecimal", static_cast<DWORD>(NTE_PERM), nullptr},
      {"an unknown Win32 code", 99999, "Unknown error 99999. (error 99999)"},
      {"an unknown HRESULT", 0x80001234u, "Unknown error 0x80001234. (error 0x80001234)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string line = platform::SystemErrorLine(c.code);
    if (c.line != nullptr) {
      EXPECT_EQ(line, c.line);
    } else {
      // The NTE_PERM line is built from the table's own text, so only the hexadecimal suffix is
      // fixed by the test.
      EXPECT_EQ(line, std::string(platform::SystemMessageText(c.code, platform::kLangIdEnglish)) +
                          " (error 0x80090010)");
    }
  }
}

}  // namespace
