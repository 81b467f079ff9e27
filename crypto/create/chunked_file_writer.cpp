// Results written to files in pieces, through the system's one atomic writer.
#include "crypto/create/chunked_file_writer.h"

namespace vardec {

bool ChunkedFileWriter::Open(const std::filesystem::path& path, WriteMode mode) {
  file_ = platform::AtomicFile();
  return OpenForWriting(path, mode, &file_);
}

bool ChunkedFileWriter::Write(const BYTE* data, std::size_t size) {
  return file_.Write(data, size);
}

bool ChunkedFileWriter::Commit() { return file_.Commit(); }

}  // namespace vardec
