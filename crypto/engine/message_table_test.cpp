// The message table: how many texts each language block holds, that every translation keeps the
// placeholders, line breaks and blanks of the Czech text, and a few texts exactly.
#include "crypto/engine/message_table.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "crypto/engine/messages/message_numbers.h"

namespace {

// Ids are block × 10000 + number, so 21509 falls into block 2 as number 1509. Keying by number
// lets blocks be compared number by number.
std::map<int, std::string> Block(int block) {
  std::map<int, std::string> out;
  for (const auto& r : vardec::MessageTable().entries()) {
    if (static_cast<int>(r.id) / 10000 == block) out[static_cast<int>(r.id) % 10000] = r.text;
  }
  return out;
}

// Matches printf-style conversions with flags, width and precision, in order of appearance: "%d.%d
// %s" gives {"%d", "%d", "%s"}. The vectors are compared in order, so a translation that swaps two
// placeholders fails.
std::vector<std::string> Placeholders(const std::string& text) {
  static const std::regex kPlaceholder("%[-+ #0]*[0-9]*(\\.[0-9]+)?[a-zA-Z]");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end; it != end; ++it) {
    out.push_back(it->str());
  }
  return out;
}

// Read while this program's globals are built, before main: the table is constant data.
const std::u16string kReadAtStartUp = [] {
  std::u16string text;
  // 20000 is number 0 in the English block. The result is ignored because the test compares the
  // text, which stays empty if the lookup fails.
  LoadLangString(20000, &text);
  return text;
}();

TEST(MessageTable, UsableDuringStaticStartUp) { EXPECT_EQ(kReadAtStartUp, u"Completed successfully."); }

// The product name and the configuration strings exist only in the Czech block; looking them up at
// n + 10000 or n + 20000 finds nothing.
bool IsLanguageNeutral(int n) { return n == 100 || (n >= 9001 && n <= 9023); }

TEST(MessageTable, FamiliesHoldTheirNumbersInCzech) {
  struct Family {
    int first, last, count;
  };
  // The count is the number of texts actually present in the range: 8000..8068 spans 69 numbers
  // but holds 68, because 8012 has none.
  const Family kFamilies[] = {
      {0, 44, 45},        // general
      {100, 100, 1},      // product name
      {500, 502, 3},      // signing key
      {1000, 1047, 48},   // verification
      {1500, 1513, 14},   // additional information
      {2000, 2005, 6},    // decryption
      {3000, 3033, 34},   // certificates
      {4000, 4006, 7},    // stores
      {5000, 5006, 7},    // providers and cards
      {6001, 6011, 11},   // mail
      {7000, 7009, 10},   // time stamps
      {7500, 7502, 3},    // HTTP
      {8000, 8068, 68},   // dialogs, no 8012
      {8069, 8070, 2},    // the module's own beyond the catalogue: the passphrase prompt
      {9001, 9023, 23},   // configuration strings
  };
  const auto czech = Block(0);
  int total = 0;
  for (const auto& f : kFamilies) {
    SCOPED_TRACE(f.first);
    int found = 0;
    for (int n = f.first; n <= f.last; ++n) found += czech.count(n);
    EXPECT_EQ(found, f.count);
    total += f.count;
  }
  // The counts add up to 282, so equality means every Czech text belongs to one of the listed
  // families.
  EXPECT_EQ(czech.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(czech.count(8012), 0u);
}

TEST(MessageTable, SlovakAndEnglishHaveEveryNumberButTheNeutralOnes) {
  const auto czech = Block(0);
  for (int block : {1, 2}) {
    SCOPED_TRACE(block);
    const auto other = Block(block);
    // 258 is the 282 Czech texts minus the 24 neutral ones (100 and 9001..9023).
    EXPECT_EQ(other.size(), 258u);
    for (const auto& [n, text] : czech) {
      // Each Czech number must appear once in the other block, or not at all when neutral.
      // Together with the size check, this also rules out numbers the Czech block lacks.
      EXPECT_EQ(other.count(n), IsLanguageNeutral(n) ? 0u : 1u) << n;
    }
  }
  // Nothing lies outside the three blocks.
  for (const auto& r : vardec::MessageTable().entries()) EXPECT_LT(r.id, 30000u);
}

// Every number the code reports by name has its text, in every language unless it is neutral.
TEST(MessageTable, EveryNamedNumberHasAText) {
  const auto czech = Block(0);
  for (LONG n : kNamedMessageNumbers) {
    SCOPED_TRACE(n);
    EXPECT_EQ(czech.count(n), 1u);
    for (int block : {1, 2}) {
      std::u16string text;
      // The lookup adds the language block itself and must succeed exactly when the number is not
      // neutral.
      EXPECT_EQ(LoadLangString(static_cast<UINT>(n + block * vardec::kLanguageBlock), &text),
                !IsLanguageNeutral(n));
    }
  }
}

TEST(MessageTable, TranslationsKeepPlaceholdersLineBreaksAndBlanks) {
  const auto czech = Block(0);
  // Counts the leading and trailing spaces. A text of only spaces counts its full length on both
  // sides. " a " gives {1, 1} but ", and " gives {0, 1}, hence the exception for 8058.
  auto blanks = [](const std::string& s) {
    const auto lead = s.find_first_not_of(' ');
    const auto trail = s.find_last_not_of(' ');
    return std::pair<std::size_t, std::size_t>(lead == std::string::npos ? s.size() : lead,
                                               trail == std::string::npos ? s.size()
                                                                          : s.size() - 1 - trail);
  };
  for (int block : {1, 2}) {
    for (const auto& [n, text] : Block(block)) {
      SCOPED_TRACE(testing::Message() << "block " << block << " number " << n);
      // at throws for a translated number with no Czech text, which fails the test rather than
      // comparing against an empty string.
      const std::string& cz = czech.at(n);
      EXPECT_EQ(Placeholders(text), Placeholders(cz));
      // Line feeds and carriage returns are counted separately, so a translation cannot swap one
      // kind of break for the other.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(cz.begin(), cz.end(), '\n'));
      EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), std::count(cz.begin(), cz.end(), '\r'));
      // The one given English text that does not keep the Czech blanks: " a " is ", and ".
      if (!(block == 2 && n == 8058)) {
        EXPECT_EQ(blanks(text), blanks(cz));
      }
    }
  }
}

