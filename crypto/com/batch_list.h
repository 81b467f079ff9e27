// The list file of the batch signing entry point: one file to sign per line, read into the
// engine's multi-file form ("|" between paths) with the ".esg" signature name beside each.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace vardec {

// BatchLists: the input paths and the signature paths, each joined by "|".
struct BatchLists {
  std::u16string inputs;
  std::u16string outputs;
};

// ReadBatchList: reads the list file named by the ANSI text `ansi_path` into *lists. A line's
// path is the text before its first ";" (the whole line without one), its carriage return before
// the line feed dropped and nothing trimmed; every line with a path is one entry, a line without
// one (empty, or a comment only) none, and the signature path is the entry's path followed by
// ".esg". The file is read once, whole, before
// any line is taken. Returns 0, or 14 (kMsgFileOpenFailed) when the file cannot be opened or
// read, is no regular file (a device or pipe is never read) or larger than 4 MiB, when memory
// runs out, or when an entry holds "|" (it would split into two paths) or a NUL byte (it would
// cut the input path short); *lists is then unspecified. Records nothing in the engine.
LONG ReadBatchList(std::string_view ansi_path, BatchLists* lists);

}  // namespace vardec
