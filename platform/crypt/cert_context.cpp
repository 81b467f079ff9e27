// Certificate and CRL contexts: parsing, thumbprints and key-link copies.
#include "platform/crypt/cert_context.h"

#include <openssl/sha.h>

#include <climits>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform::crypt {
namespace {

Sha1Hash HashOf(const std::vector<BYTE>& der) {
  Sha1Hash out{};
  SHA1(der.data(), der.size(), out.data());
  return out;
}

}  // namespace

CertContext::CertContext(std::vector<BYTE> der, X509Ptr x509, std::optional<KeyLink> link)
    : der_(std::move(der)), x509_(x509.release(), X509_free), key_link_(std::move(link)) {
  sha1_ = HashOf(der_);
}

CertContextRef CertContext::FromDer(std::span<const BYTE> der) {
  const unsigned char* p = der.data();
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return nullptr;
  }
  X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  // The whole input must be the one certificate: trailing bytes are not part of it.
  if (!x || p != der.data() + der.size()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return nullptr;
  }
  return std::make_shared<const CertContext>(std::vector<BYTE>(der.begin(), der.end()),
                                             std::move(x), std::nullopt);
}

CertContextRef CertContext::FromX509(X509* cert) {
  X509Ptr owned(cert);
  if (!owned) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  std::vector<BYTE> der = ToDer(i2d_X509, owned.get());
  if (der.empty()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_BAD_ENCODE));
    return nullptr;
  }
  return std::make_shared<const CertContext>(std::move(der), std::move(owned), std::nullopt);
}

CertContextRef CertContext::WithKeyLink(std::optional<KeyLink> link) const {
  auto copy = std::make_shared<CertContext>(*this);
  copy->key_link_ = std::move(link);
  return copy;
}

CrlContext::CrlContext(std::vector<BYTE> der, X509CrlPtr crl)
    : der_(std::move(der)), crl_(std::move(crl)) {
  sha1_ = HashOf(der_);
}

CrlContextRef CrlContext::FromDer(std::span<const BYTE> der) {
  const unsigned char* p = der.data();
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return nullptr;
  }
  X509CrlPtr c(d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size())));
  if (!c || p != der.data() + der.size()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return nullptr;
  }
  return std::make_shared<const CrlContext>(std::vector<BYTE>(der.begin(), der.end()),
                                            std::move(c));
}

std::string Sha1Hex(const Sha1Hash& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (BYTE b : hash) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace platform::crypt
