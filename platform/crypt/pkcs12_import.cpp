// ImportPkcs12: OpenSSL's PKCS#12 parser, then the key, the certificate and its issuers into
// the stores.
#include "platform/crypt/pkcs12_import.h"

#include <openssl/crypto.h>
#include <openssl/pkcs12.h>

#include <optional>

#include "platform/crypt/cert_store.h"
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

}  // namespace

Pkcs12Import ImportPkcs12(std::span<const BYTE> file, const std::string& passphrase,
                          bool protect) {
  // Strong protection keeps the key under the file's passphrase; there must be one.
  if (protect && passphrase.empty()) return Failed(Pkcs12Failure::kNoPassphraseToProtect);
  if (file.size() > static_cast<size_t>(INT32_MAX)) return Failed(Pkcs12Failure::kNotPkcs12);
  BioPtr bio(BIO_new_mem_buf(file.data(), static_cast<int>(file.size())));
  Pkcs12Ptr p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
  if (!p12) return Failed(Pkcs12Failure::kNotPkcs12);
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
