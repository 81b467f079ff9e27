// The exported functions: one per entry of the member table that has an export name, with the
// operation's parameters and result, under the front-door lock. A null out-pointer is 6.
#include <new>
#include <string_view>

#include "crypto/com/front_door.h"
#include "crypto/com/palvex_ops.h"
#include "crypto/engine/messages/message_numbers.h"

namespace {

template <typename... P>
bool AnyNull(P*... pointers) {
  return ((pointers == nullptr) || ...);
}

// LeavesLastError: whether the entry `entry` only reads the error record, so that a null
// out-pointer given to it is 6 without taking the place of the failure the caller wants to read.
constexpr bool LeavesLastError(std::string_view entry) {
  return entry == "get_LastErrorStr" || entry == "get_LastErrorInfoStr";
}

// NullOut: 6 for a null out-pointer, also put in the error record unless `leaves_last_error`.
LONG NullOut(bool leaves_last_error) {
  return leaves_last_error ? kMsgInternalError : vardec::face::RefuseNull();
}

}  // namespace

// Nothing thrown inside the engine crosses the function: memory is 2, anything else 6.
#define VD_EXPORT_DEF(name, entry, eng, args, outs)                 \
  extern "C" __attribute__((visibility("default"))) LONG name eng { \
    vardec::FrontDoor door;                                         \
    try {                                                           \
      if (AnyNull outs) return NullOut(LeavesLastError(#entry));    \
      return vardec::face::entry args;                              \
    } catch (const std::bad_alloc&) {                               \
      return vardec::face::FailedByException(kMsgOutOfMemory);      \
    } catch (...) {                                                 \
      return vardec::face::FailedByException(kMsgInternalError);    \
    }                                                               \
  }
#define VD_SKIP(...)
#define VD_EXPORT_EXP(name) VD_EXPORT_DEF(name,
#define VD_EXPORT_NOEXP VD_SKIP(

#define VD_ENTRY(kind, disp, entry, id, rule, exp, com, eng, comargs, expargs, comouts, expouts, \
                 ret, work)                                                                      \
  VD_EXPORT_##exp entry, eng, expargs, expouts)
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY
