// Certificate and CRL contexts: shared, read-only objects that keep their DER bytes exactly as
// encoded beside the parsed form, and the key link a personal-store certificate carries.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/registry/machine_defaults.h"
#include "platform/win_types.h"

// OpenSSL's certificate and CRL types, declared as OpenSSL declares them, so that users of the
// contexts need not include OpenSSL.
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;

namespace platform::crypt {

// Key specifications of a key link, as the key-provider property names them.
inline constexpr DWORD AT_KEYEXCHANGE = 1;
inline constexpr DWORD AT_SIGNATURE = 2;

// Where a linked private key lives. PKCS#11 keys are resolved by the token layer.
enum class KeyKind { kSoftware = 1, kPkcs11 = 2 };

// KeyLink: the key-provider property of a certificate {provider, container, type, key kind}.
struct KeyLink {
  std::string provider;
  std::string container;
  DWORD provider_type = 0;
  DWORD key_spec = AT_KEYEXCHANGE;
  KeyKind kind = KeyKind::kSoftware;
  // The CKA_ID of a token key's objects, by which the token layer finds the key: labels need
  // not be unique and may differ before and after the login. Empty for software keys and for
  // links that do not know it (stored links): the key is then found through the certificate.
  std::vector<BYTE> object_id{};

  bool operator==(const KeyLink&) const = default;
};

// The provider name of keys kept as PKCS#8 files in the personal store: the machine's built-in
// default provider.
inline constexpr const char* kSoftwareKeyProvider = registry::kBuiltInSoftwareProvider;

using Sha1Hash = std::array<BYTE, 20>;

class CertContext;
using CertContextRef = std::shared_ptr<const CertContext>;

class CertContext {
 public:
  // FromDer: parses one DER certificate that fills `der` exactly; null with CRYPT_E_ASN1_BADTAG
  // (or E_OUTOFMEMORY) as the last error when it cannot be parsed.
  static CertContextRef FromDer(std::span<const BYTE> der);
  // FromX509: a context for a parsed certificate (takes ownership); its DER is `cert`'s own
  // encoding. Null with CRYPT_E_BAD_ENCODE when the certificate cannot be encoded.
  static CertContextRef FromX509(X509* cert);

  // WithKeyLink: a new context of the same certificate carrying `link` (or none).
  CertContextRef WithKeyLink(std::optional<KeyLink> link) const;

  const std::vector<BYTE>& der() const { return der_; }
  // x509: the parsed certificate, owned by the context. OpenSSL getters that take a non-const
  // pointer only read it; nobody may change it.
  X509* x509() const { return x509_.get(); }
  const std::optional<KeyLink>& key_link() const { return key_link_; }
  // sha1: the SHA-1 hash of the DER, the certificate's thumbprint.
  const Sha1Hash& sha1() const { return sha1_; }
  // IsIdentical: same encoded bytes.
  bool IsIdentical(const CertContext& other) const { return der_ == other.der_; }

  // The context owns `x509` (an X509Ptr converts).
  CertContext(std::vector<BYTE> der, std::shared_ptr<X509> x509, std::optional<KeyLink> link);

 private:
  std::vector<BYTE> der_;
  std::shared_ptr<X509> x509_;
  std::optional<KeyLink> key_link_;
  Sha1Hash sha1_{};
};

class CrlContext;
using CrlContextRef = std::shared_ptr<const CrlContext>;

class CrlContext {
 public:
  // FromDer: parses one DER CRL that fills `der` exactly; null with CRYPT_E_ASN1_BADTAG when it
  // cannot be parsed.
  static CrlContextRef FromDer(std::span<const BYTE> der);

  const std::vector<BYTE>& der() const { return der_; }
  X509_CRL* crl() const { return crl_.get(); }
  const Sha1Hash& sha1() const { return sha1_; }
  bool IsIdentical(const CrlContext& other) const { return der_ == other.der_; }

  // The context owns `crl` (an X509CrlPtr converts).
  CrlContext(std::vector<BYTE> der, std::shared_ptr<X509_CRL> crl);

 private:
  std::vector<BYTE> der_;
  std::shared_ptr<X509_CRL> crl_;
  Sha1Hash sha1_{};
};

// Sha1Hex: the hash as 40 lower-case hex digits.
std::string Sha1Hex(const Sha1Hash& hash);

}  // namespace platform::crypt
