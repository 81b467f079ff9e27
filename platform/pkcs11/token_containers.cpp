// Grouping a token's certificates and keys into containers.
#include "platform/pkcs11/token_containers.h"

#include <openssl/x509v3.h>

#include <optional>

#include "platform/crypt/ossl_ptr.h"
#include "platform/pkcs11/cryptoki.h"
#include "platform/sys/last_error.h"

namespace platform::pkcs11 {
namespace {

// The objects of one CKA_ID gathered from the three searches. A handle of 0 means none was found.
// The two optionals stay empty until a key of that id sets them, so the later choice can tell a
// key that said false from no key at all.
struct Group {
  std::vector<BYTE> id;
  std::string label;
  std::vector<BYTE> certificate;
  ObjectHandle certificate_object = 0;
  ObjectHandle private_key = 0;
  ObjectHandle public_key = 0;
  std::optional<bool> private_decrypts;
  std::optional<bool> public_encrypts;
};

// Groups are found by a linear search on the id, and a new one is appended when none matches, so
// groups keep the order in which ids are first seen. Every object without CKA_ID falls into the
// one group of the empty id. The returned reference can dangle after a later call appends, so each
// loop asks again.
Group& GroupOf(std::vector<Group>& groups, const std::vector<BYTE>& id) {
  for (Group& g : groups)
    if (g.id == id) return g;
  Group fresh;
  fresh.id = id;
  groups.push_back(std::move(fresh));
  return groups.back();
}

std::string Text(const std::optional<std::vector<BYTE>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Two lowercase digits per byte, high half first: {0x0a, 0xff} gives "0aff", and an empty id gives
// an empty name.
std::string Hex(const std::vector<BYTE>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (BYTE b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// CertificateFacts: whether the DER certificate is a CA's and whether its key may encipher.
void CertificateFacts(const std::vector<BYTE>& der, bool* is_ca, bool* enciphers) {
  const unsigned char* p = der.data();
  // DER that does not parse leaves the certificate null, so it counts as no CA with an
  // unrestricted key. UINT32_MAX is also what OpenSSL reports when no key usage extension exists.
  crypt::X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  *is_ca = cert && X509_check_ca(cert.get()) > 0;
  const uint32_t usage = cert ? X509_get_key_usage(cert.get()) : UINT32_MAX;
  *enciphers = usage == UINT32_MAX || (usage & KU_KEY_ENCIPHERMENT) != 0;
}

}  // namespace

std::optional<std::vector<TokenContainer>> ListContainers(TokenSession& session) {
  std::vector<ObjectHandle> private_keys, public_keys, certificates;
  // The searches run in this order, and the first failure ends the listing with its error. Objects
  // already found are dropped.
  for (auto [object_class, found] : {std::pair{CKO_PRIVATE_KEY, &private_keys},
                                     std::pair{CKO_PUBLIC_KEY, &public_keys},
                                     std::pair{CKO_CERTIFICATE, &certificates}}) {
    if (const DWORD error = session.FindObjects(object_class, found)) {
      SetLastError(error);
      return std::nullopt;
    }
  }
  std::vector<Group> groups;
  for (ObjectHandle key : private_keys) {
    Group& g = GroupOf(groups, session.Attribute(key, CKA_ID).value_or(std::vector<BYTE>{}));
    g.private_key = key;
    // A later private key of the same id replaces the earlier handle and flag. The label is taken
    // from the first key that has one.
    g.private_decrypts = session.BoolAttribute(key, CKA_DECRYPT, false);
    if (g.label.empty()) g.label = Text(session.Attribute(key, CKA_LABEL));
  }
  for (ObjectHandle key : public_keys) {
    Group& g = GroupOf(groups, session.Attribute(key, CKA_ID).value_or(std::vector<BYTE>{}));
    if (g.public_key == 0) g.public_key = key;
    g.public_encrypts = session.BoolAttribute(key, CKA_ENCRYPT, false);
    if (g.label.empty()) g.label = Text(session.Attribute(key, CKA_LABEL));
  }
  for (ObjectHandle cert : certificates) {
    std::optional<std::vector<BYTE>> value = session.Attribute(cert, CKA_VALUE);
    // A certificate without a value is skipped before grouping, so it creates no group.
    if (!value || value->empty()) continue;
    Group& g = GroupOf(groups, session.Attribute(cert, CKA_ID).value_or(std::vector<BYTE>{}));
    if (g.certificate_object != 0) continue;  // the first certificate of an id counts
    g.certificate = std::move(*value);
    g.certificate_object = cert;
    // A container is named by its certificate's label when it has one.
    const std::string label = Text(session.Attribute(cert, CKA_LABEL));
    // A non-empty certificate label replaces any key label.
    if (!label.empty()) g.label = label;
  }
  std::vector<TokenContainer> containers;
  for (Group& g : groups) {
    // public_encrypts is set for every public key seen, so it marks a public key in the group.
    const bool has_key = g.private_key != 0 || g.public_encrypts.has_value();
    bool is_ca = false, enciphers = true;
    if (!g.certificate.empty()) CertificateFacts(g.certificate, &is_ca, &enciphers);
    // A certificate alone makes a container only when it is not a CA's. A group holding only a CA
    // certificate is skipped, while one holding only an end-entity certificate is kept.
    if (!has_key && (g.certificate.empty() || is_ca)) continue;
    TokenContainer c;
    c.name = g.label.empty() ? Hex(g.id) : g.label;
    c.id = std::move(g.id);
    c.certificate = std::move(g.certificate);
    c.certificate_object = g.certificate_object;
    c.private_key = g.private_key;
    c.public_key = g.public_key;
    // Precedence: the private key's CKA_DECRYPT, then the public key's CKA_ENCRYPT, then the
    // certificate's key usage, then true. With no private key and CKA_ENCRYPT false, the result is
    // false even when the certificate allows encipherment.
    c.may_decrypt = g.private_decrypts.value_or(g.public_encrypts.value_or(enciphers));
    containers.push_back(std::move(c));
  }
  return containers;
}

}  // namespace platform::pkcs11
