// The insurer, service, encoding and mailbox-operation tables, and the lookups over them.
#include "portal/tables/portal_tables.h"

#include <algorithm>

namespace tarvelo {

// Row i of InsurerCodes and row i of InsurerNames describe the same insurer, and IsPilotInsurer
// relies on PILOT and PILOT-TVL staying at rows 6 and 7.
const std::array<std::u16string_view, kInsurerCount> InsurerCodes = {
    u"HOLVA", u"MIRT", u"SELK", u"DOVRA", u"KARNO", u"TVL", u"PILOT", u"PILOT-TVL",
};

const std::array<std::u16string_view, kInsurerCount> InsurerNames = {
    u"HOLVA", u"MIRT", u"SELK", u"DOVRA", u"KARNO ČR", u"TVL", u"PILOT", u"PILOT TVL",
};

// ServiceCodes, ServiceDescriptions and ServiceEncodings are read by the same index, so a service
// is added at the same position in all three; a row left out is not a compile error but an empty
// view at the end of the array.
const std::array<std::u16string_view, kServiceCount> ServiceCodes = {
    u"VYU",        u"HOZ",    u"PPPZ",       u"VERPOJ",    u"VERZZ",
    u"ORL",        u"PRESMER", u"SCHRANKA",  u"EXE_PO",    u"EXE_FO",
    u"AUTORIZACE", u"P2_IMPORT", u"NOVY_CERT", u"SCHRANKA_PODANI", u"BZD",
    u"HDN",        u"SCHRANKA_INTERNAL_BATCH",
};

const std::array<std::u16string_view, kServiceCount> ServiceDescriptions = {
    u"vyúčtování zdravotní péče",
    u"hromadné oznámení zaměstnavatele",
    u"přehled plateb pojistného zaměstnavatele",
    u"ověření pojištěnce",
    u"ověření zdravotnického zařízení",
    u"odeslání registračních lístků",
    u"přesměrování",
    u"schránky",
    u"dotaz exekutora na právnickou osobu",
    u"dotaz exekutora na fyzickou osobu",
    u"žádost o autorizaci SMS uživatele",
    u"prvotní import N Příloh 2",
    u"zavedení nového certifikátu",
    u"formulář schránky",
    u"žádost o bezdlužnost",
    u"hlášení dopravních nehod",
    u"schránky",
};

// Only rows 0, 1, 2 and 5 (VYU, HOZ, PPPZ, ORL) use cp852; every other service uses ISO-8859-2.
const std::array<std::u16string_view, kServiceCount> ServiceEncodings = {
    u"cp852",      u"cp852",      u"cp852",      u"ISO-8859-2", u"ISO-8859-2", u"cp852",
    u"ISO-8859-2", u"ISO-8859-2", u"ISO-8859-2", u"ISO-8859-2", u"ISO-8859-2", u"ISO-8859-2",
    u"ISO-8859-2", u"ISO-8859-2", u"ISO-8859-2", u"ISO-8859-2", u"ISO-8859-2",
};

const std::array<std::u16string_view, kMailboxOperationCount> MailboxOperations = {
    u"SCHRANKY", u"ZPRAVY_VSE", u"ZPRAVY_NOVE", u"ZPRAVA_DETAIL", u"ZPRAVA_PRECTI", u"ZPRAVA_SMAZ",
};

namespace {

// One row per encoding name the selection knows; any other name takes the fall-back row.
struct EncodingRow {
  std::u16string_view name;
  UINT code_page;
  USHORT crypto_number;
};
// The code pages and crypto numbers are distinct across these rows and the fall-back, which lets
// CodePageOfCryptoNumber undo CryptoCodePageNumber.
constexpr EncodingRow kEncodings[] = {
    {u"cp852", 852, 8},
    {u"ISO-8859-2", 28592, 7},
};
// Returned only after no row matched; its name is never compared, so an unknown or differently
// cased name such as "CP852" gets 1250 and 6.
constexpr EncodingRow kFallbackEncoding = {u"", 1250, 6};

const EncodingRow& FindEncoding(std::u16string_view name) {
  for (const EncodingRow& row : kEncodings) {
    if (row.name == name) return row;
  }
  return kFallbackEncoding;
}

template <std::size_t N>
int IndexOf(const std::array<std::u16string_view, N>& table, std::u16string_view value) {
  // std::find compares the characters of the views, and the first match wins; a prefix is no
  // match, so "PILOT" gives 6, not 7.
  auto it = std::find(table.begin(), table.end(), value);
  return it == table.end() ? -1 : static_cast<int>(it - table.begin());
}

}  // namespace

int IndexOfInsurer(std::u16string_view code) { return IndexOf(InsurerCodes, code); }

int IndexOfService(std::u16string_view code) { return IndexOf(ServiceCodes, code); }

int IndexOfMailboxOperation(std::u16string_view operation) {
  return IndexOf(MailboxOperations, operation);
}

bool IsPilotInsurer(int index) { return index == 6 || index == 7; }

UINT RequestCodePage(std::u16string_view encoding) { return FindEncoding(encoding).code_page; }

USHORT CryptoCodePageNumber(std::u16string_view encoding) {
  return FindEncoding(encoding).crypto_number;
}

// Searches by crypto number instead of by name: 8 gives 852, 7 gives 28592, and any other number,
// 6 included, gives 1250.
UINT CodePageOfCryptoNumber(INT cryptoNumber) {
  for (const EncodingRow& row : kEncodings) {
    if (row.crypto_number == cryptoNumber) return row.code_page;
  }
  return kFallbackEncoding.code_page;
}

}  // namespace tarvelo
