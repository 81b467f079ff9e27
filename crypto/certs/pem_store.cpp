// PEM and Base64 text into stores and back, and the engine's CertStorePem and CrlStorePem.
#include "crypto/certs/pem_store.h"

#include <cstring>
#include <new>
#include <string_view>

#include "crypto/certs/cert_codec.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"

namespace {

using platform::crypt::AddDisposition;

// The armour lines of each kind; data, in one place.
struct Armour {
  std::string_view begin;
  std::string_view end;
  LONG add_failed;
};
constexpr Armour kCertArmour = {"-----BEGIN CERTIFICATE-----", "-----END CERTIFICATE-----",
                                kMsgCertNotAddedToStore};
constexpr Armour kCrlArmour = {"-----BEGIN X509 CRL-----", "-----END X509 CRL-----",
                               kMsgCrlNotAddedToStore};

// Decodes one block and adds it with the add-newer rule. Decode errors come back unchanged, so a
// text that does not decode returns 3 even when there is no store. A block that decodes but cannot
// be added gives the kind's add-failed number: 4004 for a certificate, 4005 for a CRL.
LONG AddBlock(const char* block, std::int64_t length, const CertStoreRef& store, bool crl) {
  // A negative length means the block runs up to its terminating zero, as in
  // AddBase64CertToStore(text, -1, store).
  const std::size_t n = length < 0 ? std::strlen(block) : static_cast<std::size_t>(length);
  std::vector<BYTE> der;
  const LONG decoded = vardec::certs::DecodeCertBase64(std::string_view(block, n), &der);
  if (decoded != 0) return decoded;
  const LONG failed = crl ? kCrlArmour.add_failed : kCertArmour.add_failed;
  // Without a store the add-failed number is returned only after decoding has succeeded.
  if (!store) return failed;
  const bool added = crl ? store->AddCrl(der, AddDisposition::kNewer)
                         : store->AddCertificate(der, AddDisposition::kNewer);
  // When the add fails and the last error is CRYPT_E_EXISTS, an equal entry is already present and
  // the add counts as done. This is why the same certificate put twice leaves one entry and
  // returns 0.
  if (!added && GetLastError() != static_cast<DWORD>(CRYPT_E_EXISTS)) return failed;
  return 0;
}

// AddPem: the block walk of AddPemCertsToStore / AddPemCrlsToStore over `length` characters
// (the terminating zero counted, as the callers pass it).
LONG AddPem(const char* text, DWORD length, const CertStoreRef& store, const Armour& armour,
            bool crl) {
  // A trailing zero is left out of the view, but `length` still counts it for the end check
  // further down.
  const std::string_view all(text, length > 0 && text[length - 1] == '\0' ? length - 1 : length);
  std::size_t begin = all.find(armour.begin);
  // Text with no begin line is decoded whole as one block.
  if (begin == std::string_view::npos) return AddBlock(all.data(), all.size(), store, crl);
  for (;;) {
    const std::size_t end = all.find(armour.end, begin);
    if (end == std::string_view::npos) {
      // A begin line with no matching end line: everything from the begin line to the end of the
      // text is one block.
      return AddBlock(all.data() + begin, all.size() - begin, store, crl);
    }
    // The block starts at its begin line and stops just before the end line. The first block that
    // fails stops the walk, and blocks already added stay in the store.
    const LONG result = AddBlock(all.data() + begin, end - begin, store, crl);
    if (result != 0) return result;
    // The end line and one character more reach the end of the text: done.
    if (end + armour.end.size() + 1 >= length) return 0;
    // The search resumes after the end line, so any text between blocks is skipped.
    begin = all.find(armour.begin, end + armour.end.size());
    if (begin == std::string_view::npos) return 0;
  }
}

// All DER images are collected before any encoding. `*text` is assigned only at the end, so an
// encoder error or a failed allocation leaves it untouched.
LONG StorePem(const CertStoreRef& store, std::string* text, bool crl) {
  const Armour& armour = crl ? kCrlArmour : kCertArmour;
  std::string out;
  std::vector<std::vector<BYTE>> ders;
  if (crl) {
    for (const auto& c : store->Crls()) ders.push_back(c->der());
  } else {
    for (const auto& c : store->Certificates()) ders.push_back(c->der());
  }
  try {
    for (const auto& der : ders) {
      std::string body;
      const LONG result = vardec::certs::EncodeCertBase64(der, &body);
      if (result != 0) return result;
      // The encoder's body is appended without an added line end, so the end line follows the
      // body's own line ends directly.
      out.append(armour.begin).append("\r\n").append(body).append(armour.end).append("\r\n");
    }
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  *text = std::move(out);
  return 0;
}

}  // namespace

LONG AddBase64CertToStore(const char* block, std::int64_t length, const CertStoreRef& store) {
  return AddBlock(block, length, store, false);
}

LONG AddBase64CrlToStore(const char* block, std::int64_t length, const CertStoreRef& store) {
  return AddBlock(block, length, store, true);
}

bool EmptyCertStore(const CertStoreRef& store) {
  if (!store) return false;
  const DWORD saved = GetLastError();
  bool all = true;
  // The delete is evaluated before `&& all`, so every entry is tried even after one delete has
  // failed.
  for (const auto& c : store->Certificates()) all = store->DeleteCertificate(*c) && all;
  // The saved error is restored only when every delete succeeded; otherwise the error of a failed
  // delete remains. The result is true whenever there is a store.
  if (all) SetLastError(saved);
  return true;
}

bool EmptyCrlStore(const CertStoreRef& store) {
  if (!store) return false;
  const DWORD saved = GetLastError();
  bool all = true;
  for (const auto& c : store->Crls()) all = store->DeleteCrl(*c) && all;
  if (all) SetLastError(saved);
  return true;
}

LONG StoreCertsPem(const CertStoreRef& store, std::string* text) {
  return StorePem(store, text, false);
}

LONG StoreCrlsPem(const CertStoreRef& store, std::string* text) {
  return StorePem(store, text, true);
}

namespace vardec::certs {

LONG AddPemCertsToStore(const char* text, DWORD length, const CertStoreRef& store) {
  return AddPem(text, length, store, kCertArmour, false);
}

LONG AddPemCrlsToStore(const char* text, DWORD length, const CertStoreRef& store) {
  return AddPem(text, length, store, kCrlArmour, true);
}

namespace {

// PutPem: the put of CertStorePem (crl false) or CrlStorePem on `engine`.
LONG PutPem(CCryptoContext& engine, std::u16string_view text, bool crl) {
  // The text is converted before the store is touched: a character the ANSI code page lacks
  // becomes its default character (text around the armour is not read anyway), and a text that
  // cannot be converted at all leaves the store as it was.
  std::string ansi;
  if (const LONG e = vardec::ToAnsiText(text, &ansi)) {
    engine.lastError.Set(e, 0);
    return e;
  }
  // Only entries of the kind being put are removed; the other kind stays in memoryStore.
  if (engine.memoryStore) {
    crl ? EmptyCrlStore(engine.memoryStore) : EmptyCertStore(engine.memoryStore);
  }
  // An empty text only clears that kind. When there is no memoryStore, none is created, and a
  // later get still gives nullopt.
  if (text.empty()) {
    engine.lastError.Set(0, 0);
    return 0;
  }
  // memoryStore is created on the first put that has text.
  if (!engine.memoryStore) engine.memoryStore = CertStore::OpenMemory();
  LONG result = 0;
  try {
    // The zero is appended so that `length` counts it, as AddPem's end check expects.
    ansi.push_back('\0');
    const DWORD length = static_cast<DWORD>(ansi.size());
    result = crl ? vardec::certs::AddPemCrlsToStore(ansi.data(), length, engine.memoryStore)
                 : vardec::certs::AddPemCertsToStore(ansi.data(), length, engine.memoryStore);
  } catch (const std::bad_alloc&) {
    result = kMsgOutOfMemory;
  }
  // The result is recorded even when it is 0, which clears any earlier error in the record.
  engine.lastError.Set(result, 0);
  return result;
}

LONG GetPem(CCryptoContext& engine, std::optional<std::u16string>* out, bool crl) {
  // Cleared first so that every path without text leaves nullopt.
  out->reset();
  if (!engine.memoryStore) {
    engine.lastError.Set(0, 0);
    return 0;
  }
  // The thread's last error is saved and restored around the encoding, so a get does not change
  // it.
  const DWORD saved = GetLastError();
  std::string text;
  const LONG result =
      crl ? StoreCrlsPem(engine.memoryStore, &text) : StoreCertsPem(engine.memoryStore, &text);
  // Text is handed out only on success, converted from the ANSI code page.
  if (result == 0) *out = platform::text::ToUtf16(text, CP_ACP);
  SetLastError(saved);
  engine.lastError.Set(result, 0);
  return result;
}

}  // namespace

// Each of the four properties passes its kind flag to PutPem or GetPem.
LONG SetCertStorePem(CCryptoContext& engine, std::u16string_view text) {
  return PutPem(engine, text, false);
}
LONG SetCrlStorePem(CCryptoContext& engine, std::u16string_view text) {
  return PutPem(engine, text, true);
}
LONG GetCertStorePem(CCryptoContext& engine, std::optional<std::u16string>* out) {
  return GetPem(engine, out, false);
}
LONG GetCrlStorePem(CCryptoContext& engine, std::optional<std::u16string>* out) {
  return GetPem(engine, out, true);
}

}  // namespace vardec::certs
