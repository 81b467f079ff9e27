// The engine's input conversion, shared by the create and decode cores and the message hash.
#pragma once

#include "crypto/engine/crypto_context.h"
#include "platform/com/bstr.h"
#include "platform/win_types.h"

namespace vardec {

// ReadObserver: what sees the files' bytes as they are read into the buffer that becomes the
// last message: `read` gets each piece in order, in place; on a failure `release` is called
// before that buffer is freed and returns only when no piece is in use any more.
struct ReadObserver {
  void (*read)(void* context, const BYTE* bytes, DWORD size) = nullptr;
  void (*release)(void* context) = nullptr;
  void* context = nullptr;
};

// ConvertFileList: the file list `input` (names joined by "|") in the ANSI code page into the
// last message, as ToAnsiFileName converts a name. 0; 1 for a name with a character the code
// page lacks or a NUL before more text; 2 for memory. The last message is released on failure.
LONG ConvertFileList(CCryptoContext& engine, BSTR input);

// ConvertInput: the text of `input` (length > 0) into the last message by code page number
// `code_page` (0..9), or the ANSI code page when `force_ansi`; with `base64_as_1250` number 9
// converts with the Windows-1250 table instead of decoding. 0; 1, 2, 3, 5.
LONG ConvertInput(CCryptoContext& engine, BSTR input, LONG code_page, bool force_ansi,
                  bool base64_as_1250);

// InputToBytes: `input` converted by the engine's CfgCodePageNumber into its last message. 0 or
// a number: 30 for no input (21, or 22 with vdFile, for no detached data), 6 for a code page
// number outside 0..9, ConvertInput's (ConvertFileList's for the file list of vdFile) and
// BundleFiles' numbers. Detached data files are seen by
// `observer` (when given) as they are read.
LONG InputToBytes(CCryptoContext& engine, BSTR input, DWORD flags, bool detached_data,
                  bool time_stamp_data, const ReadObserver* observer = nullptr);

// BundleFiles: the last message (a file list in the ANSI code page) replaced by the bundle of
// those files; without a header, `observer` (when given) sees them as they are read. 0 or
// BuildFileBundle's number (the last message released).
LONG BundleFiles(CCryptoContext& engine, bool with_header,
                 const ReadObserver* observer = nullptr);

}  // namespace vardec
