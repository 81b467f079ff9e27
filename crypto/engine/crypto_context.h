// CCryptoContext: the crypto module's engine, one object per process that every front door
// forwards to. It holds the configuration, the error record and results of the last operation,
// the module's OpenSSL library context, the opened stores, the diagnostic log and the
// time-stamp responder.
// CSignatureSlot: what the module knows about one sender signature.
#pragma once

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/engine/diag_log.h"
#include "crypto/engine/engine_handles.h"
#include "crypto/engine/last_error.h"
#include "crypto/engine/vd_enums.h"
#include "crypto/engine/verify_provider.h"
#include "platform/com/bstr.h"
#include "platform/win_types.h"

// Roles of certificates as the release members name them (VdCertTypeOptions bits).
inline constexpr DWORD kRoleSenderSignature = vdCertSenderSignature;
inline constexpr DWORD kRoleSenderKeyExchange = vdCertSenderKeyExchange;
inline constexpr DWORD kRoleReceiverKeyExchange = vdCertReceiverKeyExchange;

// Stores of CCryptoContext::CloseStores.
inline constexpr DWORD kCloseMyStore = 1;
inline constexpr DWORD kCloseAddressBookStore = 2;
inline constexpr DWORD kCloseMemoryStore = 4;

namespace vardec {
class KeyCache;   // the private keys kept between operations (crypto/engine/key_cache.h)
class CertCache;  // the default certificates kept between operations (crypto/engine/cert_cache.h)
}

class CSignatureSlot {
 public:
  CSignatureSlot() = default;
  CSignatureSlot(CSignatureSlot&&) noexcept = default;
  CSignatureSlot& operator=(CSignatureSlot&&) noexcept = default;
  CSignatureSlot(const CSignatureSlot&) = delete;
  CSignatureSlot& operator=(const CSignatureSlot&) = delete;
  ~CSignatureSlot() = default;

  // Release: empties the slot (hash 0, certificate freed, validation store emptied but kept,
  // attributes freed, time stamps and error record deleted).
  void Release();

  SHORT hashAlgorithm = 0;
  CertContextRef signingCert;
  CertStoreRef validationStore;
  std::optional<std::vector<AuthAttribute>> authAttributes;
  OwnedTimeStamp signatureTimeStamp;
  std::vector<OwnedTimeStamp> archivalTimeStamps;
  LONG currentArchival = 0;
  std::unique_ptr<CLastError> signatureError;
};

class CCryptoContext {
 public:
  // Builds the engine: log first, then the library context, the defaults, one empty slot
  // and receiver entry, and the validation and operation times.
  CCryptoContext();
  // Releases everything in the reverse order and writes the log's closing block.
  ~CCryptoContext();
  CCryptoContext(const CCryptoContext&) = delete;
  CCryptoContext& operator=(const CCryptoContext&) = delete;

  // LibraryContextWithLegacy: the module's OpenSSL library context (verifyProv's) with every
  // algorithm the module knows, for OpenSSL calls that pick algorithms themselves (enveloped
  // data, time-stamp tokens): the first call loads the legacy provider into it, as the name
  // says. Paths that fetch their algorithms through CCryptHash or cms::FetchDigest take
  // FetchingContext(). Null only when no context could be made.
  OSSL_LIB_CTX* LibraryContextWithLegacy() const;
  // FetchingContext: the same context as it stands, for paths whose algorithms are fetched
  // through CCryptHash or cms::FetchDigest, which load the legacy provider only when a fetch
  // asks for one of its algorithms. Null only when no context could be made.
  OSSL_LIB_CTX* FetchingContext() const { return verifyProv ? verifyProv->libctx() : nullptr; }

  // --- Fixed facts and releases. Each returns a message number (0 = success) and leaves it in
  // lastError unless said otherwise; text goes to `out` as UTF-16 (the caller's to keep).

