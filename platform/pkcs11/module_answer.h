// A token module's numbers, checked before they are used: the counts and lengths a PKCS#11
// module answers run in this process's memory, so a count over the buffer it was given, or a
// size beyond any card's, is the module's error, never an allocation or a read past a buffer.
// Included only by the token layer's sources.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/pkcs11/cryptoki.h"

namespace platform::pkcs11 {

// The most items of one list a token may answer: slots, mechanisms, objects of one class. A
// card holds a few dozen objects; a module claiming more is broken.
inline constexpr std::size_t kMaxListItems = 1024;
// The longest byte answer a token may give: one attribute (a certificate, a label), one
// signature or decryption.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;
// What a module's broken answer counts as (TokenError gives it as NTE_FAIL).
inline constexpr ck_rv_t kBrokenAnswer = CKR_GENERAL_ERROR;

// What ReadSized reads: a list or attribute, whose size query stands alone, or the output of a
// cryptographic operation (C_Sign, C_Decrypt), which only a call with a buffer ends.
enum class SizedAnswer { kList, kOperation };

// ReadSized: PKCS#11's two calls, `call(nullptr, &count)` for the count and then `call(buffer,
// &count)` with a buffer of that many items, into *out. A module that answers
// CKR_BUFFER_TOO_SMALL (the list grew between the calls) is asked again, three rounds at most.
// CKR_OK with the items; the module's failure; or kBrokenAnswer for a count over `max_items`
// (CK_UNAVAILABLE_INFORMATION included) or a filled count over the buffer given (the buffer
// is then cleansed, not handed on). For kOperation a count of 0 is still followed by the call
// with a buffer (of one item), so that the operation ends; after kBrokenAnswer the operation
// may still be active on the session, which the caller then ends.
template <typename T, typename Call>
ck_rv_t ReadSized(Call&& call, std::size_t max_items, std::vector<T>* out,
                  SizedAnswer kind = SizedAnswer::kList) {
  out->clear();
  for (int round = 0; round < 3; ++round) {
    unsigned long count = 0;
    ck_rv_t rv = call(static_cast<T*>(nullptr), &count);
    if (rv != CKR_OK) return rv;
    if (count > max_items) return kBrokenAnswer;
    if (count == 0 && kind == SizedAnswer::kList) return CKR_OK;
    std::vector<T> buffer(count == 0 ? 1 : count);
    unsigned long filled = count;
    rv = call(buffer.data(), &filled);
    if (rv == CKR_BUFFER_TOO_SMALL) continue;
    if (rv != CKR_OK) return rv;
    if (filled > count) {
      // What was filled may be a decrypted key; it is not handed on.
      OPENSSL_cleanse(buffer.data(), buffer.size() * sizeof(T));
      return kBrokenAnswer;
    }
    buffer.resize(filled);
    *out = std::move(buffer);
    return CKR_OK;
  }
  return kBrokenAnswer;
}

}  // namespace platform::pkcs11
