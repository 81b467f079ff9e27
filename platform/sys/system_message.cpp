// The table of system error texts and its lookup. Every code the platform leaves as a last error
// has a row, in Czech, Slovak and English; the texts say what the platform means by the code
// here (a refused key file, no display to ask on), not only the code's general sense.
#include "platform/sys/system_message.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/win_error.h"

namespace platform {
namespace {

// One row of the lookup table: a code with its text in each of the three languages. The texts are
// string literals, so a pointer returned by SystemMessageText stays valid for the life of the
// program and must not be freed.
struct SystemMessage {
  // The key of the binary search. HRESULT-style codes are stored as their unsigned bit pattern, so
  // codes with the high bit set are large values and their rows have to sit after the small Win32
  // codes.
  DWORD code;
  const char* czech;
  const char* slovak;
  const char* english;
};

// Reinterprets a signed LONG as DWORD by the two's-complement rule. A negative HRESULT-style code
// keeps its bits: the LONG -2146893808 becomes 0x80090010, the value SystemErrorLine prints for
// NTE_PERM.
constexpr DWORD Code(LONG c) { return static_cast<DWORD>(c); }

// Sorted by code (checked below), so a lookup is a binary search.
constexpr SystemMessage kMessages[] = {
    {Code(ERROR_SUCCESS), "Operace byla úspěšně dokončena.", "Operácia bola úspešne dokončená.",
     "The operation completed successfully."},
    {Code(ERROR_FILE_NOT_FOUND), "Soubor nebyl nalezen.", "Súbor sa nenašiel.",
     "The file was not found."},
    {Code(ERROR_PATH_NOT_FOUND), "Cesta nebyla nalezena.", "Cesta sa nenašla.",
     "The path was not found."},
    {Code(ERROR_ACCESS_DENIED), "Přístup byl odepřen.", "Prístup bol odmietnutý.",
     "Access is denied."},
    {Code(ERROR_INVALID_HANDLE), "Popisovač není platný.", "Popisovač nie je platný.",
     "The handle is not valid."},
    {Code(ERROR_NOT_ENOUGH_MEMORY), "K dokončení operace není dostatek paměti.",
     "Na dokončenie operácie nie je dostatok pamäte.",
     "There is not enough memory to complete the operation."},
    {Code(ERROR_OUTOFMEMORY), "Nedostatek paměti.", "Nedostatok pamäte.",
     "Not enough memory is available."},
    {Code(ERROR_WRITE_PROTECT), "Médium je chráněno proti zápisu.",
     "Médium je chránené proti zápisu.", "The medium is write-protected."},
    {Code(ERROR_WRITE_FAULT), "Data se nepodařilo zapsat.", "Údaje sa nepodarilo zapísať.",
     "The data could not be written."},
    {Code(ERROR_READ_FAULT), "Data se nepodařilo přečíst.", "Údaje sa nepodarilo prečítať.",
     "The data could not be read."},
    {Code(ERROR_GEN_FAILURE), "Volání systému selhalo.", "Volanie systému zlyhalo.",
     "A system call failed."},
    {Code(ERROR_SHARING_VIOLATION), "Soubor právě používá jiný proces.",
     "Súbor práve používa iný proces.", "The file is in use by another process."},
    {Code(ERROR_HANDLE_EOF), "Byl dosažen konec souboru.", "Bol dosiahnutý koniec súboru.",
     "The end of the file was reached."},
    {Code(ERROR_FILE_EXISTS), "Soubor již existuje.", "Súbor už existuje.",
     "The file already exists."},
    {Code(ERROR_INVALID_PASSWORD), "Zadané heslo není správné.", "Zadané heslo nie je správne.",
     "The password or passphrase given is not correct."},
    {Code(ERROR_INVALID_PARAMETER), "Parametr není správný.", "Parameter nie je správny.",
     "The parameter is not correct."},
    {Code(ERROR_DISK_FULL), "Na disku není dostatek místa.", "Na disku nie je dostatok miesta.",
     "There is not enough space on the disk."},
    {Code(ERROR_INSUFFICIENT_BUFFER), "Vyrovnávací paměť je pro data příliš malá.",
     "Vyrovnávacia pamäť je pre údaje príliš malá.", "The buffer is too small for the data."},
    {Code(ERROR_INVALID_NAME), "Název souboru, složky nebo klíče není platný.",
     "Názov súboru, priečinka alebo kľúča nie je platný.",
     "The name of the file, folder or key is not valid."},
    {Code(ERROR_MOD_NOT_FOUND), "Modul (sdílenou knihovnu) nelze najít nebo načíst.",
     "Modul (zdieľanú knižnicu) nemožno nájsť alebo načítať.",
     "The module (shared library) could not be found or loaded."},
    {Code(ERROR_PROC_NOT_FOUND), "Funkce nebyla v modulu nalezena.",
     "Funkcia sa v module nenašla.", "The function was not found in the module."},
    {Code(ERROR_BAD_PATHNAME), "Cesta není platná.", "Cesta nie je platná.",
     "The path is not valid."},
    {Code(ERROR_ALREADY_EXISTS), "Objekt již existuje.", "Objekt už existuje.",
     "The object already exists."},
    {Code(ERROR_FILENAME_EXCED_RANGE), "Název souboru nebo cesta je příliš dlouhá.",
     "Názov súboru alebo cesta je príliš dlhá.", "The file name or path is too long."},
    {Code(ERROR_MORE_DATA), "Dat je více, než pojme vyrovnávací paměť.",
     "Údajov je viac, než pojme vyrovnávacia pamäť.",
     "More data is available than the buffer holds."},
    {Code(ERROR_NO_MORE_ITEMS), "Žádné další položky nejsou k dispozici.",
     "Žiadne ďalšie položky nie sú k dispozícii.", "No more items are available."},
    {Code(ERROR_NOACCESS), "Neplatný přístup do paměti.", "Neplatný prístup do pamäte.",
     "Invalid access to memory."},
    {Code(ERROR_INVALID_FLAGS), "Příznaky nejsou platné.", "Príznaky nie sú platné.",
     "The flags are not valid."},
    {Code(ERROR_BADDB), "Databáze registru je poškozena.", "Databáza registra je poškodená.",
     "The registry database is damaged."},
    {Code(ERROR_BADKEY), "Klíč registru není platný.", "Kľúč registra nie je platný.",
     "The registry key is not valid."},
    {Code(ERROR_CANTOPEN), "Klíč registru nelze otevřít.", "Kľúč registra nemožno otvoriť.",
     "The registry key could not be opened."},
    {Code(ERROR_CANTREAD), "Klíč registru nelze přečíst.", "Kľúč registra nemožno prečítať.",
     "The registry key could not be read."},
    {Code(ERROR_CANTWRITE), "Do klíče registru nelze zapisovat.",
     "Do kľúča registra nemožno zapisovať.", "The registry key could not be written."},
    {Code(ERROR_REGISTRY_CORRUPT), "Soubor registru je poškozen a nelze jej přečíst.",
     "Súbor registra je poškodený a nemožno ho prečítať.",
     "A registry file is damaged and could not be read."},
    {Code(ERROR_KEY_DELETED), "Klíč registru byl odstraněn.", "Kľúč registra bol odstránený.",
     "The registry key was deleted."},
    {Code(ERROR_CHILD_MUST_BE_VOLATILE), "Pod nestálým klíčem nelze vytvořit stálý podklíč.",
     "Pod nestálym kľúčom nemožno vytvoriť stály podkľúč.",
     "A lasting subkey cannot be made under a volatile key."},
    {Code(ERROR_NO_UNICODE_TRANSLATION), "Text obsahuje znak, který v kódové stránce nemá obdobu.",
     "Text obsahuje znak, ktorý v kódovej stránke nemá obdobu.",
     "The text holds a character that the code page cannot represent."},
    {Code(ERROR_CANCELLED), "Operaci zrušil uživatel.", "Operáciu zrušil používateľ.",
     "The operation was cancelled by the user."},
    {Code(ERROR_INVALID_MSGBOX_STYLE), "Styl okna se zprávou není platný.",
     "Štýl okna so správou nie je platný.", "The style of the message box is not valid."},
    {Code(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION),
     "Operace potřebuje dialogové okno, které zde nelze zobrazit (není k dispozici displej).",
     "Operácia potrebuje dialógové okno, ktoré tu nemožno zobraziť (nie je k dispozícii "
     "displej).",
     "The operation needs a dialog, and no dialog can be shown here (there is no display)."},
    {Code(ERROR_RESOURCE_NAME_NOT_FOUND), "Prostředek nebyl nalezen.", "Prostriedok sa nenašiel.",
     "The resource was not found."},
    {Code(ERROR_CANT_RESOLVE_FILENAME),
     "Název souboru nelze přeložit: je to symbolický odkaz nebo je odkazů příliš mnoho.",
     "Názov súboru nemožno preložiť: je to symbolický odkaz alebo je odkazov príliš veľa.",
     "The file name cannot be resolved: it is a symbolic link, or there are too many links."},
    {Code(E_OUTOFMEMORY), "Nedostatek paměti.", "Nedostatok pamäte.", "Out of memory."},
    {Code(E_INVALIDARG), "Jeden nebo více argumentů není platných.",
     "Jeden alebo viac argumentov nie je platných.", "One or more arguments are not valid."},
    {Code(NTE_BAD_UID), "Popisovač poskytovatele není platný.",
     "Popisovač poskytovateľa nie je platný.", "The provider handle is not valid."},
    {Code(NTE_BAD_HASH), "Objekt hashe není platný.", "Objekt hashu nie je platný.",
     "The hash object is not valid."},
    {Code(NTE_BAD_KEY), "Klíč není platný nebo je jeho soubor poškozen.",
     "Kľúč nie je platný alebo je jeho súbor poškodený.",
     "The key is not valid, or its file is damaged."},
    {Code(NTE_BAD_DATA), "Data nejsou platná (poškozený šifrový text nebo výplň).",
     "Údaje nie sú platné (poškodený šifrový text alebo výplň).",
     "The data are not valid (damaged cipher text or padding)."},
    {Code(NTE_BAD_SIGNATURE), "Podpis není platný.", "Podpis nie je platný.",
     "The signature is not valid."},
    {Code(NTE_BAD_ALGID), "Algoritmus není podporován.", "Algoritmus nie je podporovaný.",
     "The algorithm is not supported."},
    {Code(NTE_BAD_FLAGS), "Zadané příznaky nejsou platné.", "Zadané príznaky nie sú platné.",
     "The flags given are not valid."},
    {Code(NTE_NO_KEY), "Klíč neexistuje.", "Kľúč neexistuje.", "The key does not exist."},
    {Code(NTE_PERM),
     "Přístup byl odepřen: soubor klíče, který mohou číst nebo měnit i jiní uživatelé nebo "
     "který vám nepatří, se nepoužije (nastavte mu práva 0600), nebo token operaci odmítl.",
     "Prístup bol odmietnutý: súbor kľúča, ktorý môžu čítať alebo meniť aj iní používatelia "
     "alebo ktorý vám nepatrí, sa nepoužije (nastavte mu práva 0600), alebo token operáciu "
     "odmietol.",
     "Access denied: a key file that other users can read or change, or that is not yours, is "
     "not used (give it mode 0600), or the token refused the operation."},
    {Code(NTE_BAD_PUBLIC_KEY), "Soukromý klíč nepatří k veřejnému klíči certifikátu.",
     "Súkromný kľúč nepatrí k verejnému kľúču certifikátu.",
     "The private key does not belong to the certificate's public key."},
    {Code(NTE_BAD_KEYSET), "Kontejner klíče neexistuje (chybí soubor klíče).",
     "Kontajner kľúča neexistuje (chýba súbor kľúča).",
     "The key container does not exist (the key file is missing)."},
    {Code(NTE_KEYSET_NOT_DEF), "Poskytovatel není definován.", "Poskytovateľ nie je definovaný.",
     "The provider is not defined."},
    {Code(NTE_PROV_DLL_NOT_FOUND), "Modul poskytovatele (knihovnu PKCS#11) nelze najít ani načíst.",
     "Modul poskytovateľa (knižnicu PKCS#11) nemožno nájsť ani načítať.",
     "The provider's module (PKCS#11 library) could not be found or loaded."},
    {Code(NTE_FAIL), "Poskytovatel neočekávaně selhal.", "Poskytovateľ neočakávane zlyhal.",
     "The provider failed unexpectedly."},
    {Code(NTE_SILENT_CONTEXT),
     "Klíč potřebuje heslo nebo PIN a dialogové okno, které by se na ně zeptalo, nelze "
     "zobrazit (není k dispozici displej).",
     "Kľúč potrebuje heslo alebo PIN a dialógové okno, ktoré by sa naň opýtalo, nemožno "
     "zobraziť (nie je k dispozícii displej).",
     "The key needs its passphrase or PIN, and no dialog can be shown to ask for it (there is no "
     "display)."},
    {Code(NTE_NOT_SUPPORTED),
     "Ochrana souboru klíče heslem žádá víc práce, než se připouští (přes 10 000 000 "
     "opakování); takový soubor se neotevře.",
     "Ochrana súboru kľúča heslom žiada viac práce, než sa pripúšťa (cez 10 000 000 "
     "opakovaní); taký súbor sa neotvorí.",
     "The key file's passphrase protection asks for more work than is allowed (over 10,000,000 "
     "iterations); such a file is not opened."},
    {Code(CRYPT_E_UNKNOWN_ALGO), "Algoritmus je neznámý.", "Algoritmus je neznámy.",
     "The algorithm is unknown."},
    {Code(CRYPT_E_INVALID_MSG_TYPE), "Typ kryptografické zprávy není platný.",
     "Typ kryptografickej správy nie je platný.", "The type of the cryptographic message is not valid."},
    {Code(CRYPT_E_UNEXPECTED_ENCODING), "Zpráva není kódována očekávaným způsobem.",
     "Správa nie je kódovaná očakávaným spôsobom.", "The message is not encoded as expected."},
    {Code(CRYPT_E_AUTH_ATTR_MISSING), "Zprávě chybí očekávaný podepsaný atribut.",
     "Správe chýba očakávaný podpísaný atribút.",
     "The message lacks an expected signed attribute."},
    {Code(CRYPT_E_HASH_VALUE), "Hodnota hashe není správná.", "Hodnota hashu nie je správna.",
     "The hash value is not correct."},
    {Code(CRYPT_E_INVALID_INDEX), "Index není platný.", "Index nie je platný.",
     "The index is not valid."},
    {Code(CRYPT_E_SIGNER_NOT_FOUND), "Zpráva nemá podpis daného certifikátu.",
     "Správa nemá podpis daného certifikátu.",
     "The message has no signature by the given certificate."},
    {Code(CRYPT_E_BAD_ENCODE), "Při kódování nastala chyba.", "Pri kódovaní nastala chyba.",
     "An error occurred while encoding."},
    {Code(CRYPT_E_NOT_FOUND), "Objekt nebo vlastnost nebyly nalezeny.",
     "Objekt alebo vlastnosť sa nenašli.", "The object or property was not found."},
    {Code(CRYPT_E_EXISTS), "Objekt nebo vlastnost již existují.",
     "Objekt alebo vlastnosť už existujú.", "The object or property already exists."},
    {Code(CRYPT_E_UNEXPECTED_MSG_TYPE), "Zpráva není očekávaného typu.",
     "Správa nie je očakávaného typu.", "The message is not of the expected type."},
    {Code(CRYPT_E_NO_KEY_PROPERTY), "Certifikát není propojen se soukromým klíčem.",
     "Certifikát nie je prepojený so súkromným kľúčom.",
     "The certificate is not linked to a private key."},
    {Code(CRYPT_E_NO_DECRYPT_CERT),
     "Nebyl nalezen certifikát se soukromým klíčem, kterým by šlo zprávu dešifrovat.",
     "Nenašiel sa certifikát so súkromným kľúčom, ktorým by bolo možné správu dešifrovať.",
     "No certificate with a private key that can decrypt the message was found."},
    {Code(CRYPT_E_NO_SIGNER), "Zpráva není podepsána nebo nemá podpis s daným indexem.",
     "Správa nie je podpísaná alebo nemá podpis s daným indexom.",
     "The message is not signed, or has no signature at the given index."},
    {Code(CRYPT_E_INVALID_X500_STRING), "Text rozlišovacího jména není platný.",
     "Text rozlišovacieho mena nie je platný.", "The distinguished name text is not valid."},
    {Code(OSS_MORE_BUF), "Výstupní vyrovnávací paměť kodéru ASN.1 je příliš malá.",
     "Výstupná vyrovnávacia pamäť kodéra ASN.1 je príliš malá.",
     "The output buffer of the ASN.1 encoder is too small."},
    {Code(CRYPT_E_ASN1_BADTAG), "Data nelze dekódovat: prvek ASN.1 má neočekávaný typ.",
     "Údaje nemožno dekódovať: prvok ASN.1 má neočakávaný typ.",
     "The data could not be decoded: an ASN.1 element has an unexpected tag."},
    {Code(SCARD_E_NO_SMARTCARD), "Čipová karta nebo token není přítomen.",
     "Čipová karta alebo token nie je prítomný.", "The smart card or token is not present."},
    {Code(SCARD_E_NO_READERS_AVAILABLE), "Není k dispozici žádná čtečka karet ani slot tokenu.",
     "Nie je k dispozícii žiadna čítačka kariet ani slot tokenu.",
     "No card reader or token slot is available."},
    {Code(SCARD_W_WRONG_CHV), "PIN není správný.", "PIN nie je správny.", "The PIN is wrong."},
    {Code(SCARD_W_CHV_BLOCKED), "PIN je zablokován nebo jeho platnost skončila.",
     "PIN je zablokovaný alebo jeho platnosť skončila.", "The PIN is blocked or has expired."},
    {Code(SCARD_W_CANCELLED_BY_USER), "Uživatel dotaz zrušil.", "Používateľ otázku zrušil.",
     "The user cancelled the prompt."},
};

// Evaluated at compile time by the static_assert below. A row added out of order, or one with a
// missing text, then stops the build instead of making the binary search in SystemMessageText
// silently miss codes.
constexpr bool IsSortedAndComplete() {
  for (std::size_t i = 0; i < std::size(kMessages); ++i) {
    const SystemMessage& m = kMessages[i];
    // A row written with fewer initialisers leaves its trailing texts as nullptr. For example, a
    // row giving only the Czech text has null Slovak and English columns, and the lookup would
    // report no text for those languages.
    if (m.czech == nullptr || m.slovak == nullptr || m.english == nullptr) return false;
    // Using >= rather than > rejects two rows with the same code as well as a descending pair,
    // because the lower-bound search would only ever find the first of two equal rows. The check
    // starts at i > 0 because the first row has no predecessor.
    if (i > 0 && kMessages[i - 1].code >= m.code) return false;
  }
  return true;
}
// If the check fails, the compiler prints this message.
static_assert(IsSortedAndComplete(), "system messages: codes ascending, every text given");

// LangIdOfLocale: the language of a locale name ("cs_CZ.UTF-8", "sk", "C"); 0 for an empty one.
WORD LangIdOfLocale(std::string_view locale) {
  // Returns 0 for an empty name so that UserDefaultLangId moves on to the next variable. An empty
  // LC_ALL therefore does not force English.
  if (locale.empty()) return 0;
  // The language is the text before the first territory, codeset or modifier separator:
  // "cs_CZ.UTF-8" gives "cs", and "C.UTF-8" gives "C". A bare "sk" has no separator; find_first_of
  // then returns npos, and substr(0, npos) keeps the whole string.
  const std::string_view language = locale.substr(0, locale.find_first_of("_.@"));
  if (language == "cs") return kLangIdCzech;
  if (language == "sk") return kLangIdSlovak;
  // Every other language, including "C" and "POSIX", maps to English. Any non-empty value
  // therefore ends the search in UserDefaultLangId.
  return kLangIdEnglish;
}

}  // namespace

// Follows the POSIX precedence: LC_ALL, then LC_MESSAGES, then LANG, and the first non-empty value
// decides. The result is never 0, which lets SystemMessageText use it in place of a 0 language.
WORD UserDefaultLangId() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // getenv gives null for an unset variable. Null is mapped to "" so that unset and empty both
    // yield 0 and the loop continues.
    const char* value = std::getenv(name);
    if (WORD id = LangIdOfLocale(value != nullptr ? value : ""); id != 0) return id;
  }
  // This line is reached only when all three variables are unset or empty.
  return kLangIdEnglish;
}

