// The key containers of a token: its objects grouped by CKA_ID, as a card provider shows them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/pkcs11/token_session.h"

namespace platform::pkcs11 {

// TokenContainer: one key pair of the token with its certificate, when it has one.
struct TokenContainer {
  std::string name;                  // the certificate's label, else the key's, else the id in hex
  std::vector<BYTE> id;              // CKA_ID
  std::vector<BYTE> certificate;     // DER; empty when the container holds none
  ObjectHandle certificate_object = 0;
  ObjectHandle private_key = 0;      // 0 while the token hides it (before login)
  ObjectHandle public_key = 0;       // 0 when the token holds none
  bool may_decrypt = false;          // the key may decrypt (CKA_DECRYPT), else it only signs
};

// ListContainers: the containers the session sees, in the token's order of their keys. A group
// is a container when it holds a key (private or public) or an end-entity certificate whose
// key the token hides until login; a CA certificate alone is not. Whether the key may decrypt
// comes from the private key, else the public key (CKA_ENCRYPT), else the certificate's key
// usage. Nullopt with the search's error as the last error (a module that answers more objects
// than it may: NTE_FAIL).
std::optional<std::vector<TokenContainer>> ListContainers(TokenSession& session);

}  // namespace platform::pkcs11
