// CSignedEncodeInfo and AcquirePrivateKey.
#include "crypto/create/signed_encode_info.h"

#include <openssl/x509.h>

#include <algorithm>
#include <iterator>
#include <string_view>

#include "asn1/asn_ess.h"
#include "asn1/asn_oids.h"
#include "crypto/certs/cert_text.h"
#include "crypto/engine/algorithm_tables.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/last_error.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/passphrase_prompt_texts.h"
#include "crypto/engine/provider_details.h"
#include "platform/crypt/private_key.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/text/code_page.h"
#include "platform/win_error.h"

namespace {

// The RSA signature algorithms by hash number (1 MD2 ... 8 SHA-512).
constexpr const char* kRsaWithHash[] = {
    kAsnOidMd2WithRsa,    kAsnOidMd4WithRsa,    kAsnOidMd5WithRsa,    kAsnOidSha1WithRsa,
    kAsnOidSha224WithRsa, kAsnOidSha256WithRsa, kAsnOidSha384WithRsa, kAsnOidSha512WithRsa,
};

// True only when the certificate's public key algorithm is rsaEncryption. A certificate without a
// readable public key, or whose algorithm cannot be read, gives false, so that signer keeps an
// empty signatureOid.
bool IsRsaCertificate(const platform::crypt::CertContext& cert) {
  const X509_PUBKEY* pub = X509_get_X509_PUBKEY(cert.x509());
  ASN1_OBJECT* alg = nullptr;
  if (pub == nullptr || !X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, pub)) return false;
  return OBJ_obj2nid(alg) == NID_rsaEncryption;
}

// The older software RSA providers whose keys are reopened in the provider type that signs with
// the SHA-2 family (exact, case-sensitive names).
constexpr std::string_view kOlderRsaProviders[] = {
    "Microsoft Enhanced Cryptographic Provider v1.0",
    "Microsoft Base Cryptographic Provider v1.0",
    "Microsoft Strong Cryptographic Provider",
    "Microsoft Enhanced RSA and AES Cryptographic Provider",
};
constexpr DWORD kProvRsaAes = 24;

// ReopensInAesProvider: whether `link` names one of those providers, or none, and a container.
bool ReopensInAesProvider(const platform::crypt::KeyLink& link) {
  // Without a container there is nothing to reopen, so method 1 is skipped. An empty provider name
  // counts like one of the older providers listed above.
  if (link.container.empty()) return false;
  return link.provider.empty() ||
         std::find(std::begin(kOlderRsaProviders), std::end(kOlderRsaProviders), link.provider) !=
             std::end(kOlderRsaProviders);
}

// InAesProvider: `cert` with its container named in the platform's default provider of type
// PROV_RSA_AES, which is the software key store: the container is a software key file.
CertContextRef InAesProvider(const platform::crypt::CertContext& cert) {
  // The link is copied, so the certificate's own link is untouched. Only provider, type and kind
  // change; the container name is kept, so the same container is looked up in the software store.
  platform::crypt::KeyLink link = *cert.key_link();
  link.provider = platform::crypt::kSoftwareKeyProvider;
  link.provider_type = kProvRsaAes;
  link.kind = platform::crypt::KeyKind::kSoftware;
  return cert.WithKeyLink(link);
}

// OpenKey: the private key `cert`'s link names, through the engine's kept keys when there are;
// a passphrase is asked with `texts`.
platform::crypt::EvpPkeyPtr OpenKey(const platform::crypt::CertContext& cert,
                                    vardec::KeyCache* keys,
                                    const platform::crypt::PassphrasePromptTexts& texts) {
  // With a key cache the key comes from the cache, which keeps it for later operations. Without
  // one, the key is opened afresh on every call.
  return keys != nullptr ? keys->Acquire(cert, texts)
                         : platform::crypt::AcquirePrivateKey(cert, texts);
}

}  // namespace

const char* SignatureOidFromHashNumber(LONG number) {
  // Hash numbers are one-based into kRsaWithHash: 6 gives kRsaWithHash[5], sha256WithRSA, while 0
  // or 9 give null.
  return number >= 1 && number <= 8 ? kRsaWithHash[number - 1] : nullptr;
}

