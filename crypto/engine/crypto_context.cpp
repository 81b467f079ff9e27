// Building and destroying the engine, its release members and the members that report fixed
// facts.
#include "crypto/engine/crypto_context.h"

#include <cstdio>

#include "crypto/engine/cert_cache.h"
#include "crypto/engine/key_cache.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/text_format.h"
#include "platform/com/guid.h"
#include "platform/com/runtime.h"
#include "platform/crypt/library_context.h"
#include "platform/sys/file_time.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/text/code_page.h"

namespace {

// Reported by VersionMajor and VersionMinor and formatted into the About text.
constexpr SHORT kVersionMajor = 5;
constexpr SHORT kVersionMinor = 2;

}  // namespace

// Returns the slot to its empty state. The validation store object is kept but emptied of every
// certificate and CRL, and the archival index goes back to 0.
void CSignatureSlot::Release() {
  hashAlgorithm = 0;
  signingCert.reset();
  if (validationStore) {
    // Emptying leaves the thread's last error as it was.
    const DWORD saved = GetLastError();
    for (const auto& cert : validationStore->Certificates()) {
      validationStore->DeleteCertificate(*cert);
    }
    for (const auto& crl : validationStore->Crls()) validationStore->DeleteCrl(*crl);
    SetLastError(saved);
  }
  authAttributes.reset();
  signatureTimeStamp.reset();
  archivalTimeStamps.clear();
  currentArchival = 0;
  signatureError.reset();
}

// The caches are created before the body runs, and About is called before the log opens so the log
// can start with its text.
CCryptoContext::CCryptoContext()
    : keyCache(std::make_unique<vardec::KeyCache>()),
      certCache(std::make_unique<vardec::CertCache>()) {
  lastError.Clear();
  // The opening block carries the About text while the language is still Czech.
  std::u16string about;
  About(&about);
  // About ends with Record(0), so the record is cleared again and a new engine starts with it
  // clear.
  lastError.Clear();
  log.Open(about);
  verifyProv = vardec::AcquireVerifyProvider();
  // These -1 values are the same no-message markers that FreeLastMessage restores.
  bundleHeaderEnd = -1;
  lastMessageIsText = -1;
  // One empty signature slot and one empty receiver entry, both at index 0, give the default count
  // of 1 and index of 0.
  signatureSlots.emplace_back();
  receiverCerts.emplace_back();
  currentSlot = 0;
  currentReceiver = 0;
  // The validation and operation times both start at the construction instant.
  GetSystemTimeAsFileTime(&validationTime);
  operationTime = validationTime;
}

CCryptoContext::~CCryptoContext() {
  // Keys, certificates and stores were parsed in the library context: they go before it.
  keyCache.reset();
  // Releases every role over each whole vector (first 0, end -1) without shrinking it.
  ReleaseLastCerts(kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange, 0,
                   -1, false);
  // keyCache is already null here, which is why CloseStores checks the caches before clearing
  // them.
  CloseStores(kCloseMyStore | kCloseAddressBookStore | kCloseMemoryStore);
  FreeLastMessage();
  responder.reset();
  verifyProv.reset();
  // The log is closed last so that it stays open during the releases above.
  log.Close();
}

// Returns null when no verify provider was acquired.
OSSL_LIB_CTX* CCryptoContext::LibraryContextWithLegacy() const {
  if (!verifyProv) return nullptr;
  // Without it only the legacy algorithms are missing: the call goes on and names them unknown.
  platform::crypt::LoadLegacyAlgorithms(verifyProv->libctx());
  return verifyProv->libctx();
}

// Each language has its own message block: the format is taken from kMsgVersionFormat plus
// kLanguageBlock times the language number, so language 2 reads the third block.
LONG CCryptoContext::About(std::u16string* out) {
  std::u16string format;
  LoadLangString(kMsgVersionFormat + vardec::kLanguageBlock * CfgLanguageNumber, &format);
  *out = vardec::FormatText(format, static_cast<int>(kVersionMajor),
                            static_cast<int>(kVersionMinor), "");
  return Record(0);
}

// vdRegLower selects lower-case hex and any other form selects upper case. The 36 characters plus
// NUL fit the 40-byte buffer.
LONG CCryptoContext::CreateGuid(LONG form, std::u16string* out) {
  GUID g{};
  if (FAILED(CoCreateGuid(&g))) return Record(kMsgGuidCreationFailed);
  const char* format = form == vdRegLower
                           ? "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x"
                           : "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X";
  char text[40];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(g.Data1),
                static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0],
                g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  *out = platform::text::Utf8ToUtf16(text);
  return Record(0);
}

LONG CCryptoContext::VersionMajor(SHORT* out) {
  *out = kVersionMajor;
  return Record(0);
}

