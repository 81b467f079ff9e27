// Fuzz target of the hive text: whatever the reader accepts, the writer writes so that the reader
// reads the same tree back, and writing that tree again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/hive_text.h"
#include "tests/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::registry::RegNode;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  RegNode root;
  if (!platform::registry::ParseHive(text, root)) return 0;
  const std::string written = platform::registry::FormatHive(root);
  RegNode back;
  fuzz_support::Require(platform::registry::ParseHive(written, back), "written hive reads back");
  fuzz_support::Require(platform::registry::FormatHive(back) == written, "same tree read back");
  return 0;
}
