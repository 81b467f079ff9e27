// CSignedEncodeInfo and AcquirePrivateKey.
#include "crypto/create/signed_encode_info.h"

#include <openssl/x509.h>

#include "asn1/asn_ess.h"
#include "asn1/asn_oids.h"
#include "crypto/certs/cert_text.h"
#include "crypto/engine/last_error.h"
#include "platform/crypt/private_key.h"
#include "platform/pkcs11/token_facts.h"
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

bool IsRsaCertificate(const platform::crypt::CertContext& cert) {
  const X509_PUBKEY* pub = X509_get_X509_PUBKEY(cert.x509());
  ASN1_OBJECT* alg = nullptr;
  if (pub == nullptr || !X509_PUBKEY_get0_param(&alg, nullptr, nullptr, nullptr, pub)) return false;
  return OBJ_obj2nid(alg) == NID_rsaEncryption;
}

// KeyProviderDetails: the provider dump's facts of the opened `key` of `cert`: its link, and
// for a token key what the token's module says without a login; for a software key its own
// algorithm.
std::optional<ProviderDetails> KeyProviderDetails(const platform::crypt::CertContext& cert,
                                                  EVP_PKEY* key) {
  if (!cert.key_link()) return std::nullopt;
  const platform::crypt::KeyLink& link = *cert.key_link();
  ProviderDetails d;
  d.providerName = platform::text::ToUtf16(link.provider, CP_UTF8);
  d.providerType = link.provider_type;
  d.containerName = platform::text::ToUtf16(link.container, CP_UTF8);
  if (link.kind == platform::crypt::KeyKind::kPkcs11) {
    if (auto facts = platform::pkcs11::DescribeTokenProvider(link.provider)) {
      d.versionMajor = facts->versionMajor;
      d.versionMinor = facts->versionMinor;
      // PKCS#11 names no default length; the longest the token takes stands for it.
      for (const auto& m : facts->mechanisms)
        d.algorithms.push_back({m.shortName, m.longName, static_cast<DWORD>(m.minBits),
                                static_cast<DWORD>(m.maxBits), static_cast<DWORD>(m.maxBits)});
    }
    return d;
  }
  d.versionMajor = 1;
  const DWORD bits = static_cast<DWORD>(EVP_PKEY_get_bits(key));
  const char* type = EVP_PKEY_get0_type_name(key);
  d.algorithms.push_back({type != nullptr ? type : "?", OBJ_nid2ln(EVP_PKEY_get_base_id(key)),
                          bits, bits, bits});
  return d;
}

}  // namespace

const char* SignatureOidFromHashNumber(LONG number) {
  return number >= 1 && number <= 8 ? kRsaWithHash[number - 1] : nullptr;
}

LONG AcquirePrivateKey(const CertContextRef& cert, platform::crypt::EvpPkeyPtr* key,
                       CDiagLog* log, vardec::KeyCache* keys, CCryptoContext* engine) {
  key->reset();
  if (log != nullptr) {
    std::optional<std::u16string> id;
    DWORD size = 0;
    if (cert && GetCertIdString(cert.get(), nullptr, &size) && size > 0) {
      std::string text(size, '\0');
      if (GetCertIdString(cert.get(), text.data(), &size)) {
        text.resize(size > 0 ? size - 1 : 0);
        id = platform::text::ToUtf16(text, CP_ACP);
      }
    }
    log->WriteSenderSignatureCert(id);
    if (cert && cert->key_link()) {
      const auto& link = *cert->key_link();
      log->WriteKeyProvInfo({platform::text::ToUtf16(link.provider, CP_UTF8), link.provider_type,
                             platform::text::ToUtf16(link.container, CP_UTF8)});
    }
    log->Write("Method 2: CryptAcquireCertificatePrivateKey(CRYPT_ACQUIRE_COMPARE_KEY_FLAG) => ");
  }
  if (!cert) {
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
    if (log != nullptr) log->WriteLine("error");
    return 501;
  }
  *key = keys != nullptr ? keys->Acquire(*cert) : platform::crypt::AcquirePrivateKey(*cert);
  const DWORD why = GetLastError();
  if (log != nullptr && log->IsOn()) {
    log->WriteLine(*key ? "ok" : "error");
    const std::optional<ProviderDetails> details =
        *key ? KeyProviderDetails(*cert, key->get()) : std::nullopt;
    log->WriteProviderDetails(details ? &*details : nullptr, why);
    if (engine != nullptr) log->WriteSignatureHashConfig(*engine);
  }
  if (*key) return 0;
  SetLastError(why);
  return vardec::KeyOpenFailureNumber(why);
}

