// The configuration properties of the engine: checks, clamps and defaults of every put, the
// number and text forms of every get, and the hash lookups the module uses throughout.
#include <algorithm>
#include <new>
#include <stdexcept>

#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/text/code_page.h"

namespace {

using vardec::NamedValue;

// AnsiName: a name put's text as the name tables hold it, cut at the first NUL as a C string
// would be. The tables are ASCII, so a character outside ASCII can only make the name not match;
// it is kept as a byte no name contains. False when no memory for the converted text can be had.
bool AnsiName(std::u16string_view text, std::string* out) {
  // reserve is the only allocation. The loop below adds at most text.size() characters, so
  // push_back never needs to grow the string. Example: u"SHA1\0x" gives "SHA1".
  try {
    out->clear();
    out->reserve(text.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (char16_t ch : text) {
    if (ch == 0) break;
    out->push_back(ch < 0x80 ? static_cast<char>(ch) : '\x7F');
  }
  return true;
}

// Folds only ASCII letters ('A' + 32 is 'a'), which is enough for the ASCII tables. Lengths are
// compared first.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// NameMatch: the number of the first row (in table order) whose name equals `name` without
// regard to case; -1 when none does. An empty text matches nothing.
int NameMatch(std::span<const NamedValue> table, std::string_view name, int skip_number = -1) {
  // `skip_number` hides one row from the match. With the default -1, no row is hidden unless a row
  // is numbered -1.
  if (name.empty()) return -1;
  for (const auto& row : table) {
    if (row.number != skip_number && EqualsNoCase(row.name, name)) return row.number;
  }
  return -1;
}

// Each char becomes one UTF-16 unit, which is exact for the ASCII text of the tables.
std::u16string Wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Values below `floor` become `replacement`: AtLeast(-3, 0, 1) is 1, AtLeast(0, 1, 1) is 1, and
// AtLeast(5, 0, 1) is 5.
LONG AtLeast(LONG v, LONG floor, LONG replacement) { return v < floor ? replacement : v; }

}  // namespace

// ---- Hash number helpers shared by the module.

LONG SetHashNumber(LONG number, SHORT* field) {
  // The field is left unchanged on failure. The cast to SHORT happens only after the number is
  // found in the table.
  if (vardec::FindHashByNumber(number) == nullptr) return kMsgUnsupportedAlgorithm;
  *field = static_cast<SHORT>(number);
  return 0;
}

LONG SetHashNumberFromName(std::optional<std::u16string_view> text, SHORT* field) {
  // An absent text selects the default hash rather than failing.
  if (!text) {
    *field = vardec::kDefaultHashNumber;
    return 0;
  }
  std::string name;
  if (!AnsiName(*text, &name)) return kMsgOutOfMemory;
  // The first row in table order whose name matches wins. Unlike NameMatch, an empty name is not
  // rejected before the loop.
  for (const auto& h : vardec::HashAlgorithms()) {
    if (EqualsNoCase(h.name, name)) {
      *field = h.number;
      return 0;
    }
  }
  return kMsgUnsupportedAlgorithm;
}

// The pointer refers to the table's own text, so no copy is made and nothing needs freeing.
LONG HashOidFromNumber(LONG number, const char** oid) {
  const auto* h = vardec::FindHashByNumber(number);
  if (h == nullptr) return kMsgUnsupportedAlgorithm;
  *oid = h->oid.data();  // the table's literals are NUL-terminated
  return 0;
}

// ---- Hash lookups of the engine.

LONG CCryptoContext::AlgIdFromHashNumber(LONG number, DWORD* alg_id) const {
  const auto* h = vardec::FindHashByNumber(number);
  // A row whose alg_id is 0 has no platform identifier and is refused like an unknown number;
  // SHA-224 fails this way in the tests.
  if (h == nullptr || h->alg_id == 0) return kMsgUnsupportedAlgorithm;
  *alg_id = h->alg_id;
  return 0;
}

LONG CCryptoContext::AlgIdFromHashOid(const char* oid, DWORD* alg_id) const {
  // Here a null OID counts as unsupported, not as an internal error as in HashNumberFromOid.
  const auto* h = oid == nullptr ? nullptr : vardec::FindHashByOid(oid);
  if (h == nullptr || h->alg_id == 0) return kMsgUnsupportedAlgorithm;
  *alg_id = h->alg_id;
  return 0;
}

LONG CCryptoContext::HashNumberFromOid(const char* oid, SHORT* number) const {
  // Either null pointer is an internal error, and nothing is written.
  if (oid == nullptr || number == nullptr) return kMsgInternalError;
  const auto* h = vardec::FindHashByOid(oid);
  *number = h == nullptr ? 0 : h->number;
  return h == nullptr ? kMsgUnsupportedAlgorithm : 0;
}

LONG CCryptoContext::HashOidBstrFromNumber(LONG number, std::u16string* out) const {
  const auto* h = vardec::FindHashByNumber(number);
  if (h == nullptr) return kMsgUnsupportedAlgorithm;
  *out = Wide(h->oid);
  return 0;
}

LONG CCryptoContext::HashNameFromNumber(LONG number, std::u16string* out) const {
  const auto* h = vardec::FindHashByNumber(number);
  if (h == nullptr) return kMsgUnsupportedAlgorithm;
  *out = Wide(h->name);
  return 0;
}

// A null OID is an internal error; any other OID gives success.
LONG CCryptoContext::HashNameFromOid(const char* oid, std::u16string* out) const {
  if (oid == nullptr) return kMsgInternalError;
  const auto* h = vardec::FindHashByOid(oid);
  // An OID without a name is its own name.
  *out = h == nullptr ? platform::text::Utf8ToUtf16(oid) : Wide(h->name);
  return 0;
}

LONG CCryptoContext::HashLengthFromOid(const char* oid, DWORD* length) const {
  // The length comes from the table's digest_bytes. A null or unknown OID gives unsupported and
  // leaves `length` untouched.
  const auto* h = oid == nullptr ? nullptr : vardec::FindHashByOid(oid);
  if (h == nullptr) return kMsgUnsupportedAlgorithm;
  *length = static_cast<DWORD>(h->digest_bytes);
  return 0;
}

// ---- Shared forms of the properties.

LONG CCryptoContext::PutHashNumber(SHORT v, SHORT* field) { return Record(SetHashNumber(v, field)); }

LONG CCryptoContext::PutHashName(std::optional<std::u16string_view> v, SHORT* field) {
  return Record(SetHashNumberFromName(v, field));
}

// An unknown stored number gives unsupported and leaves `out` untouched.
LONG CCryptoContext::GetHashName(SHORT number, std::u16string* out) {
  const auto* h = vardec::FindHashByNumber(number);
  if (h == nullptr) return Record(kMsgUnsupportedAlgorithm);
  *out = Wide(h->name);
  return Record(0);
}

// Each getter clears lastError, casts the expression to the property's type and never fails. The
// counts cast a vector size to LONG.
#define VARDEC_NUMBER_GET(Property, Type, expr) \
  LONG CCryptoContext::Get##Property(Type* v) { \
    lastError.Clear();                          \
    *v = static_cast<Type>(expr);               \
    return 0;                                   \
  }

VARDEC_NUMBER_GET(CfgSign, LONG, CfgSign)
VARDEC_NUMBER_GET(CfgSignatureHashAlgorithmNumber, SHORT, CfgSignatureHashAlgorithmNumber)
VARDEC_NUMBER_GET(CfgSigningCertificateHashAlgorithmNumber, SHORT,
                  CfgSigningCertificateHashAlgorithmNumber)
VARDEC_NUMBER_GET(CfgContentEncryptionAlgorithmNumber, SHORT, CfgContentEncryptionAlgorithmNumber)
VARDEC_NUMBER_GET(CfgRc2KeyBitLen, SHORT, CfgRc2KeyBitLen)
VARDEC_NUMBER_GET(CfgTimeStamp, LONG, CfgTimeStamp)
VARDEC_NUMBER_GET(CfgTimeStampHashAlgorithmNumber, SHORT, CfgTimeStampHashAlgorithmNumber)
VARDEC_NUMBER_GET(CfgLastTimeStampNumber, SHORT, CfgLastTimeStampNumber)
VARDEC_NUMBER_GET(CfgVerify, LONG, CfgVerify)
VARDEC_NUMBER_GET(CfgVerifyTimeStamp, LONG, CfgVerifyTimeStamp)
VARDEC_NUMBER_GET(CfgCertSenderSignatureNumber, LONG, signatureSlots.size())
VARDEC_NUMBER_GET(CfgCertSenderSignatureIdx, LONG, currentSlot)
VARDEC_NUMBER_GET(CfgCertReceiverKeyExchangeNumber, LONG, receiverCerts.size())
VARDEC_NUMBER_GET(CfgCertReceiverKeyExchangeIdx, LONG, currentReceiver)
VARDEC_NUMBER_GET(CfgLanguageNumber, SHORT, CfgLanguageNumber)
VARDEC_NUMBER_GET(CfgFileHeader, SHORT, CfgFileHeader)
VARDEC_NUMBER_GET(CfgFileSeparator, SHORT, CfgFileSeparator)
VARDEC_NUMBER_GET(CfgToFile, SHORT, CfgToFile)
VARDEC_NUMBER_GET(CfgWarningDlg, LONG, CfgWarningDlg)
VARDEC_NUMBER_GET(CfgShowCert, LONG, CfgShowCert)
VARDEC_NUMBER_GET(CfgCodePageNumber, SHORT, CfgCodePageNumber)

#undef VARDEC_NUMBER_GET

// ---- Signature options and algorithms.

LONG CCryptoContext::SetCfgSign(LONG v) {
  // Negative values become 0; other values are kept.
  CfgSign = AtLeast(v, 0, 0);
  return Record(0);
}

LONG CCryptoContext::SetCfgSignatureHashAlgorithmNumber(SHORT v) {
  return PutHashNumber(v, &CfgSignatureHashAlgorithmNumber);
}
LONG CCryptoContext::GetCfgSignatureHashAlgorithmStr(std::u16string* v) {
  return GetHashName(CfgSignatureHashAlgorithmNumber, v);
}
LONG CCryptoContext::SetCfgSignatureHashAlgorithmStr(std::optional<std::u16string_view> v) {
  return PutHashName(v, &CfgSignatureHashAlgorithmNumber);
}

LONG CCryptoContext::SetCfgSigningCertificateHashAlgorithmNumber(SHORT v) {
  return PutHashNumber(v, &CfgSigningCertificateHashAlgorithmNumber);
}
LONG CCryptoContext::GetCfgSigningCertificateHashAlgorithmStr(std::u16string* v) {
  return GetHashName(CfgSigningCertificateHashAlgorithmNumber, v);
}
LONG CCryptoContext::SetCfgSigningCertificateHashAlgorithmStr(
    std::optional<std::u16string_view> v) {
  return PutHashName(v, &CfgSigningCertificateHashAlgorithmNumber);
}

LONG CCryptoContext::SetCfgContentEncryptionAlgorithmNumber(SHORT v) {
  // An unknown number is refused and the stored number stays as it was.
  if (vardec::FindNamed(vardec::ContentEncryptionAlgorithms(), v) == nullptr)
    return Record(kMsgUnsupportedAlgorithm);
  CfgContentEncryptionAlgorithmNumber = v;
  return Record(0);
}
LONG CCryptoContext::GetCfgContentEncryptionAlgorithmStr(std::u16string* v) {
  const auto* row = vardec::FindNamed(vardec::ContentEncryptionAlgorithms(),
                                      CfgContentEncryptionAlgorithmNumber);
  // A stored number with no row is an internal error here, not an unsupported algorithm.
  if (row == nullptr) return Record(kMsgInternalError);
  *v = Wide(row->name);
  return Record(0);
}
LONG CCryptoContext::SetCfgContentEncryptionAlgorithmStr(std::optional<std::u16string_view> v) {
  // An absent text restores the default content encryption algorithm.
  if (!v) {
    CfgContentEncryptionAlgorithmNumber = vardec::kDefaultContentEncryptionNumber;
    return Record(0);
  }
  std::string name;
  if (!AnsiName(*v, &name)) return Record(kMsgOutOfMemory);
  const int n = NameMatch(vardec::ContentEncryptionAlgorithms(), name);
  // No match leaves the stored number unchanged.
  if (n < 0) return Record(kMsgUnsupportedAlgorithm);
  CfgContentEncryptionAlgorithmNumber = static_cast<SHORT>(n);
  return Record(0);
}

LONG CCryptoContext::SetCfgRc2KeyBitLen(SHORT v) {
  // Any value is stored as given, with no range check.
  CfgRc2KeyBitLen = v;
  return Record(0);
}

// ---- Time stamps.

LONG CCryptoContext::SetCfgTimeStamp(LONG v) {
  // Negative values become 0.
  CfgTimeStamp = AtLeast(v, 0, 0);
  return Record(0);
}
LONG CCryptoContext::SetCfgTimeStampHashAlgorithmNumber(SHORT v) {
  return PutHashNumber(v, &CfgTimeStampHashAlgorithmNumber);
}
LONG CCryptoContext::GetCfgTimeStampHashAlgorithmStr(std::u16string* v) {
  return GetHashName(CfgTimeStampHashAlgorithmNumber, v);
}
LONG CCryptoContext::SetCfgTimeStampHashAlgorithmStr(std::optional<std::u16string_view> v) {
  return PutHashName(v, &CfgTimeStampHashAlgorithmNumber);
}
LONG CCryptoContext::SetCfgLastTimeStampNumber(SHORT v) {
  // Only 1 is kept; every other value, such as 2 or -1, becomes 0.
  CfgLastTimeStampNumber = v == 1 ? 1 : 0;
  return Record(0);
}

// ---- Verification.

LONG CCryptoContext::SetCfgVerify(LONG v) {
  // Negative values become 1 here, where SetCfgSign turns them into 0.
  CfgVerify = AtLeast(v, 0, 1);
  return Record(0);
}
LONG CCryptoContext::SetCfgVerifyTimeStamp(LONG v) {
  CfgVerifyTimeStamp = AtLeast(v, 0, 1);
  return Record(0);
}

// ---- Counts and indexes of certificates and archive time stamps.

LONG CCryptoContext::SetCfgCertSenderSignatureNumber(LONG v) {
  // Counts below 1 become 1. The slot vector is resized to exactly that count, growing or
  // shrinking.
  const std::size_t n = static_cast<std::size_t>(AtLeast(v, 1, 1));
  if (n != signatureSlots.size()) {
    try {
      signatureSlots.resize(n);
    } catch (const std::bad_alloc&) {
      return Record(kMsgOutOfMemory);
    } catch (const std::length_error&) {
      return Record(kMsgOutOfMemory);
    }
  }
  // An index that no longer fits moves to 0. With three slots and index 2, setting the count to 2
  // makes the index 0.
  if (static_cast<LONG>(n) <= currentSlot) currentSlot = 0;
  return Record(0);
}

LONG CCryptoContext::SetCfgCertSenderSignatureIdx(LONG v) {
  // The index must lie in [0, size). The stored index is unchanged on failure.
  if (v < 0 || static_cast<std::size_t>(v) >= signatureSlots.size())
    return Record(kMsgSenderSignatureIndexOutOfRange);
  currentSlot = v;
  return Record(0);
}

LONG CCryptoContext::SetCfgCertReceiverKeyExchangeNumber(LONG v) {
  const std::size_t n = static_cast<std::size_t>(AtLeast(v, 1, 1));
  if (n > receiverCerts.size()) {
    try {
      receiverCerts.resize(n);
    } catch (const std::bad_alloc&) {
      return Record(kMsgOutOfMemory);
    } catch (const std::length_error&) {
      return Record(kMsgOutOfMemory);
    }
  } else if (n < receiverCerts.size()) {
    // ReleaseLastCerts runs with the new count while the entries past it still exist, and only
    // after that does resize drop them.
    ReleaseLastCerts(kRoleReceiverKeyExchange, static_cast<LONG>(n), -1, false);
    receiverCerts.resize(n);
  }
  // As with the slots, an index that no longer fits falls back to 0.
  if (static_cast<LONG>(n) <= currentReceiver) currentReceiver = 0;
  return Record(0);
}

LONG CCryptoContext::SetCfgCertReceiverKeyExchangeIdx(LONG v) {
  if (v < 0 || static_cast<std::size_t>(v) >= receiverCerts.size())
    return Record(kMsgReceiverKeyExchangeIndexOutOfRange);
  currentReceiver = v;
  return Record(0);
}

TimeStampObject* CCryptoContext::CurrentTimeStampObject() {
  CSignatureSlot& slot = CurrentSlot();
  // Outside archival mode the slot's signature time stamp is used. In archival mode the slot's
  // current archival index picks the object.
  if (CfgLastTimeStampNumber != vdLastTimeStampArchival) return slot.signatureTimeStamp.get();
  const auto i = static_cast<std::size_t>(slot.currentArchival);
  // An index past the end, including index 0 when there are no archival stamps, gives null.
  return i < slot.archivalTimeStamps.size() ? slot.archivalTimeStamps[i].get() : nullptr;
}

// Unlike the macro getters, this getter and the next do not clear lastError.
LONG CCryptoContext::GetCfgVerifyTimeStampArchivalNumber(LONG* v) {
  *v = static_cast<LONG>(CurrentSlot().archivalTimeStamps.size());
  return 0;
}

LONG CCryptoContext::GetCfgVerifyTimeStampArchivalIdx(LONG* v) {
  *v = CurrentSlot().currentArchival;
  return 0;
}

LONG CCryptoContext::SetCfgVerifyTimeStampArchivalIdx(LONG v) {
  CSignatureSlot& slot = CurrentSlot();
  const std::size_t count = slot.archivalTimeStamps.size();
  // Index 0 is accepted when there are no archival stamps, so a reset to 0 always works.
  // CurrentTimeStampObject then returns null.
  const bool valid = v >= 0 && (static_cast<std::size_t>(v) < count || (count == 0 && v == 0));
  if (!valid) return Record(kMsgArchiveTimeStampIndexOutOfRange);
  slot.currentArchival = v;
  return Record(0);
}

// ---- Language.

LONG CCryptoContext::SetCfgLanguageNumber(SHORT v) {
  // Only 1 and 2 are kept; anything else becomes the default language.
  CfgLanguageNumber = (v == 1 || v == 2) ? v : vardec::kDefaultLanguageNumber;
  return Record(0);
}
LONG CCryptoContext::GetCfgLanguageStr(std::u16string* v) {
  const auto* row = vardec::FindNamed(vardec::Languages(), CfgLanguageNumber);
  if (row == nullptr) return Record(kMsgInternalError);
  *v = Wide(row->name);
  return Record(0);
}
LONG CCryptoContext::SetCfgLanguageStr(std::optional<std::u16string_view> v) {
  std::string name;
  // Memory can only run out when a text is given. An absent text goes straight to the default.
  if (v && !AnsiName(*v, &name)) return Record(kMsgOutOfMemory);
  const int n = v ? NameMatch(vardec::Languages(), name) : -1;
  // Only a row number above 0 is accepted, so no match, or a row numbered 0, gives the default
  // language.
  CfgLanguageNumber = n > 0 ? static_cast<SHORT>(n) : vardec::kDefaultLanguageNumber;
  return Record(0);
}

// ---- Files and dialogs.

LONG CCryptoContext::SetCfgFileHeader(SHORT v) {
  // Any nonzero value is stored as 1.
  CfgFileHeader = v != 0 ? 1 : 0;
  return Record(0);
}
LONG CCryptoContext::SetCfgFileSeparator(SHORT v) {
  // Negative values become 0 here and in SetCfgToFile.
  CfgFileSeparator = v < 0 ? 0 : v;
  return Record(0);
}
LONG CCryptoContext::SetCfgToFile(SHORT v) {
  CfgToFile = v < 0 ? 0 : v;
  return Record(0);
}
LONG CCryptoContext::SetCfgWarningDlg(LONG v) {
  // Negative values become 1; SetCfgShowCert below turns them into 0.
  CfgWarningDlg = AtLeast(v, 0, 1);
  return Record(0);
}
LONG CCryptoContext::SetCfgShowCert(LONG v) {
  CfgShowCert = AtLeast(v, 0, 0);
  return Record(0);
}

// ---- Code page.

LONG CCryptoContext::SetCfgCodePageNumber(SHORT v) {
  // Only 0 through 9 are kept; other numbers become the default code page.
  CfgCodePageNumber = (v >= 0 && v <= 9) ? v : vardec::kDefaultCodePageNumber;
  return Record(0);
}
LONG CCryptoContext::GetCfgCodePageStr(std::u16string* v) {
  // A stored number with no row is an internal error.
  const auto* row = vardec::FindNamed(vardec::CodePages(), CfgCodePageNumber);
  if (row == nullptr) return Record(kMsgInternalError);
  *v = Wide(row->name);
  return Record(0);
}
LONG CCryptoContext::SetCfgCodePageStr(std::optional<std::u16string_view> v) {
  // "ANSI" is the fallback, not a name to compare: it falls to the default like any other text.
  std::string name;
  if (v && !AnsiName(*v, &name)) return Record(kMsgOutOfMemory);
  const int n = v ? NameMatch(vardec::CodePages(), name, vardec::kDefaultCodePageNumber) : -1;
  // Unlike the language, row 0 can be chosen by name here. An absent text, or no match, gives the
  // default code page.
  CfgCodePageNumber = n >= 0 ? n : vardec::kDefaultCodePageNumber;
  return Record(0);
}
