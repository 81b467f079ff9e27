// Results written to files in pieces, through the system's one atomic writer.
#include "crypto/create_shared/chunked_file_writer.h"

#include <new>

namespace vardec {
namespace {

// Pieces below this size are gathered: a system call for each few bytes of an encoder's headers
// costs more than copying them.
constexpr std::size_t kGatherBelow = std::size_t{16} << 10;

}  // namespace

bool ChunkedFileWriter::Open(const std::filesystem::path& path, WriteMode mode) {
  file_ = platform::AtomicFile();
  gathered_.clear();
  return OpenForWriting(path, mode, &file_);
}

bool ChunkedFileWriter::Write(const BYTE* data, std::size_t size) {
  if (gathered_.size() + size > kGatherBelow && !Flush()) return false;
  if (size >= kGatherBelow) return file_.Write(data, size);
  try {
    gathered_.reserve(kGatherBelow);
    gathered_.insert(gathered_.end(), data, data + size);
    return true;
  } catch (const std::bad_alloc&) {
    return file_.Write(data, size);  // nothing is gathered after a failed reserve
  }
}

bool ChunkedFileWriter::Flush() {
  if (gathered_.empty()) return true;
  const bool ok = file_.Write(gathered_.data(), gathered_.size());
  gathered_.clear();
  return ok;
}

bool ChunkedFileWriter::Commit() { return Flush() && file_.Commit(); }

}  // namespace vardec