LONG AcquirePrivateKey(const CertContextRef& cert, platform::crypt::EvpPkeyPtr* key,
                       CDiagLog* log, vardec::KeyCache* keys, CCryptoContext* engine) {
  // The output is cleared first, so a failing call never leaves an earlier key in *key.
  key->reset();
  // A log that is switched off is treated as no log, so each later write needs only the null test.
  if (log != nullptr && !log->IsOn()) log = nullptr;
  if (log != nullptr) {
    std::optional<std::u16string> id;
    DWORD size = 0;
    // GetCertIdString is called twice: first with a null buffer for the size, then to fill the
    // text. The resize drops the last character of the reported size, so a size of 12 leaves 11
    // characters.
    if (cert && GetCertIdString(cert.get(), nullptr, &size) && size > 0) {
      std::string text(size, '\0');
      if (GetCertIdString(cert.get(), text.data(), &size)) {
        text.resize(size > 0 ? size - 1 : 0);
        id = platform::text::ToUtf16(text, CP_ACP);
      }
    }
    // The signer-certificate line is written even when no id could be made; it then gets an empty
    // optional.
    log->WriteSenderSignatureCert(id);
    if (cert && cert->key_link()) {
      const auto& link = *cert->key_link();
      log->WriteKeyProvInfo({platform::text::ToUtf16(link.provider, CP_UTF8), link.provider_type,
                             platform::text::ToUtf16(link.container, CP_UTF8)});
    }
  }
  // Without a certificate the log still shows method 2 failing. The last error is set to
  // CRYPT_E_NO_KEY_PROPERTY before kMsgSigningKeyUnusable is returned.
  if (!cert) {
    if (log != nullptr) {
      log->WriteLine(
          "Method 2: CryptAcquireCertificatePrivateKey(CRYPT_ACQUIRE_COMPARE_KEY_FLAG) => error");
    }
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
    return kMsgSigningKeyUnusable;
  }
  // A passphrase prompt speaks the module's language.
  const platform::crypt::PassphrasePromptTexts texts = vardec::PassphrasePromptTextsIn(
      engine != nullptr ? engine->CfgLanguageNumber : vardec::kDefaultLanguageNumber);
  // Method 1: a key of the older software providers, reopened by its container.
  // The provider dump describes the provider that opened the key.
  CertContextRef opened_by = cert;
  // Set when method 1 already tried a software key file, so that method 2 neither repeats the same
  // failure nor asks for the passphrase again.
  bool same_key_tried = false;
  if (cert->key_link() && ReopensInAesProvider(*cert->key_link())) {
    if (log != nullptr) log->Write("Method 1: CryptAcquireContextW(PROV_RSA_AES) => ");
    CertContextRef in_aes = InAesProvider(*cert);
    *key = in_aes ? OpenKey(*in_aes, keys, texts) : nullptr;
    // opened_by follows the context that actually produced the key, so the provider details logged
    // below describe that provider rather than the original link.
    if (*key) opened_by = in_aes;
    if (log != nullptr) log->WriteLine(*key ? "ok" : "error");
    // A software link names that same key file: opening it again would give the same answer
    // and ask for its passphrase a second time.
    same_key_tried = cert->key_link()->kind == platform::crypt::KeyKind::kSoftware;
  }
  // Method 2: the key the certificate's link names.
  if (!*key) {
    if (log != nullptr)
      log->Write("Method 2: CryptAcquireCertificatePrivateKey(CRYPT_ACQUIRE_COMPARE_KEY_FLAG) => ");
    // When method 2 is skipped, *key stays null and the log records it as an error.
    if (!same_key_tried) *key = OpenKey(*cert, keys, texts);
    if (log != nullptr) log->WriteLine(*key ? "ok" : "error");
  }
  // The last error is saved before the log writes, which may change it, and restored before a
  // failing return. That way the caller sees the reason the key failed to open.
  const DWORD why = GetLastError();
  if (log != nullptr) {
    const std::optional<ProviderDetails> details =
        *key ? vardec::ProviderDetailsOf(*opened_by, key->get()) : std::nullopt;
    // details stay empty when no key was opened, and the log then gets a null pointer alongside
    // the certificate.
    log->WriteProviderDetails(details ? &*details : nullptr, cert.get());
    if (engine != nullptr) log->WriteSignatureHashConfig(*engine);
  }
  if (*key) return 0;
  SetLastError(why);
  // The saved error chooses the returned number; the header gives 502 for a key that is not the
  // certificate's and 501 otherwise.
  return vardec::KeyOpenFailureNumber(why);
}

// Duplicates are found by comparing the whole DER bytes, so two contexts of one certificate count
// once. The blob pointer refers to the der() of the context now held in certs_.
void CSignedEncodeInfo::AddUniqueCert(const CertContextRef& cert) {
  if (!cert) return;
  for (const CertContextRef& c : certs_)
    if (c->der() == cert->der()) return;
  certs_.push_back(cert);
  certBlobs_.push_back(&certs_.back()->der());
}

LONG CSignedEncodeInfo::CollectCerts(LONG add_certs, const std::vector<CSignatureSlot>& slots,
                                     const CertContextRef& key_exchange) {
  // Both lists are rebuilt on each call, so calling again replaces the certificates rather than
  // appending to them.
  certs_.clear();
  certBlobs_.clear();
  // vdAddCertNone or any lower option leaves both lists empty.
  if (add_certs <= vdAddCertNone) return 0;
  certs_.reserve(slots.size() + 1);  // the blob pointers stay valid while the list grows
  for (const CSignatureSlot& slot : slots) AddUniqueCert(slot.signingCert);
  // The key-exchange certificate comes last, after every slot's certificate, and only when its
  // bytes differ from all of them.
  if (add_certs == vdAddCertSignatureAndKeyExchange) AddUniqueCert(key_exchange);
  return 0;
}

