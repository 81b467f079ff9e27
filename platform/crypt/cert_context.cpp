// Certificate and CRL contexts: parsing, thumbprints and key-link copies.
#include "platform/crypt/cert_context.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <climits>

#include "platform/crypt/library_context.h"
#include "platform/crypt/ossl_ptr.h"
#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform::crypt {
namespace {

// HashOf: the SHA-1 thumbprint, computed in the module's context (zero when it cannot be).
Sha1Hash HashOf(const std::vector<BYTE>& der) {
  Sha1Hash out{};
  size_t size = 0;
  // EVP_Q_digest reports the digest length through size; a failed call, or any length other than
  // the array's 20 bytes, leaves the whole array zeroed rather than a partial digest.
  if (EVP_Q_digest(LibraryContext(), "SHA1", nullptr, der.data(), der.size(), out.data(),
                   &size) != 1 ||
      size != out.size()) {
    out.fill(0);
  }
  return out;
}

}  // namespace

CertContext::CertContext(std::vector<BYTE> der, std::shared_ptr<X509> x509,
                         std::optional<KeyLink> link)
    : der_(std::move(der)), x509_(std::move(x509)), key_link_(std::move(link)) {
  // The hash is taken from the member der_, not the parameter, because the parameter has already
  // been moved from.
  sha1_ = HashOf(der_);
}

CertContextRef CertContext::FromDer(std::span<const BYTE> der) {
  // The DER decoders take a long length, so spans longer than LONG_MAX are refused before any
  // cast; empty input is refused with the same error.
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return nullptr;
  }
  // The whole input must be the one certificate: trailing bytes are not part of it.
  X509Ptr x = DecodeInto<X509Ptr>(X509_new_ex(LibraryContext(), nullptr), d2i_X509, der);
  if (!x) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return nullptr;
  }
  return std::make_shared<const CertContext>(std::vector<BYTE>(der.begin(), der.end()),
                                             std::move(x), std::nullopt);
}

CertContextRef CertContext::FromX509(X509* cert) {
  // Ownership is taken before the null check so the certificate is freed on every early return,
  // including a failed encoding.
  X509Ptr owned(cert);
  if (!owned) {
    SetLastError(static_cast<DWORD>(E_INVALIDARG));
    return nullptr;
  }
  std::vector<BYTE> der = ToDer(i2d_X509, owned.get());
  // An empty encoding is how the encoding failure shows here.
  if (der.empty()) {
    SetLastError(static_cast<DWORD>(CRYPT_E_BAD_ENCODE));
    return nullptr;
  }
  return std::make_shared<const CertContext>(std::move(der), std::move(owned), std::nullopt);
}

CertContextRef CertContext::WithKeyLink(std::optional<KeyLink> link) const {
  // Copying keeps the DER bytes and thumbprint as they are and shares the same parsed X509 through
  // the shared_ptr, so only the key link differs between the two contexts.
  auto copy = std::make_shared<CertContext>(*this);
  copy->key_link_ = std::move(link);
  return copy;
}

CrlContext::CrlContext(std::vector<BYTE> der, std::shared_ptr<X509_CRL> crl)
    : der_(std::move(der)), crl_(std::move(crl)) {
  sha1_ = HashOf(der_);
}

CrlContextRef CrlContext::FromDer(std::span<const BYTE> der) {
  if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) {
    SetLastError(static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
    return nullptr;
  }
  // The CRL path follows the certificate path: same size limits, same error on a failed parse.
  X509CrlPtr c =
      DecodeInto<X509CrlPtr>(X509_CRL_new_ex(LibraryContext(), nullptr), d2i_X509_CRL, der);
  if (!c) {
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
    // High nibble first, so the byte 0xA7 becomes "a7"; 20 bytes give the 40 reserved characters.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace platform::crypt
