// IPalvex, the crypto module's public face: the identities of its type library, class and
// interface, and the dual interface whose 316 entries follow IDispatch in the member table's
// order. Clients that bind by vtable position rely on that order.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/safearray.h"
#include "platform/win_types.h"

// LIBID_VARDECLib {4ADC5181-B607-11D4-B395-0001020F4519}, version 5.2.
inline constexpr GUID LIBID_VARDECLib = {
    0x4ADC5181, 0xB607, 0x11D4, {0xB3, 0x95, 0x00, 0x01, 0x02, 0x0F, 0x45, 0x19}};
// CLSID_Palvex {4ADC518E-B607-11D4-B395-0001020F4519}.
inline constexpr CLSID CLSID_Palvex = {
    0x4ADC518E, 0xB607, 0x11D4, {0xB3, 0x95, 0x00, 0x01, 0x02, 0x0F, 0x45, 0x19}};
// IID_IPalvex {4ADC518D-B607-11D4-B395-0001020F4519}.
inline constexpr IID IID_IPalvex = {
    0x4ADC518D, 0xB607, 0x11D4, {0xB3, 0x95, 0x00, 0x01, 0x02, 0x0F, 0x45, 0x19}};

inline constexpr WORD kVardecLibMajor = 5;
inline constexpr WORD kVardecLibMinor = 2;

// IPalvex: every entry returns an HRESULT; strings and arrays passed out are the caller's to free.
struct IPalvex : IDispatch {
#define VD_ENTRY(kind, disp, entry, id, rule, exp, com, ...) \
  virtual HRESULT STDMETHODCALLTYPE entry com = 0;
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY

 protected:
  ~IPalvex() = default;
};
