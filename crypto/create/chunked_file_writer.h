// ChunkedFileWriter: a result written to its file piece by piece as it is made, so that no
// result-sized buffer is needed; a replacement goes to a new file beside the old one and is
// renamed over it only when the whole result was written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "crypto/create/file_io.h"
#include "platform/sys/unique_fd.h"
#include "platform/win_types.h"

namespace vardec {

class ChunkedFileWriter {
 public:
  ChunkedFileWriter() = default;
  ChunkedFileWriter(const ChunkedFileWriter&) = delete;
  ChunkedFileWriter& operator=(const ChunkedFileWriter&) = delete;
  // An uncommitted replacement is removed; the old file stays as it was.
  ~ChunkedFileWriter();

  // Open: with kReplace a new file beside `path` (the old file's mode, else 0666 less the
  // umask), with kAppend `path` itself opened for appending. False with the last error.
  bool Open(const std::filesystem::path& path, WriteMode mode);
  // Write: appends `size` bytes. False with the last error; later writes then fail too.
  bool Write(const BYTE* data, std::size_t size);
  // Commit: closes the file; a replacement is renamed over the old one. False with the last
  // error (a replacement is then removed).
  bool Commit();

 private:
  void Discard();

  UniqueFd fd_;
  std::filesystem::path path_;
  std::string temp_;  // the replacement's name; empty when appending
  bool failed_ = false;
};

}  // namespace vardec
