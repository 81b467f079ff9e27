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

namespace platform::crypt {
struct CertChain;  // a built certificate chain (platform/crypt/chain_engine.h)
}
namespace vardec::cms {
class SignedMessage;   // a signed message read once (crypto/cms)
struct ContentDigest;  // a digest of content computed ahead (crypto/cms/signer_verify.h)
}
namespace vardec {
class KeyCache;   // the private keys kept between operations (crypto/engine/key_cache.h)
class CertCache;  // the default certificates kept between operations (crypto/engine/cert_cache.h)
}
class CAsnSignedData;  // the parsed signed data (asn1/asn_signed_data.h)
template <class T>
class CAsnContentInfo;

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

  // LibraryContext: the module's OpenSSL library context (verifyProv's) with every algorithm the
  // module knows, for OpenSSL calls that pick algorithms themselves (enveloped data, time-stamp
  // tokens): the first call loads the legacy provider into it. Paths that fetch their algorithms
  // through CCryptHash or cms::FetchDigest take FetchingContext(). Null only when no context
  // could be made.
  OSSL_LIB_CTX* LibraryContext() const;
  // FetchingContext: the same context as it stands, for paths whose algorithms are fetched
  // through CCryptHash or cms::FetchDigest, which load the legacy provider only when a fetch
  // asks for one of its algorithms. Null only when no context could be made.
  OSSL_LIB_CTX* FetchingContext() const { return verifyProv ? verifyProv->libctx() : nullptr; }

  // --- Fixed facts and releases. Each returns a message number (0 = success) and leaves it in
  // lastError unless said otherwise; text goes to `out` as UTF-16 (the caller's to keep).

  // About: message 8016 of the configured language formatted with 5, 2 and "".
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

  // --- Certificates: texts, PEM stores, roles and defaults, selection and viewing. Defined
  // with the certificate side (crypto/certs). Roles are VdCertTypeOptions values; texts are
  // UTF-16 made from the ANSI code page; each member returns its message number.

  // Certificate texts. `role` picks the number for an absent certificate (1: 3011, 2: 3012,
  // 4: 3013, 8: 3030, other: 6); a failing getter leaves *out empty.
  LONG GetCertIssuerCN(const CertContextRef& cert, std::u16string* out, DWORD role);
  LONG GetCertSubjectCN(const CertContextRef& cert, std::u16string* out, DWORD role);
  // GetCertValidityTime: NotBefore (which 0) or NotAfter (1) in local time.
  LONG GetCertValidityTime(const CertContextRef& cert, std::u16string* out, DWORD role,
                           int which);
  LONG GetCertBase64(const CertContextRef& cert, std::u16string* out, DWORD role);
  LONG GetCertSerialHex(const CertContextRef& cert, std::u16string* out, DWORD role);
  // GetCertNameString: kind 1 simple, 2 OID, 3 X.500 form of the subject (subject 1) or issuer
  // name; another kind gives the identification string.
  LONG GetCertNameString(const CertContextRef& cert, std::u16string* out, DWORD role, int kind,
                         int subject);
  LONG GetCertEmail(const CertContextRef& cert, std::u16string* out, DWORD role);
  // HexToDec: a hex number as decimal text.
  LONG HexToDec(std::u16string_view hex, std::u16string* out);
  // BytesToHexText: `length` bytes as hex text by BytesToHex `flags`. 0; 6 when *text is not
  // empty on entry; 7 when the conversion fails; 2 for memory. Nothing is handed out on failure.
  LONG BytesToHexText(const BYTE* data, DWORD length, std::string* text, DWORD flags);

  // PEM stores. The puts replace the certificates (CRLs) of memoryStore and leave the other
  // kind; a get without memoryStore gives 0 and no text (nullopt).
  LONG AddPemCertsToStore(const char* text, DWORD length, const CertStoreRef& store);
  LONG AddPemCrlsToStore(const char* text, DWORD length, const CertStoreRef& store);
  LONG SetCertStorePem(std::u16string_view text);
  LONG GetCertStorePem(std::optional<std::u16string>* out);
  LONG SetCrlStorePem(std::u16string_view text);
  LONG GetCrlStorePem(std::optional<std::u16string>* out);

  // Roles and default certificates. The returned certificate is the caller's reference.
  CertContextRef CertFromDer(const BYTE* der, DWORD length, LONG* number, DWORD role);
  CertContextRef CertFromBase64(std::u16string_view text, LONG* number, DWORD role);
  CertContextRef LoadDefaultCert(LONG* number, DWORD role, LONG index);
  // SaveDefaultCert: 0, the registry's error code, or 1 (no certificate / another role).
  LONG SaveDefaultCert(const CertContextRef& cert, DWORD role, LONG index);
  LONG SetDefaultCertFromPem(std::u16string_view text, DWORD role, LONG index);
  LONG GetDefaultCertPem(std::u16string* out, DWORD role, LONG index);
  LONG GetDefaultCertSenderSignaturePem(std::u16string* out);
  LONG SetDefaultCertSenderSignaturePem(std::u16string_view text);
  LONG GetDefaultCertSenderKeyExchangePem(std::u16string* out);
  LONG SetDefaultCertSenderKeyExchangePem(std::u16string_view text);
  LONG GetDefaultCertReceiverKeyExchangePem(std::u16string* out);
  LONG SetDefaultCertReceiverKeyExchangePem(std::u16string_view text);
  LONG GetDefaultCertSenderAuthenticationPem(std::u16string* out);
  LONG SetDefaultCertSenderAuthenticationPem(std::u16string_view text);
  // OpenMyStore / OpenAddressBookStore: the store, opened on first use and kept; null when it
  // cannot be opened.
  const CertStoreRef& OpenMyStore();
  const CertStoreRef& OpenAddressBookStore();

  // Selection and viewing.
  bool SelectCertificateDlg(const CertStoreRef& store, CertContextRef* out, DWORD role,
                            LONG index);
  LONG ChooseDefaultCert(DWORD role, LONG index);
  LONG ViewCertificateDlg(const CertContextRef& cert, DWORD role, LONG index);
  LONG ViewCertificateDer(const BYTE* der, DWORD length, DWORD role);
  LONG ViewCertificateBase64(std::u16string_view text, DWORD role);
  LONG ViewDefaultCert(DWORD role, LONG index);
  LONG ShowDefaultCert(DWORD role, LONG index);
  LONG ShowLastCert(const CertContextRef& cert, DWORD role, LONG index);
  LONG FindCertByIssuerAndSN(std::u16string_view issuer, std::u16string_view serial,
                             DWORD role);
  LONG SetDefaultCertSenderSignature();
  LONG SetDefaultCertSenderKeyExchange();
  LONG SetDefaultCertReceiverKeyExchange();
  LONG SetDefaultCertSenderAuthentication();
  LONG SetAuthenticationCert();
  LONG SetCertTsa();
  LONG ShowCertPem(std::u16string_view text);
  LONG ShowDefaultCertSenderSignature();
  LONG ShowDefaultCertSenderKeyExchange();
  LONG ShowDefaultCertReceiverKeyExchange();
  LONG ShowDefaultCertSenderAuthentication();
  LONG ShowCertTsa();
  LONG ShowLastCertSenderSignature();
  LONG ShowLastCertSenderKeyExchange();
  LONG ShowLastCertReceiverKeyExchange();
  LONG ShowLastCertTimeStampSignature();
  LONG SetLastCertSenderSignatureForIssuerAndSN(std::u16string_view issuer,
                                                std::u16string_view serial);
  LONG SetLastCertSenderKeyExchangeForIssuerAndSN(std::u16string_view issuer,
                                                  std::u16string_view serial);
  LONG SetLastCertReceiverKeyExchangeForIssuerAndSN(std::u16string_view issuer,
                                                    std::u16string_view serial);
  LONG SetLastCertSenderSignaturePem(std::u16string_view text);
  LONG SetLastCertSenderKeyExchangePem(std::u16string_view text);
  LONG SetLastCertReceiverKeyExchangePem(std::u16string_view text);

  // --- Cryptographic service providers and smart cards. Defined with the provider side
  // (crypto/csp). Provider names are ANSI text; each member returns its message number.

  // SelectCspByName: releases the last certificates and makes `name` the provider: one of the two
  // card providers links the certificates of its card into a memory "MY" (0, 5002-5004, 5006,
  // 12, 4000), any other name selects the system default with the system "MY" (0). A failure
  // leaves the system default. The error record is not touched.
  LONG SelectCspByName(const std::string& name);
  // ReadDefaultCspName: the machine's default provider name (with its NUL) into `buffer`, or its
  // size when `buffer` is null; false when it cannot be read or does not fit.
  bool ReadDefaultCspName(char* buffer, DWORD* size);
  // The CryptographicServiceProvider property: the selected card provider or the default's name
  // (5001, 2); a put of "" selects the default.
  LONG GetCryptographicServiceProvider(std::u16string* out);
  LONG SetCryptographicServiceProvider(std::u16string_view name);
  // SetPresentCardCSP: the first card provider that can be selected; 5000 when neither.
  LONG SetPresentCardCSP();
  // SelectCryptographicServiceProvider: the provider chosen in the provider dialog; 12 when the
  // dialog ends otherwise.
  LONG SelectCryptographicServiceProvider();
  // DeleteCerts: removes the certificates (keeping the keys) of the containers of card provider
  // `provider` whose names contain `filter` ("*" every one); their count in *deleted. 0, 5005,
  // 5000, 5003, 12, 28, 1, 2, or the re-selection's number.
  LONG DeleteCerts(std::u16string_view provider, std::u16string_view filter, INT* deleted);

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

  // --- Certificate chains and CRLs. Defined with the decode side (crypto/decode). Modes: 0
  // signatory (validationTime, revocation and validation-store CRLs by CfgVerify), 1 time-stamp
  // certificate (operationTime, by CfgVerifyTimeStamp), 2 and 3 validation data being added
  // (validationTime, revocation always, no validation-store CRLs).

  // CheckCertificateChain: 0 or the chain's number (1001-1013, 1008 settled by a CRL), *info
  // the chain's information number; the built chain and the CRL found go to the caller when
  // asked for (else freed). `slot` names the slot whose validationStore is searched.
  LONG CheckCertificateChain(const CertContextRef& cert, LONG* info, int mode, LONG slot,
                             platform::crypt::CertChain* chain_out = nullptr,
                             CrlContextRef* crl_out = nullptr);
  // CheckCrlForCert: 0 (a CRL clears it), 1004 (revoked), 1002 (time outside the certificate's
  // validity), 4006 (no usable CRL) or 6; `issuer` is the certificate's issuer in its chain,
  // whose key must have signed the CRL. A null time is now. The CRL found goes to *crl.
  LONG CheckCrlForCert(const CertContextRef& cert, int mode, LONG slot, const FILETIME* time,
                       const platform::crypt::CertContext* issuer, CrlContextRef* crl);
  // FindCrlInStore: the first CRL of `store` usable for `cert` at `time`: 0 or 1004 with it in
  // *crl; 4006 without one; 6 for no certificate or time.
  LONG FindCrlInStore(const CertContextRef& cert, const CertStoreRef& store, const FILETIME* time,
                      const platform::crypt::CertContext* issuer, CrlContextRef* crl);
  // CheckTimeStampedChain: signer i's certificate (looked up in `message` when slot i has
  // none) checked in mode 2 at the genTime of its signature time stamp (read from `message`
  // when slot i has none), which becomes validationTime; the chain and the CRL go to the caller
  // when asked for. 0 or the chain's number; 7001 without a signature time stamp, 7003 for its
  // unreadable time, 4003 or 23 from the lookup, 6 for a slot index out of range. `flags` is
  // not used.
  LONG CheckTimeStampedChain(const vardec::cms::SignedMessage& message, DWORD flags, LONG i,
                             LONG* info, platform::crypt::CertChain* chain_out = nullptr,
                             CrlContextRef* crl_out = nullptr);
  // VerifyCertificateChain: checks the chains of the certificates that the VdCertTypeOptions
  // bits of `cert_types` name; 0 or the first failure (1028 for no bit), kept in lastError.
  LONG VerifyCertificateChain(LONG cert_types);

  // --- Signature verification. Defined with the decode side (crypto/decode).

  // VerifySignedMessage: verifies every signer of the DER signed message `bytes`; with
  // vdDetached in `flags` lastMessage holds the signed data, else the message's content is put
  // there. 0 or the first failing signer's number (its info in *info); *early_failure stays
  // true when the message failed before the signer loop. Each signer's outcome is in its slot.
  // `content_digests` (when given) are digests of the data computed ahead, which a signer
  // takes when one is of its algorithm over exactly lastMessage.
  LONG VerifySignedMessage(
      DWORD flags, const BYTE* bytes, DWORD length, LONG* info, bool* early_failure,
      const std::vector<vardec::cms::ContentDigest>* content_digests = nullptr);
  // GetVerifiedSignatureCert: signer i's certificate from the message's store or the engine's
  // stores, its signature value checked over lastMessage (with `content_digests` as above);
  // null with 4003 when none is found, the certificate with 1000 when the value does not verify.
  CertContextRef GetVerifiedSignatureCert(
      const vardec::cms::SignedMessage& message, LONG i, LONG* number,
      const std::vector<vardec::cms::ContentDigest>* content_digests = nullptr);
  // GetSignatureHashNumber: the VdHashAlgorithms number of signer i's digest algorithm, 0 when
  // it cannot be read or has no number.
  SHORT GetSignatureHashNumber(const vardec::cms::SignedMessage& message, LONG i);
  // RecordSignatureError: stores signer *i's outcome in its slot; true (with a new slot) when
  // another signer follows.
  bool RecordSignatureError(DWORD flags, LONG number, LONG info, LONG* first_number,
                            LONG* first_info, LONG count, LONG* i);
  // FindSenderKeyExchangeCert: senderKeyExchangeCert from the message's certificates; 0, 3023
  // (none in the message) or 23.
  LONG FindSenderKeyExchangeCert(const vardec::cms::SignedMessage& message);

  // --- Decode core. Defined with the decode side (crypto/decode).

  // RunDecodeOperation: the decode-side operation that the VdAction mask `flags` names, on
  // `input` (text, or a file path with vdFromFile), with a destination folder or file, a
  // second input (detached data), a signer index and the text and number results (either may
  // be null). The message number, also left in lastError.
  LONG RunDecodeOperation(BSTR input, DWORD flags, BSTR destination, BSTR second_input,
                          LONG index, BSTR* text_result, INT* number_result);
  // DecryptLastMessage: decrypts the enveloped message `der` with a "MY" certificate that has
  // its private key and that the message names as a recipient; the content goes to lastMessage
  // and the certificate to the current receiver entry. 0, 4000 (no "MY" store), 2 or 2000 with
  // the platform's reason: CRYPT_E_UNEXPECTED_MSG_TYPE (not enveloped data),
  // CRYPT_E_NO_DECRYPT_CERT (no such certificate), NTE_BAD_ALGID (a cipher the module's context
  // lacks), NTE_BAD_DATA (a key or content that does not decrypt); 501 or 502 with the key
  // layer's code when the matching certificates' keys cannot be opened.
  LONG DecryptLastMessage(const BYTE* der, DWORD length);

  // --- Attaching and detaching data. Defined with the attaching side (crypto/attach).

  // AttachDetachSignedData: `length` bytes of DER at `der` (a detached signature with
  // vdSignatureDataAttach in `flags`, whose data is lastMessage; a signed message with
  // vdSignatureDataDetach) given their data or rid of it, as text into *text_result, or with
  // vdToFile into the files that *text_result names; `destination` is a detach's data folder or
  // file list. CfgToFile's vdAddIntoPkcs7 merges the signatures into the existing output file.
  // 0 (also when every signature was there already and nothing was written) or a number: 32,
  // 1015, 39, 31, 2, 19, 20, and those of reading, Base64 and unpacking.
  LONG AttachDetachSignedData(const BYTE* der, DWORD length, DWORD flags, BSTR destination,
                              BSTR* text_result);

  // --- Signing-certificate attribute. Defined with the decode side (crypto/decode).

  // GetSignatureAuthAttrs: signer i's authenticated attributes (OID and DER values), or none.
  std::optional<std::vector<AuthAttribute>> GetSignatureAuthAttrs(
      const vardec::cms::SignedMessage& message, LONG i);
  // CheckSigningCertificateAttr: 0 when every ESS signing-certificate attribute among `attrs`
  // names `cert` by its hash; 1033 (no attributes), 3011 (no certificate), 1034 (no such
  // attribute), 1035 (a hash differs), 1037 (one kind twice), 42 or a decoding number.
  LONG CheckSigningCertificateAttr(const std::optional<std::vector<AuthAttribute>>& attrs,
                                   const CertContextRef& cert);
  // ReadSigningCertificateAttr: from the ESS attribute `oid` (.2.12 or .2.47) of `attrs`, by
  // `kind`: 1 the certHash as grouped hex text, 2 the hash algorithm OID, 3 its number (into
  // *number), 4 its name. 0, 1033, 1034, 42, 6 or a decoding number.
  LONG ReadSigningCertificateAttr(const std::optional<std::vector<AuthAttribute>>& attrs,
                                  const char* oid, SHORT kind, std::u16string* text,
                                  SHORT* number);
  // ReadSigningTime: the signing-time attribute as local "Y-MM-DD hh:mm:ss". 0, 1033, 1036, 32,
  // or 6 when it cannot be rendered.
  LONG ReadSigningTime(const std::optional<std::vector<AuthAttribute>>& attrs,
                       std::u16string* text);
  // CheckSigningCertificateV1 / V2: one attribute value (DER) against `cert`.
  LONG CheckSigningCertificateV1(const std::vector<BYTE>& value, const CertContextRef& cert);
  LONG CheckSigningCertificateV2(const std::vector<BYTE>& value, const CertContextRef& cert);
  // CollectValidationData: the CAdES validation data among the unsigned attributes of signer
  // `index` of `signed_data`, as `options` (CfgVerify, or CfgVerifyTimeStamp when `flags` has
  // vdTimeStamp) demands them: each kind at most once and present; certificate and revocation
  // values go into the current slot's validationStore. 0, 1038-1047, 4004, 4005, 6 or a
  // decoding number; *info 1513 when an archive time stamp fails.
  LONG CollectValidationData(const CAsnContentInfo<CAsnSignedData>& signed_data, DWORD flags,
                             LONG index, LONG options, LONG* info);

  // --- Mail. Defined with the mail side (crypto/mail).

  // SendMail: one plain-text mail to `recipient` through the SMTP server `server` on the low 16
  // bits of `port`. Frees the last message and clears lastError first; 6010 when a text is
  // missing (null); each text converted to ANSI in turn, 6011 when one needs more than 492
  // bytes with its zero (1 failed conversion, 2 memory); the body's ANSI bytes with their zero
  // become lastMessage. Then SmtpSend's number, recorded with info 0 when it is not 0.
  LONG SendMail(std::optional<std::u16string_view> server, UINT port,
                std::optional<std::u16string_view> sender,
                std::optional<std::u16string_view> recipient,
                std::optional<std::u16string_view> reply_to,
                std::optional<std::u16string_view> subject,
                std::optional<std::u16string_view> body);
  // SmtpSend: the SMTP dialogue for ANSI texts (the body without its zero): 0, or 6010 (a
  // server text with a control character or blank, a line break in a single-line value; no
  // connection made), 6002, 6003, 6004-6009 by the step that did not go on. lastError is left
  // to the caller.
  LONG SmtpSend(std::string_view server, UINT port, std::string_view sender,
                std::string_view recipient, std::string_view reply_to, std::string_view subject,
                std::string_view body);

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
  vardec::LibCtxPtr verifyProv;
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