  // About: kMsgVersionFormat of the configured language formatted with 5, 2 and "".
  LONG About(std::u16string* out);
  // CreateGuid: a new GUID as 36 hex digits and hyphens, lower case for form vdRegLower; 27
  // when none could be made (out untouched).
  LONG CreateGuid(LONG form, std::u16string* out);
  LONG VersionMajor(SHORT* out);
  LONG VersionMinor(SHORT* out);
  LONG SystemAnsiCodePageId(LONG* out);
  LONG SystemOemCodePageId(LONG* out);
  // ReleaseAllLastCerts: empties every slot, the sender key-exchange certificate and every
  // receiver entry, and forgets the kept private keys and default certificates; counts and
  // indexes stay.
  LONG ReleaseAllLastCerts();
  // ReleaseLastCert: bit 1 the current slot, bit 2 the sender key-exchange certificate, bit 4
  // the current receiver entry; other bits are ignored.
  LONG ReleaseLastCert(LONG roles);
  // ReleaseLastMessage: frees the last message.
  LONG ReleaseLastMessage();

  // --- Engine operations of the module.

  // FreeLastMessage: frees lastMessage and resets its length and cached facts.
  void FreeLastMessage();
  // ReleaseLastCerts: for `roles`, empties slots / receivers from `first` to `end` (-1: to the
  // last); with `shrink` the vectors go back to one element and the indexes to 0.
  void ReleaseLastCerts(DWORD roles, LONG first, LONG end, bool shrink);
  // CloseStores: closes and forgets each store of `mask` (kCloseMyStore, kCloseAddressBookStore,
  // kCloseMemoryStore) that is open; closing "MY" forgets the kept private keys, closing "MY" or
  // "AddressBook" the kept default certificates.
  void CloseStores(DWORD mask);
  // FormatFileTimeLocal: a UTC time as local "%d-%02d-%02d %02d:%02d:%02d"; false when it
  // cannot be converted.
  static bool FormatFileTimeLocal(const FILETIME& utc, std::string* out);
  // CurrentSlot: the slot that the per-signature getters read.
  CSignatureSlot& CurrentSlot() { return signatureSlots[currentSlot]; }
  // CurrentTimeStampObject: the current time stamp: with CfgLastTimeStampNumber 1 the current
  // slot's archive time stamp at currentArchival, else its signature time stamp; null when
  // there is none. The slot keeps it.
  TimeStampObject* CurrentTimeStampObject();

  // --- Stores.

  // OpenMyStore / OpenAddressBookStore: the store, opened on first use and kept; null when it
  // cannot be opened.
  const CertStoreRef& OpenMyStore();
  const CertStoreRef& OpenAddressBookStore();

  // --- Hash lookups (message number results; 42 when not found).
  LONG AlgIdFromHashNumber(LONG number, DWORD* alg_id) const;
  LONG AlgIdFromHashOid(const char* oid, DWORD* alg_id) const;
  LONG HashNumberFromOid(const char* oid, SHORT* number) const;
  LONG HashOidBstrFromNumber(LONG number, std::u16string* out) const;
  LONG HashNameFromNumber(LONG number, std::u16string* out) const;
  LONG HashNameFromOid(const char* oid, std::u16string* out) const;
  LONG HashLengthFromOid(const char* oid, DWORD* length) const;

