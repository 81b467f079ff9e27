// The enumerations of the module's type library, defined once for every side: the action flags,
// certificate roles and the option sets of the configuration properties, with their names and
// values, made from the one table crypto/engine/vd_enums.inc. Each value is a 32-bit constant in
// the type library; here each has the type of the engine field or parameter it is used with.
#pragma once

#include "platform/win_types.h"

namespace vd_enum_type {
#define VD_ENUM(name, guid, help, type) using name = type;
#define VD_VALUE(enumeration, cname, tname, value, help)
#define VD_ENUM_END(name)
#include "crypto/engine/vd_enums.inc"
#undef VD_ENUM
#undef VD_VALUE
#undef VD_ENUM_END
}  // namespace vd_enum_type

#define VD_ENUM(name, guid, help, type)
#define VD_VALUE(enumeration, cname, tname, value, help) \
  inline constexpr vd_enum_type::enumeration cname = value;
#define VD_ENUM_END(name)
#include "crypto/engine/vd_enums.inc"
#undef VD_ENUM
#undef VD_VALUE
#undef VD_ENUM_END
