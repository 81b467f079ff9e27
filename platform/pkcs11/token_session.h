// TokenSession: a session with the token of a loaded module, the user's login on it (the PIN
// asked through the platform's PIN prompt, never kept) and the object calls the providers need.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pkcs11/pkcs11_module.h"
#include "platform/win_types.h"

namespace platform::pkcs11 {

using ObjectHandle = unsigned long;

class TokenSession;
using TokenSessionRef = std::shared_ptr<TokenSession>;

class TokenSession {
 public:
  // Open: a session (read-write when `read_write`) on the first slot of `module` that holds an
  // initialised token. Null with the last error SCARD_E_NO_READERS_AVAILABLE (the module has no
  // slot), SCARD_E_NO_SMARTCARD (no initialised token in any slot) or the call's TokenError
  // (NTE_FAIL for a slot list over kMaxListItems or over the buffer given).
  static TokenSessionRef Open(Pkcs11ModuleRef module, bool read_write);

  ~TokenSession();
  TokenSession(const TokenSession&) = delete;
  TokenSession& operator=(const TokenSession&) = delete;

  // LogIn: logs the user in unless the session already is; the PIN is asked through the PIN
  // prompt with `key_name` saying which key (a token with its own PIN pad asks itself). 0, or
  // SCARD_W_CANCELLED_BY_USER (prompt cancelled), SCARD_W_WRONG_CHV (wrong PIN),
  // SCARD_W_CHV_BLOCKED, or another TokenError. The PIN is wiped once it is used.
  DWORD LogIn(std::u16string_view key_name);

  // FindObjects: the handles of every object of class `object_class` the session sees, into
  // *found. 0, or the search's TokenError; a module that answers more handles than the buffer
  // it was given, or more than kMaxListItems in all, is NTE_FAIL (its error), *found empty.
  DWORD FindObjects(unsigned long object_class, std::vector<ObjectHandle>* found);
  // Attribute: the bytes of attribute `type` of `object`; nullopt when it cannot be read or the
  // module answers a length beyond kMaxAnswerBytes or beyond the buffer it was given.
  std::optional<std::vector<BYTE>> Attribute(ObjectHandle object, unsigned long type);
  // BoolAttribute: a CK_BBOOL attribute; `fallback` when it cannot be read.
  bool BoolAttribute(ObjectHandle object, unsigned long type, bool fallback);
  // DestroyObject: removes `object` from the token; 0 or its TokenError.
  DWORD DestroyObject(ObjectHandle object);

  // Sign / Decrypt: one raw operation with `key` by `mechanism` (parameter as the mechanism
  // wants it); the output, or nullopt with the last error set (NTE_FAIL for an output length
  // beyond kMaxAnswerBytes or beyond the buffer given, and for an empty signature). Such a
  // broken answer leaves no operation active: the next one on the session starts afresh.
  std::optional<std::vector<BYTE>> Sign(ObjectHandle key, unsigned long mechanism,
                                        std::span<const BYTE> input);
  std::optional<std::vector<BYTE>> Decrypt(ObjectHandle key, unsigned long mechanism,
                                           const void* parameter, unsigned long parameter_length,
                                           std::span<const BYTE> input);

  const std::string& token_label() const { return token_label_; }
  unsigned long slot() const { return slot_; }
  const Pkcs11ModuleRef& module() const { return module_; }

  TokenSession(Pkcs11ModuleRef module, unsigned long slot, unsigned long session,
               std::string token_label, bool pin_pad);

 private:
  // RenewSession: a new session on the slot in place of this one, with the same flags, which
  // ends an operation that a module's broken answer left active (a too-small buffer does not
  // end it, and an operation cannot be ended otherwise); the old one stays when no new one
  // opens. Called with mutex_ held.
  void RenewSession();

  Pkcs11ModuleRef module_;
  unsigned long slot_;
  unsigned long session_;
  std::string token_label_;
  bool pin_pad_;
  std::mutex mutex_;  // one operation at a time on the session
};

}  // namespace platform::pkcs11
