// An enveloped message in a file, walked with bounded reads instead of read whole: the message
// without its encrypted content (small, for OpenSSL's CMS to parse), and the encrypted content's
// octets handed on piece by piece. DER and BER (indefinite lengths, the content in chunks) alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/win_types.h"

namespace vardec {

// EnvelopedFileLayout: what a first walk over the file found.
struct EnvelopedFileLayout {
  // The ContentInfo with every element as in the file except the encrypted content, which is
  // left out; the four elements around it get definite lengths.
  std::vector<BYTE> shell_der;
  // The octets of the encrypted content (all chunks together).
  std::uint64_t content_length = 0;
};

// ScanEnvelopedFile: walks the `size` bytes of the open file `fd` (read with pread, the file
// offset untouched) as a ContentInfo of type envelopedData holding its encrypted content, and
// nothing after it. The layout; nullopt when the file has any other shape, when a read fails,
// or when the message without its content is larger than this reader keeps: the caller then
// reads the file whole and lets OpenSSL give the verdict.
std::optional<EnvelopedFileLayout> ScanEnvelopedFile(int fd, std::uint64_t size);

// ContentSink: takes the next `size` octets of the encrypted content; false stops the walk.
using ContentSink = std::function<bool(const BYTE* data, std::size_t size)>;

// ReadEnvelopedContent: the encrypted content of the file that ScanEnvelopedFile accepted,
// handed to `sink` in order, in pieces of at most one read buffer (1 MiB). False when a read
// fails, the file no longer has that shape, or the sink refused a piece.
bool ReadEnvelopedContent(int fd, std::uint64_t size, const ContentSink& sink);

}  // namespace vardec