  // --- Configuration properties. Number gets clear lastError and return 0; Str gets return
  // and record their own result; puts return 0 or the number that refused the value and leave
  // it with info 0 in lastError. A Str put's text is nullopt for a missing (null) text.
  LONG GetCfgSign(LONG* v);
  LONG SetCfgSign(LONG v);
  LONG GetCfgSignatureHashAlgorithmNumber(SHORT* v);
  LONG SetCfgSignatureHashAlgorithmNumber(SHORT v);
  LONG GetCfgSignatureHashAlgorithmStr(std::u16string* v);
  LONG SetCfgSignatureHashAlgorithmStr(std::optional<std::u16string_view> v);
  LONG GetCfgSigningCertificateHashAlgorithmNumber(SHORT* v);
  LONG SetCfgSigningCertificateHashAlgorithmNumber(SHORT v);
  LONG GetCfgSigningCertificateHashAlgorithmStr(std::u16string* v);
  LONG SetCfgSigningCertificateHashAlgorithmStr(std::optional<std::u16string_view> v);
  LONG GetCfgContentEncryptionAlgorithmNumber(SHORT* v);
  LONG SetCfgContentEncryptionAlgorithmNumber(SHORT v);
  LONG GetCfgContentEncryptionAlgorithmStr(std::u16string* v);
  LONG SetCfgContentEncryptionAlgorithmStr(std::optional<std::u16string_view> v);
  LONG GetCfgRc2KeyBitLen(SHORT* v);
  LONG SetCfgRc2KeyBitLen(SHORT v);
  LONG GetCfgTimeStamp(LONG* v);
  LONG SetCfgTimeStamp(LONG v);
  LONG GetCfgTimeStampHashAlgorithmNumber(SHORT* v);
  LONG SetCfgTimeStampHashAlgorithmNumber(SHORT v);
  LONG GetCfgTimeStampHashAlgorithmStr(std::u16string* v);
  LONG SetCfgTimeStampHashAlgorithmStr(std::optional<std::u16string_view> v);
  LONG GetCfgLastTimeStampNumber(SHORT* v);
  LONG SetCfgLastTimeStampNumber(SHORT v);
  LONG GetCfgVerify(LONG* v);
  LONG SetCfgVerify(LONG v);
  LONG GetCfgVerifyTimeStamp(LONG* v);
  LONG SetCfgVerifyTimeStamp(LONG v);
  LONG GetCfgCertSenderSignatureNumber(LONG* v);
  LONG SetCfgCertSenderSignatureNumber(LONG v);
  LONG GetCfgCertSenderSignatureIdx(LONG* v);
  LONG SetCfgCertSenderSignatureIdx(LONG v);
  LONG GetCfgCertReceiverKeyExchangeNumber(LONG* v);
  LONG SetCfgCertReceiverKeyExchangeNumber(LONG v);
  LONG GetCfgCertReceiverKeyExchangeIdx(LONG* v);
  LONG SetCfgCertReceiverKeyExchangeIdx(LONG v);
  // The two archival getters leave lastError as it is.
  LONG GetCfgVerifyTimeStampArchivalNumber(LONG* v);
  LONG GetCfgVerifyTimeStampArchivalIdx(LONG* v);
  LONG SetCfgVerifyTimeStampArchivalIdx(LONG v);
  LONG GetCfgLanguageNumber(SHORT* v);
  LONG SetCfgLanguageNumber(SHORT v);
  LONG GetCfgLanguageStr(std::u16string* v);
  LONG SetCfgLanguageStr(std::optional<std::u16string_view> v);
  LONG GetCfgFileHeader(SHORT* v);
  LONG SetCfgFileHeader(SHORT v);
  LONG GetCfgFileSeparator(SHORT* v);
  LONG SetCfgFileSeparator(SHORT v);
  LONG GetCfgToFile(SHORT* v);
  LONG SetCfgToFile(SHORT v);
  LONG GetCfgWarningDlg(LONG* v);
  LONG SetCfgWarningDlg(LONG v);
  LONG GetCfgShowCert(LONG* v);
  LONG SetCfgShowCert(LONG v);
  LONG GetCfgCodePageNumber(SHORT* v);
  LONG SetCfgCodePageNumber(SHORT v);
  LONG GetCfgCodePageStr(std::u16string* v);
  LONG SetCfgCodePageStr(std::optional<std::u16string_view> v);
  // The time-stamping server and policy, read from the registry on every get.
  LONG GetCfgTsaServer(std::u16string* v);
  LONG GetCfgTsaPolicy(std::u16string* v);


  // --- Error record and texts.

  // ErrorText: the text of `number` in the configured language, formatted for 3027, 3028,
  // 4006 and 7009; empty when the number has no text.
  std::u16string ErrorText(LONG number, LONG info);
  // ErrorInfoText: the text of the additional information `info` of `number`: for 28, and for
  // 501 with a code, the system error code and the platform's text of it.
  std::u16string ErrorInfoText(LONG info, LONG number);
  // SystemErrorText: the platform's text (UTF-8) of system error `code` in the configured
  // language, else in the user's; null when the platform has none.
  const char* SystemErrorText(DWORD code) const;
  // The eight LastError members. The number members return the value; the text members hand
  // out the text and return the number (the Info ones: the info).
  LONG LastErrorNumber();
  LONG LastErrorInfoNumber();
  LONG LastErrorStr(std::u16string* out);
  LONG LastErrorInfoStr(std::u16string* out);
  LONG LastErrorSignatureNumber();
  LONG LastErrorSignatureInfoNumber();
  LONG LastErrorSignatureStr(std::u16string* out);
  LONG LastErrorSignatureInfoStr(std::u16string* out);

