// Reading the batch signing list file.
#include "crypto/com/batch_list.h"

#include <fstream>
#include <new>

#include "crypto/engine/messages/message_numbers.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"

namespace vardec {
namespace {

constexpr std::u16string_view kSignatureSuffix = u".esg";

// Append: `path` at the end of the multi-file list `list`, "|" before it unless it is the first.
void Append(std::u16string& list, bool first, std::u16string_view path) {
  if (!first) list += u'|';
  list += path;
}

}  // namespace

LONG ReadBatchList(std::string_view ansi_path, BatchLists* lists) {
  try {
    std::ifstream in(platform::text::FsPathFromAnsi(ansi_path), std::ios::binary);
    if (!in.is_open()) return kMsgFileOpenFailed;
    lists->inputs.clear();
    lists->outputs.clear();
    bool first = true;
    for (std::string line; std::getline(in, line);) {
      // Text mode: the carriage return of a CR LF line end is not part of the line.
      if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
      const std::string_view entry = std::string_view(line).substr(0, line.find(';'));
      // A "|" would make one entry two paths of the multi-file form.
      if (entry.find('|') != std::string_view::npos) return kMsgFileOpenFailed;
      const std::u16string path = platform::text::ToUtf16(entry, CP_ACP);
      Append(lists->inputs, first, path);
      Append(lists->outputs, first, path);
      lists->outputs += kSignatureSuffix;
      first = false;
    }
    // End of file ends the list; any other failure of a read is a failure to read the file.
    if (in.bad()) return kMsgFileOpenFailed;
    return 0;
  } catch (const std::bad_alloc&) {
    return kMsgFileOpenFailed;
  }
}

}  // namespace vardec
