// COutputFileList: splitting the output path list and writing the files.
#include "crypto/create_shared/output_file_list.h"

#include <cstdint>
#include <new>

#include "crypto/create_shared/file_io.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"

namespace {

// CollapseBars: `text` with every run of "|" as one and one "|" at either end removed.
std::string CollapseBars(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '|' && !out.empty() && out.back() == '|') continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '|') out.pop_back();
  if (!out.empty() && out.front() == '|') out.erase(0, 1);
  return out;
}

}  // namespace

LONG COutputFileList::SetPaths(BSTR paths) {
  update_.End();
  paths_.clear();
  current_.clear();
  rest_ = std::string::npos;
  const UINT length = SysStringLen(paths);
  if (length == 0) return kMsgNoFileLocation;
  try {
    std::string ansi;
    if (const LONG e = vardec::ToAnsiFileName(std::u16string_view(paths, length), &ansi)) return e;
    // A list of nothing but "|" was given (no 19) but names no path to take first (14).
    paths_ = CollapseBars(ansi);
  } catch (const std::bad_alloc&) {
    return kMsgOutOfMemory;
  }
  return NextPath(true);
}

LONG COutputFileList::NextPath(bool from_start) {
  update_.End();
  std::string::size_type start = from_start ? 0 : rest_;
  if (start == std::string::npos || start >= paths_.size()) {
    current_.clear();
    rest_ = std::string::npos;
    return kMsgFileOpenFailed;
  }
  const std::string::size_type bar = paths_.find('|', start);
  current_ = paths_.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
  rest_ = bar == std::string::npos ? std::string::npos : bar + 1;
  return 0;
}

vardec::WriteMode COutputFileList::Mode() const {
  return (options_ & (vdAddIntoPkcs7 | vdOverwrite)) != 0 ? vardec::WriteMode::kReplace
                                                          : vardec::WriteMode::kAppend;
}

LONG COutputFileList::Write(const BYTE* bytes, DWORD length) {
  if (current_.empty()) return kMsgFileCreateFailed;
  const vardec::WriteMode mode = Mode();
  try {
    const std::filesystem::path path = platform::text::FsPathFromAnsi(current_);
    // Every mode replaces a file in one step (an append copies the old bytes first); a device
    // or FIFO is written in place.
    return vardec::WriteFileBytes(path, mode, bytes, length) ? 0 : kMsgFileCreateFailed;
  } catch (const std::bad_alloc&) {
    return kMsgFileCreateFailed;
  }
}

void COutputFileList::BeginUpdate() {
  if (update_.active() || current_.empty()) return;
  try {
    update_.Begin(platform::text::FsPathFromAnsi(current_));
  } catch (const std::bad_alloc&) {
    // No lock: the write, which needs the same memory, reports the failure.
  }
}

LONG COutputFileList::ReadCurrent(CDataBlob* blob) {
  *blob = CDataBlob();
  BeginUpdate();
  int error = 0;
  const platform::UniqueFd fd = update_.OpenOld(&error);
  if (!fd) return kMsgFileOpenFailed;
  std::uint64_t size = 0;
  if (const LONG n = CheckedFileSize(fd.get(), &size); n != 0) return n;
  return blob->ReadOpenFile(fd.get(), size, true);
}
