// Fuzz target of the bundle unpacker: the input as the last message, recognised and unpacked
// into a folder of its own; nothing may land outside that folder and the message stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "crypto/create_shared/file_bundle.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/vd_enums.h"
#include "platform/text/code_page.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  static const fs::path root = fuzz_support::UsePrivateUserState();
  static const fs::path out = root / "bundle" / "out";
  static CCryptoContext* engine = new CCryptoContext();  // one per process, as in the module
  std::error_code ec;
  fs::remove_all(root / "bundle", ec);
  fs::create_directories(out, ec);
  engine->FreeLastMessage();
  engine->lastMessage.reset(static_cast<BYTE*>(std::malloc(size + 1)));
  if (size != 0) std::memcpy(engine->lastMessage.get(), data, size);
  engine->lastMessageLength = static_cast<DWORD>(size);
  vardec::IsFileBundle(*engine);
  engine->CfgFileHeader = 1;
  engine->CfgToFile = (size & 1) != 0 ? vdOverwrite : 0;
  vardec::SaveMessageOrUnpackBundle(*engine, platform::text::Utf8ToUtf16(out.string()));
  fuzz_support::Require(std::memcmp(engine->lastMessage.get(), data, size) == 0,
                        "the message stays as it was");
  size_t outside = 0;
  for (fs::directory_iterator it(root / "bundle", ec), end; !ec && it != end; it.increment(ec)) {
    ++outside;
  }
  fuzz_support::Require(outside == 1, "nothing lands beside the destination folder");
  return 0;
}
