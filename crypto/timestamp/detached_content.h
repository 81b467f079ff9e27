// The detached content of the detached time-stamp members, prepared in the engine's last
// message, and the process-wide list of data files that the files of one operation take one by
// one.
#pragma once

#include "crypto/engine/crypto_context.h"
#include "platform/com/bstr.h"

namespace vardec::timestamp {

// PrepareDetachedContent: the converted `data` (30 when empty) becomes the last message; with
// vdFile in `flags` it is a list of data files, kept as the pending list, and the last message
// becomes the contents of its next files packed without a header (the next one only, with
// separate-file processing; the rest stays pending for the operation's next result). 0 or the
// conversion's or the file bundle's number.
LONG PrepareDetachedContent(CCryptoContext& engine, DWORD flags, BSTR data);

// ForgetPendingFiles: drops the pending list (an operation starts, or one failed).
void ForgetPendingFiles();

// HasPendingFiles: whether data files of the list remain for a later result.
bool HasPendingFiles();

}  // namespace vardec::timestamp
