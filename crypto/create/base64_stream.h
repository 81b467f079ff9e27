// Base64Stream: the module's Base64 text of bytes fed in pieces, handed on in whole lines as the
// bytes come; the same text as that of all the bytes at once, without its terminating zero.
#pragma once

#include <utility>
#include <vector>

#include "crypto/create/byte_writer.h"
#include "platform/win_types.h"

namespace vardec {

class Base64Stream {
 public:
  // Base64Stream: the text goes to `write`.
  explicit Base64Stream(ByteWriter write) : write_(std::move(write)) {}
  Base64Stream(const Base64Stream&) = delete;
  Base64Stream& operator=(const Base64Stream&) = delete;

  // Feed: the next `size` bytes; a failure of the writer or of the encoder is kept for Finish.
  void Feed(const BYTE* data, DWORD size);
  // FeedThunk: Feed as the file bundle's reading callback (`self` is the stream).
  static void FeedThunk(void* self, const BYTE* data, DWORD size);
  // Finish: the last line handed on. False when anything failed.
  bool Finish();

 private:
  // Whole lines (54 bytes make one line of 72 characters), under 1 MiB.
  static constexpr DWORD kPiece = 54 * 16384;

  void Flush();

  ByteWriter write_;
  std::vector<BYTE> pending_;
  std::vector<char> text_;
  bool ok_ = true;
};

// EncodeBase64Into: the module's Base64 text of the `length` bytes at `data`, with its
// terminating zero counted, made once into *out (replacing what it held). 0; 4 when the text
// is too long for a 32-bit length; 2 for memory.
LONG EncodeBase64Into(const BYTE* data, DWORD length, std::vector<BYTE>* out);

}  // namespace vardec