void CSignedEncodeInfo::AddUniqueCert(const CertContextRef& cert) {
  if (!cert) return;
  for (const CertContextRef& c : certs_)
    if (c->der() == cert->der()) return;
  certs_.push_back(cert);
  certBlobs_.push_back(&certs_.back()->der());
}

LONG CSignedEncodeInfo::CollectCerts(LONG add_certs, const std::vector<CSignatureSlot>& slots,
                                     const CertContextRef& key_exchange) {
  certs_.clear();
  certBlobs_.clear();
  if (add_certs <= vdAddCertNone) return 0;
  certs_.reserve(slots.size() + 1);  // the blob pointers stay valid while the list grows
  for (const CSignatureSlot& slot : slots) AddUniqueCert(slot.signingCert);
  if (add_certs == vdAddCertSignatureAndKeyExchange) AddUniqueCert(key_exchange);
  return 0;
}

LONG CSignedEncodeInfo::Build(LONG add_certs, std::vector<CSignatureSlot>& slots,
                              const CertContextRef& key_exchange, DWORD flags, SHORT hash_number,
                              SHORT cert_hash_number, LONG cfg_sign, CDiagLog* log,
                              vardec::KeyCache* keys, CCryptoContext* engine) {
  constexpr DWORD kSignTstInfo = 0x8000000;
  signers_.clear();
  keys_.clear();
  signerCerts_.clear();
  if (!slots.empty()) {
    const char* digest_oid = nullptr;
    const char* cert_hash_oid = nullptr;
    if (HashOidFromNumber(hash_number, &digest_oid) || HashOidFromNumber(cert_hash_number, &cert_hash_oid))
      return 42;
    const bool v1 = cert_hash_number == 4;
    std::vector<BYTE> signing_time;
    if (!(flags & kSignTstInfo)) {
      FILETIME now{};
      GetSystemTimeAsFileTime(&now);
      std::vector<BYTE> value = vardec::cms::SigningTimeValue(now);
      if (value.empty()) return 31;
      signing_time = vardec::cms::Attribute(kAsnOidSigningTimeAttr, value);
    }
    for (CSignatureSlot& slot : slots) {
      slot.hashAlgorithm = hash_number;
      if (!slot.signingCert) return 6;
      platform::crypt::EvpPkeyPtr key;
      if (LONG e = AcquirePrivateKey(slot.signingCert, &key, log, keys, engine)) return e;
      vardec::cms::SignerInput s;
      s.cert = slot.signingCert.get();
      s.key = key.get();
      s.digestOid = digest_oid;
      keys_.push_back(std::move(key));
      signerCerts_.push_back(slot.signingCert);

      CAsnEncodedInput input{slot.signingCert->der().data(),
                             static_cast<DWORD>(slot.signingCert->der().size())};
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
      s.attributes.push_back(
          vardec::cms::Attribute(v1 ? kAsnOidSigningCertificate : kAsnOidSigningCertificateV2, ess));
      if (!signing_time.empty()) s.attributes.push_back(signing_time);
      if ((cfg_sign & vdCreateSignatureWithHashAlgorithmInSignatureAlgorithm) &&
          IsRsaCertificate(*slot.signingCert))
        s.signatureOid = SignatureOidFromHashNumber(hash_number);
      signers_.push_back(std::move(s));
    }
  }
  return CollectCerts(add_certs, slots, key_exchange);
}