LONG CCryptoContext::VersionMinor(SHORT* out) {
  *out = kVersionMinor;
  return Record(0);
}

LONG CCryptoContext::SystemAnsiCodePageId(LONG* out) {
  *out = static_cast<LONG>(GetACP());
  return Record(0);
}

LONG CCryptoContext::SystemOemCodePageId(LONG* out) {
  *out = static_cast<LONG>(GetOEMCP());
  return Record(0);
}

// Releases all three roles in every slot and also empties both caches. It returns 0 without
// calling Record.
LONG CCryptoContext::ReleaseAllLastCerts() {
  lastError.Clear();
  ReleaseLastCerts(kRoleSenderSignature | kRoleSenderKeyExchange | kRoleReceiverKeyExchange, 0,
                   -1, false);
  keyCache->Clear();
  certCache->Clear();
  return 0;
}

// roles is a bitmask. Sender signature releases only the current slot and receiver key exchange
// only the current receiver, while sender key exchange has a single certificate.
LONG CCryptoContext::ReleaseLastCert(LONG roles) {
  lastError.Clear();
  const DWORD mask = static_cast<DWORD>(roles);
  if (mask & kRoleSenderSignature) {
    ReleaseLastCerts(kRoleSenderSignature, currentSlot, currentSlot + 1, false);
  }
  if (mask & kRoleSenderKeyExchange) ReleaseLastCerts(kRoleSenderKeyExchange, 0, -1, false);
  if (mask & kRoleReceiverKeyExchange) {
    ReleaseLastCerts(kRoleReceiverKeyExchange, currentReceiver, currentReceiver + 1, false);
  }
  return 0;
}

LONG CCryptoContext::ReleaseLastMessage() {
  lastError.Clear();
  FreeLastMessage();
  return 0;
}

// Restores the no-message state that the constructor sets up.
void CCryptoContext::FreeLastMessage() {
  lastMessage.reset();
  lastMessageLength = 0;
  bundleHeaderEnd = -1;
  lastMessageIsText = -1;
}

// first and end form a half-open range. A negative first means 0 and a negative end means the
// size; for example, size 3 with 1 and 5 gives 1..3. shrink ignores the range, releases every
// entry, then cuts the vector to one entry and resets its index.
void CCryptoContext::ReleaseLastCerts(DWORD roles, LONG first, LONG end, bool shrink) {
  // Clamp the range to the vector so a stale index never reaches past it.
  auto range = [&](std::size_t size, std::size_t* lo, std::size_t* hi) {
    *lo = shrink || first < 0 ? 0 : static_cast<std::size_t>(first);
    *hi = shrink || end < 0 ? size : std::min(size, static_cast<std::size_t>(end));
  };
  std::size_t lo = 0;
  std::size_t hi = 0;
  if (roles & kRoleSenderSignature) {
    range(signatureSlots.size(), &lo, &hi);
    for (std::size_t i = lo; i < hi; ++i) signatureSlots[i].Release();
    if (shrink && signatureSlots.size() != 1) {
      signatureSlots.resize(1);
      currentSlot = 0;
    }
  }
  if (roles & kRoleSenderKeyExchange) senderKeyExchangeCert.reset();
  if (roles & kRoleReceiverKeyExchange) {
    range(receiverCerts.size(), &lo, &hi);
    for (std::size_t i = lo; i < hi; ++i) receiverCerts[i].reset();
    if (shrink && receiverCerts.size() != 1) {
      receiverCerts.resize(1);
      receiverCerts[0].reset();
      currentReceiver = 0;
    }
  }
}

// Closing the my store also clears the key cache, and closing either the my or the address book
// store clears the certificate cache. The null checks matter because the destructor resets
// keyCache first.
void CCryptoContext::CloseStores(DWORD mask) {
  if (mask & kCloseMyStore) {
    myStore.reset();
    if (keyCache) keyCache->Clear();
  }
  if (mask & kCloseAddressBookStore) addressBookStore.reset();
  if ((mask & (kCloseMyStore | kCloseAddressBookStore)) && certCache) certCache->Clear();
  if (mask & kCloseMemoryStore) memoryStore.reset();
}

// Converts UTC to local time and writes it as year-month-day hour:minute:second. If either
// conversion fails, it returns false and leaves out unchanged.
bool CCryptoContext::FormatFileTimeLocal(const FILETIME& utc, std::string* out) {
  FILETIME local;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st)) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond);
  *out = text;
  return true;
}

namespace vardec {

// A function-local static built on first call, so every caller shares this one engine until the
// program exits.
CCryptoContext& Engine() {
  static CCryptoContext engine;
  return engine;
}

}  // namespace vardec