LONG CSignedEncodeInfo::Build(LONG add_certs, std::vector<CSignatureSlot>& slots,
                              const CertContextRef& key_exchange, DWORD flags, SHORT hash_number,
                              SHORT cert_hash_number, LONG cfg_sign, CDiagLog* log,
                              vardec::KeyCache* keys, CCryptoContext* engine) {
  constexpr DWORD kSignTstInfo = 0x8000000;
  // Clearing the three lists together keeps signers_, keys_ and signerCerts_ index-aligned, with
  // one entry per slot in slot order.
  signers_.clear();
  keys_.clear();
  signerCerts_.clear();
  if (!slots.empty()) {
    const char* digest_oid = nullptr;
    const char* cert_hash_oid = nullptr;
    // Both hash numbers are checked before any key is opened, so an unknown hash fails without a
    // passphrase prompt. A nonzero result from HashOidFromNumber counts as failure.
    if (HashOidFromNumber(hash_number, &digest_oid) || HashOidFromNumber(cert_hash_number, &cert_hash_oid))
      return kMsgUnsupportedAlgorithm;
    // Certificate hash number 4 selects the SigningCertificate (v1) encoder and attribute OID;
    // every other number selects v2.
    const bool v1 = cert_hash_number == 4;
    std::vector<BYTE> signing_time;
    // One signingTime is encoded before the loop, so every signer carries identical bytes. When
    // the flag bit is set, signing_time stays empty and no signer gets that attribute.
    if (!(flags & kSignTstInfo)) {
      FILETIME now{};
      GetSystemTimeAsFileTime(&now);
      std::vector<BYTE> value = vardec::cms::SigningTimeValue(now);
      // An empty value means the current time could not be converted, and the build fails before
      // any key is opened.
      if (value.empty()) return kMsgAsnEncodeFailed;
      signing_time = vardec::cms::Attribute(kAsnOidSigningTimeAttr, value);
    }
    for (CSignatureSlot& slot : slots) {
      // The caller's slot is written before the certificate check, so slots ahead of a failing one
      // are already updated.
      slot.hashAlgorithm = hash_number;
      if (!slot.signingCert) return kMsgInternalError;
      platform::crypt::EvpPkeyPtr key;
      // A key failure returns at once; keys opened for earlier slots stay in keys_ until the next
      // Build or destruction.
      if (LONG e = AcquirePrivateKey(slot.signingCert, &key, log, keys, engine)) return e;
      vardec::cms::SignerInput s;
      s.cert = slot.signingCert.get();
      // The record only borrows the key pointer; keys_ owns the key, so s.key is usable while this
      // object lives and Build is not called again.
      s.key = key.get();
      s.digestOid = digest_oid;
      keys_.push_back(std::move(key));
      // Holding the context here keeps s.cert pointing at a live certificate for as long as the
      // record exists.
      signerCerts_.push_back(slot.signingCert);

      CAsnEncodedInput input{slot.signingCert->der().data(),
                             static_cast<DWORD>(slot.signingCert->der().size())};
      // The ESS encoder gets a one-element list, so the attribute references only this slot's own
      // certificate.
      const CAsnEncodedInput* records[] = {&input};
      std::vector<BYTE> ess;
      if (v1) {
        CAsnSigningCertificate enc;
        if (DWORD e = enc.EncodeValues(records, 1, cert_hash_oid)) return static_cast<LONG>(e);
        ess.assign(enc.data, enc.data + enc.length);
      } else {
        CAsnSigningCertificateV2 enc;
        if (DWORD e = enc.EncodeValues(records, 1, cert_hash_oid)) return static_cast<LONG>(e);
        ess.assign(enc.data, enc.data + enc.length);
      }
      // The ESS attribute goes first and signingTime second; contentType and messageDigest are
      // added later by the SignedData builder.
      s.attributes.push_back(
          vardec::cms::Attribute(v1 ? kAsnOidSigningCertificate : kAsnOidSigningCertificateV2, ess));
      if (!signing_time.empty()) s.attributes.push_back(signing_time);
      // The combined sha*WithRSA OID is set only when the configuration bit asks for it and the
      // certificate's key is RSA. Otherwise signatureOid stays empty and the builder uses the
      // key's own algorithm.
      if ((cfg_sign & vdCreateSignatureWithHashAlgorithmInSignatureAlgorithm) &&
          IsRsaCertificate(*slot.signingCert))
        s.signatureOid = SignatureOidFromHashNumber(hash_number);
      signers_.push_back(std::move(s));
    }
  }
  // Certificates are collected even when there are no slots, so a key-exchange certificate can
  // still be carried.
  return CollectCerts(add_certs, slots, key_exchange);
}
