// The contents of a loaded type library, held as the descriptions its callers are handed
// (TYPEATTR, FUNCDESC, VARDESC, TLIBATTR) with the names and help texts beside them, and the
// reader of the library image that modules carry.
//
// Image format (little-endian; written by platform/com/typelib_image.py):
//   image  := "NTLB" u16 format(=1) u32 length-of-lib lib {padding a section may add}
//   lib    := guid u16 major u16 minor u32 lcid u16 libflags str name str doc str helpfile
//             u32 helpcontext u16 nimports {guid} u16 ntypes {type}
//   type   := u8 typekind guid u16 typeflags u16 major u16 minor str name str doc u32 helpcontext
//             u16 cbSizeVft u32 cbSizeInstance u16 cbAlignment
//             u16 nimpl {u32 href u32 implflags} u16 nfuncs {func} u16 nvars {var}
//   func   := i32 memid u8 invkind u8 funckind u16 oVft u16 funcflags tdesc str name str doc
//             u32 helpcontext u16 nparams {str name tdesc u16 paramflags}
//   var    := i32 memid u8 varkind u16 varflags tdesc i32 value str name str doc u32 helpcontext
//   tdesc  := u16 vt [tdesc when vt is VT_PTR or VT_SAFEARRAY] [u32 href when VT_USERDEFINED]
//   str    := u32 byte length, UTF-8;  guid := the 16 bytes of GUID in memory order
// An href below 0x80000000 is the index of a type of the library; 0x80000000 + i names the
// import i, a type of the platform's standard library (IUnknown, IDispatch) by its GUID.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/com/typeinfo.h"

namespace platform::com::typelib {

inline constexpr HREFTYPE kImportedRef = 0x80000000u;

struct FuncData {
  FUNCDESC desc{};
  std::u16string name;
  std::u16string doc;
  DWORD help_context = 0;
  std::vector<std::u16string> param_names;
  std::vector<ELEMDESC> params;
};

struct VarData {
  VARDESC desc{};
  VARIANT value{};  // the constant of a VAR_CONST (VT_I4)
  std::u16string name;
  std::u16string doc;
  DWORD help_context = 0;
};

struct ImplData {
  HREFTYPE href = 0;
  INT flags = 0;
};

struct TypeData {
  TYPEATTR attr{};
  std::u16string name;
  std::u16string doc;
  DWORD help_context = 0;
  std::vector<ImplData> impls;
  std::vector<FuncData> funcs;
  std::vector<VarData> vars;
};

struct LibraryData {
  TLIBATTR attr{};
  std::u16string name;
  std::u16string doc;
  std::u16string help_file;
  DWORD help_context = 0;
  std::vector<GUID> imports;
  std::vector<TypeData> types;
  // Nested type descriptions that the descriptions above point to; a deque never moves them.
  std::deque<TYPEDESC> nested;
};

// ParseImage: the library described by `image`, or null when the bytes are not a well-formed
// image (wrong magic or format, a count or length running past the end, bytes left over, an
// href to no type, nesting deeper than a few levels).
std::unique_ptr<LibraryData> ParseImage(std::span<const std::uint8_t> image);

// LinkDescriptions: points each description's internal pointers (parameter arrays, constant
// values) at the storage of `data`; called once the data has its final place.
void LinkDescriptions(LibraryData& data);

// MakeStandardLibraryData: the platform's standard library, which every automation library
// imports: the names, identities and inheritance of IUnknown and IDispatch.
std::unique_ptr<LibraryData> MakeStandardLibraryData();

}  // namespace platform::com::typelib
