// The masks over the VdAction flags with which the create and decode cores tell the operation
// from its modifiers and the information queries.
#pragma once

#include "crypto/engine/vd_enums.h"
#include "platform/win_types.h"

// The bits that choose the operation (in both cores); the others only modify it.
inline constexpr DWORD kOperationMask = 0xFF300047;
// The bits that choose an information query.
inline constexpr DWORD kQueryMask = 0xFCFFFF00;