// Finds the row by binary search, then returns the column for the language. The result is null for
// a code without a row, and also for any language other than the three, with no fallback to
// English.
const char* SystemMessageText(DWORD code, WORD lang_id) {
  // A 0 language is resolved on every call, so a change to the locale environment takes effect on
  // the next lookup.
  if (lang_id == 0) lang_id = UserDefaultLangId();
  std::size_t low = 0;
  // The search range is half-open, [low, high). high starts one past the last row.
  std::size_t high = std::size(kMessages);
  // This is a lower-bound search. Rows before low have smaller codes, and rows from high onward
  // have codes greater than or equal to the one sought. For codes 2, 3, 5 and a search for 4: mid
  // 1 holds 3, so low becomes 2; mid 2 holds 5, so high becomes 2. The loop ends at row 2, whose
  // code 5 is not 4, and the result is null.
  while (low < high) {
    // Written this way rather than (low + high) / 2 so the sum cannot overflow. mid is always
    // below high, so kMessages[mid] is in range.
    const std::size_t mid = low + (high - low) / 2;
    if (kMessages[mid].code < code) {
      // mid's code is smaller than the one sought, so mid is excluded from the range.
      low = mid + 1;
    } else {
      // mid's code may equal the one sought, so mid stays inside the range as a candidate.
      high = mid;
    }
  }
  // low equals the table size when every stored code is smaller, for example a search for
  // 0xFFFFFFFF, so that test must come before indexing. Otherwise low is the first row whose code
  // is not smaller, which is a different code when the one sought has no row.
  if (low == std::size(kMessages) || kMessages[low].code != code) return nullptr;
  const SystemMessage& m = kMessages[low];
  switch (lang_id) {
    case kLangIdCzech:
      return m.czech;
    case kLangIdSlovak:
      return m.slovak;
    case kLangIdEnglish:
      return m.english;
    default:
      // Any other identifier, such as German 0x407, gives null, as the tests expect.
      return nullptr;
  }
}

// Always uses English, whatever the locale, and adds the number after the text. For example,
// ERROR_DISK_FULL (112) gives "There is not enough space on the disk. (error 112)".
std::string SystemErrorLine(DWORD code) {
  // 16 bytes hold the longest output: "0x" plus eight hex digits plus the terminator is 11 bytes,
  // and a decimal code below 2^31 has at most 10 digits.
  char number[16];
  // Codes with the high bit set are printed as "0x" plus eight uppercase hex digits, for example
  // 0x80090010. All other codes are printed in decimal, for example 112. The cast to unsigned
  // matches %u and %X.
  std::snprintf(number, sizeof number, (code & 0x80000000u) != 0 ? "0x%08X" : "%u",
                static_cast<unsigned>(code));
  const char* text = SystemMessageText(code, kLangIdEnglish);
  // A code without a row gets "Unknown error " plus the number and a full stop, so 99999 becomes
  // "Unknown error 99999. (error 99999)", with the number appearing twice.
  const std::string said = text != nullptr ? text : "Unknown error " + std::string(number) + ".";
  // The suffix follows the text's final full stop after a single space.
  return said + " (error " + number + ")";
}

}  // namespace platform
