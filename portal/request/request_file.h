// A file of the filing as the request reads it: opened once, then read in pieces as often as
// the document needs, so the document never holds a second whole copy of it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sys/unique_fd.h"

namespace tarvelo {

class RequestFile {
 public:
  // Bytes per piece: whole Base64 lines (57 bytes each) of about 1 MiB.
  static constexpr std::size_t kPieceSize = 57 * 16384;

  // RequestFile: the regular file at the ANSI `path`, opened for reading without waiting on a
  // FIFO or device. Throws std::runtime_error (UTF-8 text naming the file and the error number)
  // when it cannot be opened or is not a regular file.
  explicit RequestFile(const std::string& path);

  std::uint64_t size() const { return size_; }

  // ForEachPiece: `piece` called with the file's bytes from the start, in pieces of at most
  // kPieceSize bytes (every piece but the last exactly that long). Throws std::runtime_error as
  // above when a read fails or the file no longer has the size it had when opened.
  void ForEachPiece(const std::function<void(std::string_view)>& piece) const;

 private:
  [[noreturn]] void Fail(int error) const;

  std::string path_;
  platform::UniqueFd fd_;
  std::uint64_t size_ = 0;
};

}  // namespace tarvelo
