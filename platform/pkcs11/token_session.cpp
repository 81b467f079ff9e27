// Sessions, login and object calls on a token.
#include "platform/pkcs11/token_session.h"

#include "platform/pkcs11/cryptoki.h"
#include "platform/pkcs11/module_answer.h"
#include "platform/pkcs11/token_error.h"
#include "platform/sys/last_error.h"
#include "platform/ui/pin_prompt.h"
#include "platform/ui/window_types.h"
#include "platform/win_error.h"

namespace platform::pkcs11 {
namespace {

// A token text field: fixed width, padded with blanks.
std::string Padded(const unsigned char* text, size_t size) {
  std::string out(reinterpret_cast<const char*>(text), size);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\0')) out.pop_back();
  return out;
}

}  // namespace

TokenSession::TokenSession(Pkcs11ModuleRef module, unsigned long slot, unsigned long session,
                           std::string token_label, bool pin_pad)
    : module_(std::move(module)),
      slot_(slot),
      session_(session),
      token_label_(std::move(token_label)),
      pin_pad_(pin_pad) {}

// The destructor closes whatever handle session_ holds at that moment, which after a RenewSession
// is the renewed handle rather than the one the constructor was given.
TokenSession::~TokenSession() { module_->functions()->C_CloseSession(session_); }

TokenSessionRef TokenSession::Open(Pkcs11ModuleRef module, bool read_write) {
  if (!module) return nullptr;
  ck_function_list* f = module->functions();
  // All slots, whether or not a token is present: none at all is "no reader".
  std::vector<ck_slot_id_t> slots;
  // The first argument 0 asks for every slot, not only those with a token present; the lambda
  // adapts C_GetSlotList to ReadSized's buffer-and-count form, bounded by kMaxListItems.
  const ck_rv_t listed = ReadSized(
      [f](ck_slot_id_t* list, unsigned long* count) { return f->C_GetSlotList(0, list, count); },
      kMaxListItems, &slots);
  if (listed != CKR_OK) {
    SetLastError(TokenError(listed));
    return nullptr;
  }
  // Only a module with no slot at all maps to SCARD_E_NO_READERS_AVAILABLE; slots that exist but
  // hold no initialised token fall through the loop to SCARD_E_NO_SMARTCARD.
  if (slots.empty()) {
    SetLastError(static_cast<DWORD>(SCARD_E_NO_READERS_AVAILABLE));
    return nullptr;
  }
  for (ck_slot_id_t slot : slots) {
    ck_token_info info{};
    // A slot whose token info cannot be read, or whose token is not initialised, is skipped rather
    // than failing the whole open, so a later slot can still be used.
    if (f->C_GetTokenInfo(slot, &info) != CKR_OK || !(info.flags & CKF_TOKEN_INITIALIZED))
      continue;
    ck_session_handle_t session = 0;
    // Cryptoki requires CKF_SERIAL_SESSION on every C_OpenSession; CKF_RW_SESSION is added only
    // when a read-write session is asked for.
    const ck_flags_t flags = CKF_SERIAL_SESSION | (read_write ? CKF_RW_SESSION : 0);
    const ck_rv_t rv = f->C_OpenSession(slot, flags, nullptr, nullptr, &session);
    // The first initialised token decides: if its session cannot be opened, Open returns at once
    // and does not try later slots.
    if (rv != CKR_OK) {
      SetLastError(TokenError(rv));
      return nullptr;
    }
    // The label is the fixed-width info.label field with its padding stripped, and pin_pad records
    // a protected authentication path so that LogIn does not prompt.
    return std::make_shared<TokenSession>(
        std::move(module), slot, session, Padded(info.label, sizeof info.label),
        (info.flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0);
  }
  SetLastError(static_cast<DWORD>(SCARD_E_NO_SMARTCARD));
  return nullptr;
}

DWORD TokenSession::LogIn(std::u16string_view key_name) {
  std::lock_guard guard(mutex_);
  ck_function_list* f = module_->functions();
  ck_session_info info{};
  // A session already in a user-functions state means the user is logged in, and 0 comes back
  // without a prompt; if C_GetSessionInfo fails, the login is simply attempted.
  if (f->C_GetSessionInfo(session_, &info) == CKR_OK &&
      (info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS))
    return 0;
  ck_rv_t rv;
  if (pin_pad_) {
    // With a PIN pad the PIN pointer is null and its length 0, which tells the token to collect
    // the PIN itself.
    rv = f->C_Login(session_, CKU_USER, nullptr, 0);
  } else {
    std::string pin;
    const INT_PTR answer = ui::PromptForPin(nullptr, u"PIN čipové karty", key_name, &pin);
    // Any answer other than IDOK counts as a cancel; the PIN buffer is wiped on this path too
    // before returning.
    if (answer != IDOK) {
      ui::WipeSecret(pin);
      return static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER);
    }
    rv = f->C_Login(session_, CKU_USER, reinterpret_cast<unsigned char*>(pin.data()),
                    pin.size());
    ui::WipeSecret(pin);
  }
  // An already-logged-in answer counts as success; every other code, CKR_OK included, goes through
  // TokenError.
  if (rv == CKR_USER_ALREADY_LOGGED_IN) return 0;
  return TokenError(rv);
}

DWORD TokenSession::FindObjects(unsigned long object_class, std::vector<ObjectHandle>* found) {
  std::lock_guard guard(mutex_);
  // Cleared first, so a failure before the search starts leaves no handles from an earlier call.
  found->clear();
  ck_function_list* f = module_->functions();
  // A one-attribute template matching only CKA_CLASS; it points at the object_class parameter,
  // which lives for the whole search.
  ck_attribute query{CKA_CLASS, &object_class, sizeof object_class};
  ck_rv_t rv = f->C_FindObjectsInit(session_, &query, 1);
  if (rv != CKR_OK) return TokenError(rv);
  constexpr unsigned long kBatch = 32;
  ck_object_handle_t batch[kBatch];
  // Each round brings one handle at least, so the bound on the handles bounds the rounds too.
  for (;;) {
    unsigned long n = 0;
    rv = f->C_FindObjects(session_, batch, kBatch, &n);
    // A failed call or a round with no handles ends the loop; n == 0 is the normal end of the
    // search.
    if (rv != CKR_OK || n == 0) break;
    // A count above the 32 asked for, or a running total beyond kMaxListItems, becomes
    // kBrokenAnswer before anything is inserted.
    if (n > kBatch || found->size() + n > kMaxListItems) {
      rv = kBrokenAnswer;
      break;
    }
    found->insert(found->end(), batch, batch + n);
  }
  // Runs on every path once C_FindObjectsInit succeeded, failures included, so the session can
  // start another search; its own result is ignored.
  f->C_FindObjectsFinal(session_);
  // The handles gathered so far are dropped on any failure, so *found is either complete or empty.
  if (rv != CKR_OK) found->clear();
  return TokenError(rv);
}

std::optional<std::vector<BYTE>> TokenSession::Attribute(ObjectHandle object,
                                                         unsigned long type) {
  std::lock_guard guard(mutex_);
  ck_function_list* f = module_->functions();
  std::vector<BYTE> bytes;
  const ck_rv_t rv = ReadSized(
      [&](BYTE* buffer, unsigned long* length) {
        // A null buffer is the length query and must carry length 0; otherwise *length is the
        // buffer's capacity, and the module's value_len is copied back out either way.
        ck_attribute attribute{type, buffer, buffer == nullptr ? 0 : *length};
        const ck_rv_t answer = f->C_GetAttributeValue(session_, object, &attribute, 1);
        *length = attribute.value_len;
        return answer;
      },
      kMaxAnswerBytes, &bytes);
  if (rv != CKR_OK) return std::nullopt;
  return bytes;
}

bool TokenSession::BoolAttribute(ObjectHandle object, unsigned long type, bool fallback) {
  const std::optional<std::vector<BYTE>> bytes = Attribute(object, type);
  // Only a one-byte answer is read as a CK_BBOOL, nonzero meaning true; a 4-byte answer, for
  // example, gives fallback just like a failed read.
  return bytes && bytes->size() == 1 ? (*bytes)[0] != 0 : fallback;
}

DWORD TokenSession::DestroyObject(ObjectHandle object) {
  std::lock_guard guard(mutex_);
  return TokenError(module_->functions()->C_DestroyObject(session_, object));
}

void TokenSession::RenewSession() {
  ck_function_list* f = module_->functions();
  ck_session_info info{};
  // Takes no lock itself; if the old session's info cannot be read, that session and any operation
  // left active in it stay as they are.
  if (f->C_GetSessionInfo(session_, &info) != CKR_OK) return;
  ck_session_handle_t renewed = 0;
  // Only the serial and read-write bits of the old session's flags carry over to the new one.
  if (f->C_OpenSession(slot_, info.flags & (CKF_SERIAL_SESSION | CKF_RW_SESSION), nullptr,
                       nullptr, &renewed) != CKR_OK) {
    return;
  }
  // Opened before the old one closes, so the token keeps the user's login, which its sessions
  // share; the object handles are the same in every session.
  f->C_CloseSession(session_);
  // Replaced only after the new session opened and the old one closed.
  session_ = renewed;
}

std::optional<std::vector<BYTE>> TokenSession::Sign(ObjectHandle key, unsigned long mechanism,
                                                    std::span<const BYTE> input) {
  std::lock_guard guard(mutex_);
  ck_function_list* f = module_->functions();
  ck_mechanism m{mechanism, nullptr, 0};
  ck_rv_t rv = f->C_SignInit(session_, &m, key);
  // The Cryptoki C_Sign signature takes a non-const data pointer, hence the cast.
  auto* data = const_cast<BYTE*>(input.data());
  std::vector<BYTE> out;
  if (rv == CKR_OK) {
    rv = ReadSized(
        [&](BYTE* buffer, unsigned long* length) {
          // The same input is passed to both the length query and the fetch; a length query or a
          // too-small buffer leaves the signing operation active between the calls.
          return f->C_Sign(session_, data, input.size(), buffer, length);
        },
        kMaxAnswerBytes, &out, SizedAnswer::kOperation);
    // Only kBrokenAnswer renews the session, to end an operation the module may have left active;
    // the error is still reported below.
    if (rv == kBrokenAnswer) RenewSession();
    // No mechanism signs into nothing: an empty signature is the module's error.
    if (rv == CKR_OK && out.empty()) rv = kBrokenAnswer;
  }
  if (rv != CKR_OK) {
    SetLastError(TokenError(rv));
    return std::nullopt;
  }
  return out;
}

std::optional<std::vector<BYTE>> TokenSession::Decrypt(ObjectHandle key, unsigned long mechanism,
                                                       const void* parameter,
                                                       unsigned long parameter_length,
                                                       std::span<const BYTE> input) {
  std::lock_guard guard(mutex_);
  ck_function_list* f = module_->functions();
  // The caller's parameter is passed through as given; ck_mechanism holds a non-const pointer,
  // hence the cast.
  ck_mechanism m{mechanism, const_cast<void*>(parameter), parameter_length};
  ck_rv_t rv = f->C_DecryptInit(session_, &m, key);
  auto* data = const_cast<BYTE*>(input.data());
  std::vector<BYTE> out;
  if (rv == CKR_OK) {
    rv = ReadSized(
        [&](BYTE* buffer, unsigned long* length) {
          return f->C_Decrypt(session_, data, input.size(), buffer, length);
        },
        kMaxAnswerBytes, &out, SizedAnswer::kOperation);
    // Unlike Sign, an empty output here is returned as success, not turned into an error.
    if (rv == kBrokenAnswer) RenewSession();
  }
  if (rv != CKR_OK) {
    SetLastError(TokenError(rv));
    return std::nullopt;
  }
  return out;
}

}  // namespace platform::pkcs11
