// A PKCS#11 module for the card tests that answers wrong counts and lengths, or hides a key's
// modulus, on request. It forwards every call to the module named by NODRIM_ODD_TOKEN_TARGET
// (SoftHSM2) and, as NODRIM_ODD_TOKEN names at the time of each call, breaks one kind of answer:
//   slots-huge / slots-overfill        C_GetSlotList's count: 2^40 asked, or beyond the buffer
//   find-overcount                     C_FindObjects claims 4096 handles, whatever the buffer
//   find-endless                       C_FindObjects never says "no more"
//   value-huge / value-overfill        a CKA_VALUE length: 2^40 asked, or beyond the buffer
//   mechanisms-huge / -overfill        C_GetMechanismList's count, likewise
//   sign-huge / sign-overfill          C_Sign's signature length, likewise
//   sign-empty / sign-empty-filled     C_Sign's signature length 0: asked, or filled
//   modulus-hidden-on-private-keys     private keys do not show CKA_MODULUS
//   modulus-hidden                     no object shows CKA_MODULUS
// It only claims: it never writes beyond a buffer it was given.
#ifndef CRYPTOKI_GNU
#define CRYPTOKI_GNU 1
#endif
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <stdlib.h>
#include <string.h>

namespace {

ck_function_list g_target;  // the forwarded module's entry points
ck_function_list g_odd;     // what this module hands out: the target's, some replaced

constexpr unsigned long kHuge = 1UL << 40;
constexpr unsigned long kBeyond = 4096;

bool Mode(const char* name) {
  const char* mode = getenv("NODRIM_ODD_TOKEN");
  return mode != nullptr && strcmp(mode, name) == 0;
}

// Break: a count or length answer `*n` of a call that was given `buffer`, broken as the modes
// `huge` (the size query) and `overfill` (the filling call) say.
void Break(const void* buffer, unsigned long* n, const char* huge, const char* overfill) {
  if (buffer == nullptr && Mode(huge)) *n = kHuge;
  if (buffer != nullptr && Mode(overfill)) *n += kBeyond;
}

ck_rv_t OddGetSlotList(unsigned char present, ck_slot_id_t* list, unsigned long* count) {
  const ck_rv_t rv = g_target.C_GetSlotList(present, list, count);
  if (rv == CKR_OK) Break(list, count, "slots-huge", "slots-overfill");
  return rv;
}

ck_rv_t OddFindObjects(ck_session_handle_t session, ck_object_handle_t* objects,
                       unsigned long max, unsigned long* count) {
  if (Mode("find-endless")) {
    if (objects == nullptr || max == 0 || count == nullptr) return CKR_ARGUMENTS_BAD;
    objects[0] = 1;
    *count = 1;
    return CKR_OK;
  }
  const ck_rv_t rv = g_target.C_FindObjects(session, objects, max, count);
  if (rv == CKR_OK && Mode("find-overcount")) *count = kBeyond;
  return rv;
}

// IsPrivateKey: whether `object` is a private key.
bool IsPrivateKey(ck_session_handle_t session, ck_object_handle_t object) {
  ck_object_class_t object_class = 0;
  ck_attribute query{CKA_CLASS, &object_class, sizeof object_class};
  return g_target.C_GetAttributeValue(session, object, &query, 1) == CKR_OK &&
         object_class == CKO_PRIVATE_KEY;
}

ck_rv_t OddGetAttributeValue(ck_session_handle_t session, ck_object_handle_t object,
                             ck_attribute* attributes, unsigned long count) {
  if (count == 1 && attributes[0].type == CKA_MODULUS &&
      (Mode("modulus-hidden") ||
       (Mode("modulus-hidden-on-private-keys") && IsPrivateKey(session, object)))) {
    attributes[0].value_len = CK_UNAVAILABLE_INFORMATION;
    return CKR_ATTRIBUTE_TYPE_INVALID;
  }
  const ck_rv_t rv = g_target.C_GetAttributeValue(session, object, attributes, count);
  if (rv == CKR_OK && count == 1 && attributes[0].type == CKA_VALUE)
    Break(attributes[0].value, &attributes[0].value_len, "value-huge", "value-overfill");
  return rv;
}

ck_rv_t OddGetMechanismList(ck_slot_id_t slot, ck_mechanism_type_t* types,
                            unsigned long* count) {
  const ck_rv_t rv = g_target.C_GetMechanismList(slot, types, count);
  if (rv == CKR_OK) Break(types, count, "mechanisms-huge", "mechanisms-overfill");
  return rv;
}

ck_rv_t OddSign(ck_session_handle_t session, unsigned char* data, unsigned long length,
                unsigned char* signature, unsigned long* signature_length) {
  const ck_rv_t rv = g_target.C_Sign(session, data, length, signature, signature_length);
  if (rv != CKR_OK) return rv;
  Break(signature, signature_length, "sign-huge", "sign-overfill");
  if ((signature == nullptr && Mode("sign-empty")) ||
      (signature != nullptr && Mode("sign-empty-filled"))) {
    *signature_length = 0;
  }
  return rv;
}

// Ready: loads the target once and makes this module's entry points.
bool Ready() {
  static const bool ready = [] {
    const char* path = getenv("NODRIM_ODD_TOKEN_TARGET");
    void* library = path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
    auto get = library != nullptr ? reinterpret_cast<CK_C_GetFunctionList>(
                                        dlsym(library, "C_GetFunctionList"))
                                  : nullptr;
    ck_function_list* target = nullptr;
    if (get == nullptr || get(&target) != CKR_OK || target == nullptr) return false;
    g_target = *target;
    g_odd = *target;
    g_odd.C_GetSlotList = OddGetSlotList;
    g_odd.C_FindObjects = OddFindObjects;
    g_odd.C_GetAttributeValue = OddGetAttributeValue;
    g_odd.C_GetMechanismList = OddGetMechanismList;
    g_odd.C_Sign = OddSign;
    return true;
  }();
  return ready;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ck_rv_t C_GetFunctionList(
    ck_function_list** list) {
  if (list == nullptr) return CKR_ARGUMENTS_BAD;
  if (!Ready()) return CKR_GENERAL_ERROR;
  *list = &g_odd;
  return CKR_OK;
}
