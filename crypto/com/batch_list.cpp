// Reading the batch signing list file.
#include "crypto/com/batch_list.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>

#include "crypto/create_shared/file_io.h"
#include "crypto/engine/messages/message_numbers.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"

namespace vardec {
namespace {

constexpr std::u16string_view kSignatureSuffix = u".esg";
// A list of tens of thousands of paths; anything larger is no list a host wrote.
constexpr std::size_t kMaxListBytes = std::size_t{4} << 20;
constexpr std::size_t kReadChunk = std::size_t{64} << 10;

// Append: `path` at the end of the multi-file list `list`, "|" before it unless it is the first.
void Append(std::u16string& list, bool first, std::u16string_view path) {
  if (!first) list += u'|';
  list += path;
}

// ReadListBytes: the bytes of the list file, read once from a regular file of at most
// kMaxListBytes (one that grows past it while being read counts as too large); nullopt for a
// device, pipe or folder, a larger file, or a failed read.
std::optional<std::string> ReadListBytes(const std::filesystem::path& path) {
  const UniqueFd fd = OpenForReading(path);  // opening never waits on a pipe
  if (!fd) return std::nullopt;
  const std::optional<std::uint64_t> size = FileSize(fd.get());
  if (!size || *size > kMaxListBytes) return std::nullopt;
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(*size));
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kReadChunk);
    const ssize_t n = ::read(fd.get(), bytes.data() + at, kReadChunk);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) return std::nullopt;
    bytes.resize(at + static_cast<std::size_t>(n));
    if (bytes.size() > kMaxListBytes) return std::nullopt;
    if (n == 0) return bytes;
  }
}

}  // namespace

LONG ReadBatchList(std::string_view ansi_path, BatchLists* lists) {
  try {
    const std::optional<std::string> bytes =
        ReadListBytes(platform::text::FsPathFromAnsi(ansi_path));
    if (!bytes) return kMsgFileOpenFailed;
    lists->inputs.clear();
    lists->outputs.clear();
    bool first = true;
    std::string_view rest = *bytes;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // Text mode: the carriage return of a CR LF line end is not part of the line.
      if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      const std::string_view entry = line.substr(0, line.find(';'));
      // An empty path names no file: signing drops it from the inputs, and its ".esg" would
      // give the next file's signature a wrong name.
      if (entry.empty()) continue;
      // A "|" would make one entry two paths of the multi-file form; a NUL would end the input
      // path there but not its signature path, so the two lists would no longer pair up.
      if (entry.find_first_of(std::string_view("|\0", 2)) != std::string_view::npos)
        return kMsgFileOpenFailed;
      const std::u16string path = platform::text::ToUtf16(entry, CP_ACP);
      Append(lists->inputs, first, path);
      Append(lists->outputs, first, path);
      lists->outputs += kSignatureSuffix;
      first = false;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return kMsgFileOpenFailed;
  }
}

}  // namespace vardec
