// The engine operations of the member table: each entry's work, as the table gives it, on the
// one engine; and the BSTR helpers they share.
#include "crypto/com/palvex_ops.h"

#include "crypto/certs/cert_selection.h"
#include "crypto/certs/cert_text_results.h"
#include "crypto/certs/default_certs.h"
#include "crypto/certs/pem_store.h"
#include "crypto/create/create_operation.h"
#include "crypto/create/message_hash.h"
#include "crypto/csp/card_delete.h"
#include "crypto/csp/csp_dialog.h"
#include "crypto/csp/csp_select.h"
#include "crypto/decode/decode_core.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/mail/send_mail.h"
#include "crypto/timestamp/time_stamp_responder.h"
#include "crypto/timestamp/time_stamp_results.h"
#include "crypto/validation/chain_check.h"

namespace vardec::face {

// The length comes from SysStringLen, so embedded nulls are kept; a null BSTR and an empty one
// both give an empty view, with no way to tell them apart.
std::u16string_view View(BSTR text) {
  if (text == nullptr) return {};
  return std::u16string_view(text, SysStringLen(text));
}

// Unlike View, a null pointer stays distinct: only null gives nullopt, while an empty non-null
// BSTR gives an engaged empty view.
std::optional<std::u16string_view> OptView(BSTR text) {
  if (text == nullptr) return std::nullopt;
  return View(text);
}

LONG HandOut(LONG result, const std::u16string& text, BSTR* out) {
  *out = nullptr;
  // *out is cleared first, so a failing operation never leaves a caller's earlier pointer in
  // place; a nonzero result passes through without being recorded again.
  if (result != 0) return result;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // A failed allocation turns a successful operation into a failure, recorded in lastError so the
  // returned number and the recorded one agree.
  if (*out == nullptr) {
    Engine().lastError.Set(kMsgOutOfMemory, 0);
    return kMsgOutOfMemory;
  }
  return 0;
}

// No result check and nothing recorded: *out is null when the allocation fails, and the caller's
// number stays as it was.
void HandOutAlways(const std::u16string& text, BSTR* out) {
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

LONG HandOutOpt(LONG result, const std::optional<std::u16string>& text, BSTR* out) {
  *out = nullptr;
  // With result 0 and no text, 0 is returned alongside a null BSTR, so success does not promise a
  // text.
  if (result != 0 || !text) return result;
  return HandOut(result, *text, out);
}

// noexcept because it runs where an exception has already ended the operation.
LONG FailedByException(LONG number) noexcept {
  Engine().lastError.Set(number, 0);
  return number;
}

LONG RefuseNull() {
  Engine().lastError.Set(kMsgInternalError, 0);
  return kMsgInternalError;
}

// The operations, one per entry of the member table. Arguments a worker does not use are named
// by the table and simply not read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

#define VD_BODY_CREATE(flags, input, output, add_certs, can_change, data)                          \
  return vardec::create::RunCreateOperation(Engine(), input, output, add_certs, flags, can_change, \
                                            data);
// The decode body goes through DecodeOperation rather than calling the core directly.
#define VD_BODY_DECODE(flags, input, destination, data, index, text_out, number_out) \
  return DecodeOperation(flags, input, destination, data, index, text_out, number_out);
#define VD_BODY_HASH(flags, input, algorithm, out) \
  return vardec::create::ComputeMessageHash(Engine(), input, algorithm, out, flags);
#define VD_BODY_CALL(expression) return expression;
// The table's call expression writes into the local named `text`, which is why each of these
// bodies declares it under exactly that name.
#define VD_BODY_TEXT(call, out) \
  std::u16string text;          \
  LONG result = call;           \
  return HandOut(result, text, out);
// Whatever the call left in `text` is handed out even when the result is nonzero.
#define VD_BODY_TEXTALWAYS(call, out) \
  std::u16string text;                \
  LONG result = call;                 \
  HandOutAlways(text, out);           \
  return result;
#define VD_BODY_OPTTEXT(call, out)    \
  std::optional<std::u16string> text; \
  LONG result = call;                 \
  return HandOutOpt(result, text, out);

// Each table entry becomes a function with the entry's `eng` parameters; token pasting picks its
// body, so work CALL expands to VD_BODY_CALL.
#define VD_ENTRY(kind, disp, entry, id, rule, exp, com, eng, comargs, expargs, comouts, expouts, \
                 ret, work)                                                                      \
  LONG entry eng { VD_BODY_##work }
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY

#pragma GCC diagnostic pop

LONG DecodeOperation(DWORD flags, BSTR input, BSTR destination, BSTR data, LONG index,
                     BSTR* text_out, INT* number_out) {
  // The core takes input before flags, the reverse of this function's own parameter order.
  return vardec::decode::RunDecodeOperation(Engine(), input, flags, destination, data, index,
                                            text_out, number_out);
}

}  // namespace vardec::face
