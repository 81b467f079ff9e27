// The file bundle: the contents of listed files as one message, optionally after a header that
// names each file with its size, times and attributes ("NodrimFiles:" format). The engine's
// BuildFileBundle, IsFileBundle and SaveMessageOrUnpackBundle are defined in file_bundle.cpp.
#pragma once

#include <cstdint>

#include "crypto/engine/vd_enums.h"
#include "platform/win_types.h"

// kBundleReadPiece: the largest piece BuildFileBundle reads into a buffer before it hands the
// piece to a read observer.
inline constexpr std::uint64_t kBundleReadPiece = std::uint64_t{8} << 20;

// ReplaceByte: replaces every byte `find` among the `length` bytes at `buffer` by `replace`.
void ReplaceByte(BYTE* buffer, BYTE find, BYTE replace, DWORD length);
