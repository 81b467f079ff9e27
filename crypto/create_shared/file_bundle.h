// The file bundle: the contents of listed files as one message, optionally after a header that
// names each file with its size, times and attributes ("NodrimFiles:" format): building one,
// recognising one in the engine's last message, and saving or unpacking that message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "platform/win_types.h"

// kBundleReadPiece: the largest piece BuildFileBundle reads into a buffer before it hands the
// piece to a read observer.
inline constexpr std::uint64_t kBundleReadPiece = std::uint64_t{8} << 20;

// ReplaceByte: replaces every byte `find` among the `length` bytes at `buffer` by `replace`.
void ReplaceByte(BYTE* buffer, BYTE find, BYTE replace, DWORD length);

namespace vardec {

// BuildFileBundle: the file bundle of the paths in *file_list ("|" or LF between them). Without
// `buffer` it gives the header length and the total length; with a buffer of *total_length
// bytes and the header length of that first call it fills the buffer, rewrites *file_list with
// LF between its paths and counts them in the engine's bundleFileCount. With separate-file
// processing only the first path is taken and *rest (when asked) is the offset of the next path
// in the rewritten list, npos after the last. 0; 14, 15, 16, 17, 29 or 2; both lengths 0 on
// failure. Without a header, `on_read` (when given) sees each piece of the buffer as soon as it
// is read, in order, with `read_context`; given without a buffer (and with the lengths of the
// first call), it sees the files' bytes in bounded pieces that are kept nowhere, and the list is
// rewritten as with a buffer.
LONG BuildFileBundle(CCryptoContext& engine, std::string* file_list, DWORD* header_length,
                     BYTE* buffer, DWORD* total_length, bool with_header,
                     std::string::size_type* rest,
                     void (*on_read)(void*, const BYTE*, DWORD) = nullptr,
                     void* read_context = nullptr);

// IsFileBundle: whether the engine's lastMessage starts with a bundle header whose length lies
// within the message; caches that length (0: no header) in bundleHeaderEnd.
bool IsFileBundle(CCryptoContext& engine);

// SaveMessageOrUnpackBundle: writes the engine's lastMessage to the file `destination`, or with
// CfgFileHeader unpacks the bundle it holds into the folder `destination`. 0; 19 for no
// destination; 1 or 2 when it cannot be converted; 18 for a message that is no sound bundle
// (nothing written); 20 when a file cannot be created or written.
LONG SaveMessageOrUnpackBundle(CCryptoContext& engine, std::u16string_view destination);

}  // namespace vardec
