// The detached content of the detached time-stamp members and the pending list of data files.
#include "crypto/timestamp/detached_content.h"

#include <optional>
#include <string>

#include "crypto/create_shared/create_input.h"
#include "crypto/create_shared/data_blob.h"
#include "crypto/create_shared/file_bundle.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_enums.h"

namespace {

// The data files not yet packed: the list from the member's last argument and where its next
// file starts. One operation at a time per process, like the engine.
std::optional<std::string> pendingFileList;
std::optional<std::string::size_type> nextFilePosition;

}  // namespace

namespace vardec::timestamp {

void ForgetPendingFiles() {
  pendingFileList.reset();
  nextFilePosition.reset();
}

bool HasPendingFiles() { return pendingFileList.has_value() && nextFilePosition.has_value(); }

LONG PrepareDetachedContent(CCryptoContext& engine, DWORD flags, BSTR data) {
  if (!pendingFileList) {
    if (LONG e = vardec::InputToBytes(engine, data, flags, false, true)) return e;
    if (!(flags & vdFile)) return 0;
    pendingFileList.emplace(reinterpret_cast<const char*>(engine.lastMessage.get()),
                            engine.lastMessageLength);
    nextFilePosition.reset();
  }
  std::string list = pendingFileList->substr(nextFilePosition.value_or(0));
  DWORD header = 0;
  DWORD total = 0;
  std::string::size_type rest = std::string::npos;
  if (LONG e = vardec::BuildFileBundle(engine, &list, &header, nullptr, &total, false, &rest))
    return e;
  CDataBlob::Buffer buffer = AllocateBytes(total, FillBy::kReads);
  if (!buffer) return kMsgOutOfMemory;
  if (LONG e = vardec::BuildFileBundle(engine, &list, &header, buffer.get(), &total, false, &rest))
    return e;
  engine.FreeLastMessage();
  engine.lastMessage = std::move(buffer);
  engine.lastMessageLength = total;
  if (rest == std::string::npos) {
    nextFilePosition.reset();
  } else {
    pendingFileList = std::move(list);  // rewritten with LF between its paths
    nextFilePosition = rest;
  }
  return 0;
}

}  // namespace vardec::timestamp
