// ImportPkcs12: OpenSSL's PKCS#12 parser, then the key, the certificate and its issuers into
// the stores.
#include "platform/crypt/pkcs12_import.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>

#include <optional>

#include "platform/crypt/cert_store.h"
#include "platform/crypt/key_protection.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/crypt/private_key.h"
#include "platform/crypt/store_files.h"
#include "platform/sys/last_error.h"

namespace platform::crypt {

namespace {

Pkcs12Import Failed(Pkcs12Failure failure, DWORD error = 0) {
  Pkcs12Import out;
  out.failure = failure;
  out.error = error;
  return out;
}

// A safe inside a safe inside ...: deeper than any producer nests them.
constexpr int kMaxSafeNesting = 4;

// BagsWithinBound: whether every shrouded key bag among `bags` (and in the safes they nest)
// names no more work than the bound.
bool BagsWithinBound(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
        if (CheckPbeWorkFactor(alg) == Protection::kTooMuchWork) return false;
        break;
      }
      case NID_safeContentsBag:
        if (depth >= kMaxSafeNesting || !BagsWithinBound(PKCS12_SAFEBAG_get0_safes(bag), depth + 1))
          return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// EncryptedBags: the bags of the encrypted safe `p7`, decrypted as PKCS12_parse will (an empty
// passphrase also as none); null when they cannot be.
SafeBagStackPtr EncryptedBags(PKCS7* p7, const std::string& passphrase) {
  SafeBagStackPtr bags(PKCS12_unpack_p7encdata(p7, passphrase.c_str(),
                                               static_cast<int>(passphrase.size())));
  if (!bags && passphrase.empty()) bags.reset(PKCS12_unpack_p7encdata(p7, nullptr, 0));
  return bags;
}

// WithinWorkBound: whether the work PKCS12_parse would do for `p12` stays within the bound: the
// MAC's iterations, each encrypted safe's scheme and each shrouded key bag's. An encrypted safe
// is opened here only after its own scheme passed, so reading its bags is bounded work too.
// What cannot be read is left for PKCS12_parse to refuse.
bool WithinWorkBound(PKCS12* p12, const std::string& passphrase) {
  const ASN1_INTEGER* mac_iterations = nullptr;
  if (PKCS12_mac_present(p12)) {
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &mac_iterations, p12);
    if (!IterationsWithinBound(mac_iterations)) return false;
  }
  const Pkcs7StackPtr safes(PKCS12_unpack_authsafes(p12));
  for (int i = 0; safes && i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
    SafeBagStackPtr bags;
    switch (OBJ_obj2nid(p7->type)) {
      case NID_pkcs7_data:
        bags.reset(PKCS12_unpack_p7data(p7));
        break;
      case NID_pkcs7_encrypted: {
        const PKCS7_ENCRYPT* encrypted = p7->d.encrypted;
        if (encrypted == nullptr || encrypted->enc_data == nullptr) break;  // the parse refuses it
        if (CheckPbeWorkFactor(encrypted->enc_data->algorithm) == Protection::kTooMuchWork) {
          return false;
        }
        bags = EncryptedBags(p7, passphrase);
        break;
      }
      default:
        break;
    }
    if (bags && !BagsWithinBound(bags.get(), 0)) return false;
  }
  return true;
}

}  // namespace

Pkcs12Import ImportPkcs12(std::span<const BYTE> file, const std::string& passphrase,
                          bool protect) {
  // Strong protection keeps the key under the file's passphrase; there must be one.
  if (protect && passphrase.empty()) return Failed(Pkcs12Failure::kNoPassphraseToProtect);
  if (file.size() > static_cast<size_t>(INT32_MAX)) return Failed(Pkcs12Failure::kNotPkcs12);
  BioPtr bio(BIO_new_mem_buf(file.data(), static_cast<int>(file.size())));
  Pkcs12Ptr p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
  if (!p12) return Failed(Pkcs12Failure::kNotPkcs12);
  const bool bounded = WithinWorkBound(p12.get(), passphrase);
  ERR_clear_error();
  if (!bounded) return Failed(Pkcs12Failure::kTooMuchWork);
  EVP_PKEY* key_raw = nullptr;
  X509* cert_raw = nullptr;
  STACK_OF(X509)* chain_raw = nullptr;
  const int parsed = PKCS12_parse(p12.get(), passphrase.c_str(), &key_raw, &cert_raw, &chain_raw);
  const EvpPkeyPtr key(key_raw);
  const X509StackPtr chain(chain_raw);
  CertContextRef cert =
      parsed == 1 && cert_raw != nullptr ? CertContext::FromX509(cert_raw) : nullptr;
  if (parsed != 1) return Failed(Pkcs12Failure::kWrongPassphrase);
  std::vector<CertContextRef> extra;
  for (int i = 0; chain && i < sk_X509_num(chain.get()); ++i) {
    if (auto c = CertContext::FromX509(X509_dup(sk_X509_value(chain.get(), i)))) {
      extra.push_back(c);
    }
  }
  if (!key || !cert) return Failed(Pkcs12Failure::kNoKeyWithCertificate);

  CertStoreRef my = CertStore::OpenSystem(kStoreMy);
  if (!my) return Failed(Pkcs12Failure::kKeyNotStored, GetLastError());
  // The same certificate again keeps its container: the key file (the same key, perhaps
  // protected otherwise) is replaced in one rename and the link names it all along. A new key
  // is marked pending until its link is in, so a killed import leaves no key behind.
  std::string container;
  if (const CertContextRef have = my->FindIdentical(*cert);
      have && have->key_link() && have->key_link()->kind == KeyKind::kSoftware &&
      IsSafeContainerName(have->key_link()->container)) {
    container = have->key_link()->container;
  }
  const bool new_container = container.empty();
  PendingKey pending;
  if (new_container) {
    container = NewKeyContainerName();
    if (container.empty() || !pending.Begin(SoftwareKeyFolder(), container)) {
      return Failed(Pkcs12Failure::kKeyNotStored, GetLastError());
    }
  }
  KeyLink link;
  std::optional<std::string> protection;
  if (protect) protection = passphrase;
  const bool stored = StoreSoftwareKeyIn(key.get(), protection, container, &link);
  if (protection) OPENSSL_cleanse(protection->data(), protection->size());
  if (!stored) return Failed(Pkcs12Failure::kKeyNotStored, GetLastError());
  Pkcs12Import out;
  if (!my->AddCertificateContext(cert->WithKeyLink(link), AddDisposition::kAlways,
                                 &out.certificate)) {
    const DWORD error = GetLastError();
    // A replaced key stays: the certificate already there still names it.
    if (new_container) DeleteSoftwareKey(link);
    return Failed(Pkcs12Failure::kCertificateNotAdded, error);
  }
  pending.Done();
  // The other certificates of the file are issuers: they go to "CA". Trust anchors are never
  // taken from a file this way; a root goes to "ROOT" only by its own import.
  CertStoreRef ca = extra.empty() ? nullptr : CertStore::OpenSystem(kStoreCa);
  for (const auto& c : extra) {
    CertContextRef in_ca;
    if (ca && ca->AddCertificateContext(c, AddDisposition::kUseExisting, &in_ca)) {
      out.issuers.push_back(in_ca);
    }
  }
  return out;
}

}  // namespace platform::crypt
