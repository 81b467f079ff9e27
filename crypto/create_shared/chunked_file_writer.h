// ChunkedFileWriter: a result written to its file piece by piece as it is made, so that no
// result-sized buffer is needed; the new version is written beside the old file and takes its
// name only when the whole result was written (appending copies the old bytes in first). Small
// pieces (the headers of an encoder) are gathered into one write.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "crypto/create_shared/file_io.h"
#include "platform/sys/atomic_file.h"
#include "platform/win_types.h"

namespace vardec {

class ChunkedFileWriter {
 public:
  ChunkedFileWriter() = default;
  ChunkedFileWriter(const ChunkedFileWriter&) = delete;
  ChunkedFileWriter& operator=(const ChunkedFileWriter&) = delete;

  // Open: the new version of `path` in `mode`, as OpenForWriting opens it. False with the last
  // error.
  bool Open(const std::filesystem::path& path, WriteMode mode);
  // Write: appends `size` bytes. False with the last error (of this write or of a gathered
  // earlier one); later writes then fail too.
  bool Write(const BYTE* data, std::size_t size);
  // Commit: the written bytes durable under the final name. False with the last error (the old
  // file is then untouched). An uncommitted writer leaves the old file as it was.
  bool Commit();

 private:
  // Flush: writes the gathered pieces. False with the last error.
  bool Flush();

  platform::AtomicFile file_;
  std::vector<BYTE> gathered_;  // small pieces not yet written
};

}  // namespace vardec
