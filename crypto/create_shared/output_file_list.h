// COutputFileList: the output paths of an operation that writes files ("|" between them), the
// current one, and writing a result to it.
#pragma once

#include <string>

#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/file_io.h"
#include "crypto/engine/vd_enums.h"
#include "platform/com/bstr.h"
#include "platform/sys/file_update.h"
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

  // BeginUpdate: from now until the next path is taken (or the list goes), the current path's
  // lock is held, so that what this operation reads before it writes (the old file, or an input
  // file that is the output) is what its write replaces: writers of that file elsewhere wait,
  // and this thread's writes of it share the lock. When the lock cannot be taken the write
  // cannot be made either, and reports that itself. Taken once per path; later calls keep it.
  void BeginUpdate();
  // ReadCurrent: the bytes of the file at the current path read into *blob under the update's
  // lock (taken now when not yet held). A link there counts as no file (Write replaces it,
  // never follows it), and so does a FIFO or device (written in place). 0; 14 when there is no
  // regular file to read; 15 when its size cannot be read or exceeds 32 bits; 29 for an empty
  // file; 2 for memory. The blob is empty on failure.
  LONG ReadCurrent(CDataBlob* blob);

 private:
  std::string paths_;                                // the normalised list, ANSI
  std::string::size_type rest_ = std::string::npos;  // where the next path starts; npos: none
  SHORT options_;
  std::string current_;
  platform::FileUpdate update_;  // of current_, from BeginUpdate until the next path
};
