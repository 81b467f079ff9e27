// The file bundle: the contents of listed files as one message, optionally after a header that
// names each file with its size, times and attributes ("NodrimFiles:" format). The engine's
// BuildFileBundle, IsFileBundle and SaveMessageOrUnpackBundle are defined in file_bundle.cpp.
#pragma once

#include "crypto/engine/vd_enums.h"
#include "platform/win_types.h"


// ReplaceByte: replaces every byte `find` among the `length` bytes at `buffer` by `replace`.
void ReplaceByte(BYTE* buffer, BYTE find, BYTE replace, DWORD length);