TEST(MessageTable, ExactTexts) {
  struct Row {
    UINT id;
    const char16_t* text;
  };
  // Ids are absolute, with the language block included. 1509 and its translations keep a trailing
  // blank, and the 4006 form carries two %s for its dates.
  const Row kRows[] = {
      {0, u"Akce proběhla bez chyb."},
      {20000, u"Completed successfully."},
      {1500, u"Dodatečná informace chyby není k dispozici."},
      {1509, u"Stavový kód protokolu HTTP číslo: "},                 // trailing blank kept
      {21509, u"HTTP status code number: "},
      {21510, u"Operating system error number: "},
      {1006, u"Tento certifikát nebo řetězec certifikátů není platný pro přepokládané použití."},
      {5004, u"Čipová karta neosahuje žádný certifikát vhodný pro podepisování."},  // typo kept
      {23027, u"The sender signature certificate index must be in range [0, %d]."},
      {23028, u"The receiver key exchange certificate index must be in range [0, %d]."},
      {24006, u"The certificate revocation list effective date must not be after %s, and next "
              u"update before %s."},
      {27009, u"The archival time stamp index must be in range [0, %d]."},
      {8016, u"Vardec verze %d.%d %s"},
      {18016, u"Vardec verzia %d.%d %s"},
      {28016, u"Vardec version %d.%d %s"},
      {8058, u" a "},
      {28058, u", and "},
      {8060, u"Neplatný podpis.\nČíslo chyby: %d\nPopis chyby: %s"},
      {28060, u"Invalid signature.\nError number: %d\nError description: %s"},
      {8021, u"&Storno"},
      {100, u"Vardec"},
      {9001, u"Software\\Trelvik\\Nodrim\\Certs"},
      {9006, u"NodrimAuthenticationString:\r\n"},
      {9008, u"SOFTWARE\\Microsoft\\Cryptography\\Defaults\\Provider Types\\Type 001"},
      {9016, u"https://" NODRIM_TSA_HOST "/cgi-bin/razitko.cgi"},
      {9018, u"1.3.6.1.4.1.23624.1.1.50.3.0"},
      {9023, u"C:\\Vardec.log"},
  };
  for (const auto& row : kRows) {
    SCOPED_TRACE(row.id);
    std::u16string text;
    ASSERT_TRUE(LoadLangString(row.id, &text));
    EXPECT_EQ(text, row.text);
  }
}

TEST(MessageTable, MissingResourcesLoadNothing) {
  // Tried here: a number that has no text (8012), neutral numbers looked up in the Slovak and
  // English blocks, 45 just past the general family, 30000 past the last block, and the largest
  // UINT. None may touch `out`.
  for (UINT id : {8012u, 10100u, 19001u, 29023u, 45u, 30000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    std::u16string text = u"unchanged";
    EXPECT_FALSE(LoadLangString(id, &text));
    EXPECT_EQ(text, u"unchanged");
  }
}

}  // namespace
