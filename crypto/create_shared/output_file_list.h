// COutputFileList: the output paths of an operation that writes files ("|" between them), the
// current one, and writing a result to it.
#pragma once

#include <string>

#include "crypto/create_shared/file_io.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/bstr.h"
#include "platform/win_types.h"

class COutputFileList {
 public:
  // COutputFileList: an empty list that writes with `options` (the CfgToFile value).
  explicit COutputFileList(SHORT options) : options_(options) {}

  // SetPaths: replaces the list by the "|"-separated paths of `paths` (runs of "|" count as
  // one, one at either end is dropped) and makes the first one current. 0; 19 for a null or
  // empty text; 14 for one that names no path (nothing but "|"); 1 when it holds a character
  // the ANSI code page lacks; 2 for memory.
  LONG SetPaths(BSTR paths);
  // NextPath: makes the first path (from_start) or the one after the current path current.
  // 0, or 14 when there is none.
  LONG NextPath(bool from_start);
  // Write: writes `length` bytes to the current path: created anew when the options have
  // vdAddIntoPkcs7 or vdOverwrite, else appended to; either way a new file is renamed over the
  // old one, which stays whole on any failure. A character device or FIFO under the path is
  // written in place. 0, or 20 when there is no current path or the file cannot be written.
  LONG Write(const BYTE* bytes, DWORD length);

  // Mode: how Write treats an existing file: replaced (vdAddIntoPkcs7 or vdOverwrite) or
  // appended to.
  vardec::WriteMode Mode() const;

  // CurrentPath: the current path (ANSI text); empty when there is none.
  const std::string& CurrentPath() const { return current_; }

 private:
  std::string paths_;                                // the normalised list, ANSI
  std::string::size_type rest_ = std::string::npos;  // where the next path starts; npos: none
  SHORT options_;
  std::string current_;
};
