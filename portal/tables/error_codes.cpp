// The message table of the library's failure codes.
#include "portal/tables/error_codes.h"

#include <string>

namespace tarvelo {
namespace {

// message = before + text + after; a row that ignores the text has its whole message in
// `before`.
struct ErrorRow {
  // `code` is matched against the code passed to ErrorMessage. When `uses_text` is false, both the
  // text and `after` are dropped.
  int code;
  bool uses_text;
  std::u16string_view before;
  std::u16string_view after;
};

// Rows with both parts empty produce a message equal to the text itself.
constexpr ErrorRow kErrors[] = {
    {ERR_UNKNOWN_ZP, true, u"Neznámá zkratka ZP - \"", u"\""},
    {ERR_UNKNOWN_SLUZBA, true, u"Neznámá služba - \"", u"\""},
    {ERR_FILE_NOT_FOUND, true, u"Nenalezen předaný soubor \"", u"\""},
    {ERR_CRYPTO_MODULE, true, u"Nastala chyba ActiveX komponenty Vardec - ", u""},
    {ERR_ANSWER_FORMAT, true, u"", u""},
    {ERR_XML_PARSER, true, u"Chyba XML parseru - ", u""},
    {ERR_HTTP_STATUS, true, u"Neplatná odpověď serveru. HTTP kód ", u""},
    {ERR_SERVER_UNAVAILABLE, false, u"Server Tarvelo není dostupný.", u""},
    {ERR_THREAD_NOT_CREATED, true, u"", u""},
    {ERR_UNKNOWN_OPERACE, true, u"Neznámá operace schránek - \"", u"\""},
    {ERR_SCHRANKY_TAKES_NO_IDS, false,
     u"Operace schránek \"SCHRANKY\" nepřijímá na vstupu seznam identifikátorů.", u""},
    {ERR_EMPTY_IDENTIFIKATORY, true, u"Operaci schránek \"",
     u"\" byl předán prázdný seznam identifikátorů."},
    {ERR_INVALID_IDENTIFIKATORY, true, u"Operaci schránek \"",
     u"\" byl předán nevalidní seznam identifikátorů."},
    {ERR_THREAD_EXCEPTION, true, u"", u""},
    {ERR_INTERNAL, true, u"Interní chyba knihovny Tarvelo - ", u""},
};

}  // namespace

std::u16string ErrorMessage(int code, std::u16string_view text) {
  for (const ErrorRow& row : kErrors) {
    // The first row with the matching code decides the message.
    if (row.code != code) continue;
    std::u16string message(row.before);
    if (row.uses_text) {
      message.append(text);
      message.append(row.after);
    }
    return message;
  }
  // A code that no row holds, 0 included, gives the text unchanged.
  return std::u16string(text);
}

std::u16string ErrorCodeText(int code) {
  // The digits and the sign are ASCII, so widening each byte yields the same text. For example,
  // -1001 gives u"-1001".
  std::string digits = std::to_string(code);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace tarvelo
