// The library's failure messages, word for word, and the code text of `Chyba`.
#include "portal/tables/error_codes.h"

#include <gtest/gtest.h>

#include "portal/testing/test_oracle.h"

namespace tarvelo {
namespace {

TEST(ErrorCodes, MessagesAreBuiltFromTheirText) {
  struct Case {
    int code;
    std::u16string_view text;
    std::u16string_view message;
  };
  const Case cases[] = {
      // Messages that quote the value they refuse.
      {ERR_UNKNOWN_ZP, u" HOLVA", u"Neznámá zkratka ZP - \" HOLVA\""},
      {ERR_UNKNOWN_SLUZBA, u"XYZ", u"Neznámá služba - \"XYZ\""},
      {ERR_FILE_NOT_FOUND, u"/tmp/chybí.xml", u"Nenalezen předaný soubor \"/tmp/chybí.xml\""},
      {ERR_UNKNOWN_OPERACE, u"zpravy_vse", u"Neznámá operace schránek - \"zpravy_vse\""},
      {ERR_EMPTY_IDENTIFIKATORY, u"ZPRAVY_VSE",
       u"Operaci schránek \"ZPRAVY_VSE\" byl předán prázdný seznam identifikátorů."},
      {ERR_INVALID_IDENTIFIKATORY, u"ZPRAVA_SMAZ",
       u"Operaci schránek \"ZPRAVA_SMAZ\" byl předán nevalidní seznam identifikátorů."},
      // Messages that lead the text in.
      {ERR_CRYPTO_MODULE, u"13: Chyba podpisu", u"Nastala chyba ActiveX komponenty Vardec - 13: Chyba podpisu"},
      {ERR_XML_PARSER, u"Nenalezen element <Data> !", u"Chyba XML parseru - Nenalezen element <Data> !"},
      {ERR_HTTP_STATUS, u"404", u"Neplatná odpověď serveru. HTTP kód 404"},
      {ERR_INTERNAL, u"boom", u"Interní chyba knihovny Tarvelo - boom"},
      // Messages that ignore the text.
      {ERR_SERVER_UNAVAILABLE, u"", u"Server Tarvelo není dostupný."},
      {ERR_SCHRANKY_TAKES_NO_IDS, u"SCHRANKY",
       u"Operace schránek \"SCHRANKY\" nepřijímá na vstupu seznam identifikátorů."},
      // Messages that are the text itself; the answer keeps its LF line ends.
      {ERR_ANSWER_FORMAT, u"<Komunikace>\n</Komunikace>", u"<Komunikace>\n</Komunikace>"},
      {ERR_THREAD_NOT_CREATED, u"Thread not created. Err 11: Resource temporarily unavailable",
       u"Thread not created. Err 11: Resource temporarily unavailable"},
      {ERR_THREAD_EXCEPTION, u"Access violation", u"Access violation"},
      // A code of no row, and 0, give the text.
      {-1004, u"jiný text", u"jiný text"},
      {0, u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(tarvelo_test::Utf16ToUtf8(ErrorMessage(c.code, c.text)),
              tarvelo_test::Utf16ToUtf8(c.message));
  }
}

TEST(ErrorCodes, CodeTextIsDecimalWithSign) {
  EXPECT_EQ(ErrorCodeText(ERR_UNKNOWN_ZP), u"-1001");
  EXPECT_EQ(ErrorCodeText(ERR_INTERNAL), u"-1099");
  EXPECT_EQ(ErrorCodeText(0), u"0");
}

}  // namespace
}  // namespace tarvelo
