// Reading a file of the filing in pieces, from its start each time.
#include "portal/request/request_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

#include "platform/sys/regular_file.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"

namespace tarvelo {

RequestFile::RequestFile(const std::string& path) : path_(path) {
  // Without waiting: a FIFO or device put under the name after the check is refused at once.
  int error = 0;
  fd_ = platform::OpenRegularFile(platform::text::FsPathFromAnsi(path), &error);
  if (!fd_) Fail(error);
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) Fail(errno);
  size_ = static_cast<std::uint64_t>(st.st_size);
}

void RequestFile::ForEachPiece(const std::function<void(std::string_view)>& piece) const {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kPieceSize);
  std::uint64_t offset = 0;
  for (;;) {
    // A full piece is gathered before it is handed on, whatever the reads return.
    std::size_t filled = 0;
    while (filled < kPieceSize) {
      const ssize_t n = ::pread(fd_.get(), buffer.get() + filled, kPieceSize - filled,
                                static_cast<off_t>(offset + filled));
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail(errno);
      }
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    offset += filled;
    // The document was measured for the size the file had; a file that grew or shrank since
    // would not fit it.
    if (offset > size_ || (filled < kPieceSize && offset != size_)) Fail(EIO);
    if (filled > 0) piece(std::string_view(buffer.get(), filled));
    if (filled < kPieceSize) return;
  }
}

void RequestFile::Fail(int error) const {
  throw std::runtime_error("Soubor \"" + platform::text::AnsiToUtf8(path_) + "\" nelze přečíst (" +
                           std::to_string(error) + ")");
}

}  // namespace tarvelo