  // --- Fields, in this order.
  // FreeBytes: the deleter of lastMessage and of the texts handed out (C run-time allocations).
  struct FreeBytes {
    void operator()(BYTE* p) const { std::free(p); }
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<BYTE, FreeBytes> lastMessage;
  DWORD lastMessageLength = 0;
  vardec::VerifyProviderPtr verifyProv;
  CertStoreRef myStore;
  CertStoreRef addressBookStore;
  CertStoreRef memoryStore;
  std::vector<CSignatureSlot> signatureSlots;
  LONG currentSlot = 0;
  CertContextRef senderKeyExchangeCert;
  std::vector<CertContextRef> receiverCerts;
  LONG currentReceiver = 0;
  LONG CfgSign = 0;
  SHORT CfgSignatureHashAlgorithmNumber = 4;
  SHORT CfgSigningCertificateHashAlgorithmNumber = 4;
  SHORT CfgContentEncryptionAlgorithmNumber = 4;
  SHORT CfgRc2KeyBitLen = 40;
  LONG CfgTimeStamp = 0;
  SHORT CfgTimeStampHashAlgorithmNumber = 4;
  SHORT CfgLastTimeStampNumber = 0;
  LONG CfgVerify = 1;
  LONG CfgVerifyTimeStamp = 1;
  SHORT bundleFileCount = 0;
  SHORT CfgLanguageNumber = 0;
  LONG CfgShowCert = 0;
  LONG CfgCodePageNumber = 1;
  LONG CfgWarningDlg = 1;
  CLastError lastError;
  FILETIME validationTime{};
  FILETIME operationTime{};
  CDiagLog log;
  SHORT CfgFileHeader = 0;
  SHORT CfgFileSeparator = 0;
  SHORT cspKind = 0;
  LONG bundleHeaderEnd = -1;
  SHORT lastMessageIsText = -1;
  SHORT CfgToFile = 4;
  LONG commonControlsVersion = 0;
  OwnedTimeStamp responder;
  // keyCache: the private keys opened for signing and decryption, kept until "MY" is closed,
  // the last certificates are all released or the engine goes; never null.
  std::unique_ptr<vardec::KeyCache> keyCache;
  // certCache: the default certificates found in the registry and the stores, kept while both
  // are unchanged and until a store closes or the last certificates are all released; never null.
  std::unique_ptr<vardec::CertCache> certCache;

 private:
  // Record: leaves {number, 0} in lastError and returns number.
  LONG Record(LONG number) {
    lastError.Set(number, 0);
    return number;
  }
  LONG PutHashNumber(SHORT v, SHORT* field);
  LONG PutHashName(std::optional<std::u16string_view> v, SHORT* field);
  LONG GetHashName(SHORT number, std::u16string* out);
  std::u16string FormatErrorText(LONG number, LONG info);
};

// SetHashNumber: stores `number` in `field` when it is 1..8; 42 otherwise, field unchanged.
LONG SetHashNumber(LONG number, SHORT* field);
// SetHashNumberFromName: the hash number of the name `text` into `field` (steps of the name
// puts: missing text gives 4; 42 for no match; 1 or 2 for conversion failures).
LONG SetHashNumberFromName(std::optional<std::u16string_view> text, SHORT* field);
// HashOidFromNumber: the OID text of hash `number` (static storage) into *oid; 42 when none.
LONG HashOidFromNumber(LONG number, const char** oid);

namespace vardec {

// Engine: the one engine of the process, built on first use and destroyed at unload.
CCryptoContext& Engine();

}  // namespace vardec
