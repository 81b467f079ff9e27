// Results written to files in pieces: a replacement beside the old file renamed over it, or
// appended to the file.
#include "crypto/create/chunked_file_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/errno_error.h"

namespace vardec {

ChunkedFileWriter::~ChunkedFileWriter() { Discard(); }

void ChunkedFileWriter::Discard() {
  fd_.Close();
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool ChunkedFileWriter::Open(const std::filesystem::path& path, WriteMode mode) {
  Discard();
  failed_ = false;
  path_ = path;
  if (mode == WriteMode::kAppend) {
    fd_ = OpenForWriting(path, WriteMode::kAppend);
    return static_cast<bool>(fd_);
  }
  std::string pattern = path.string() + ".XXXXXX";
  const int raw = ::mkstemp(pattern.data());
  if (raw < 0) {
    platform::SetLastErrorFromErrno(errno);
    return false;
  }
  fd_.Reset(raw);
  temp_ = std::move(pattern);
  struct stat old {};
  mode_t file_mode = 0;
  if (::stat(path.c_str(), &old) == 0) {
    file_mode = old.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    file_mode = 0666 & ~mask;
  }
  if (::fchmod(fd_.get(), file_mode) != 0) {
    platform::SetLastErrorFromErrno(errno);
    Discard();
    return false;
  }
  return true;
}

bool ChunkedFileWriter::Write(const BYTE* data, std::size_t size) {
  if (failed_ || !fd_) return false;
  if (!WriteAll(fd_.get(), data, size)) failed_ = true;
  return !failed_;
}

bool ChunkedFileWriter::Commit() {
  if (failed_ || !fd_) {
    Discard();
    return false;
  }
  if (!CloseFile(fd_)) {
    Discard();
    return false;
  }
  if (!temp_.empty() && ::rename(temp_.c_str(), path_.c_str()) != 0) {
    platform::SetLastErrorFromErrno(errno);
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

}  // namespace vardec
