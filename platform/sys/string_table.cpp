// The run-time end of a malformed string table.
#include "platform/sys/string_table.h"

#include <cstdio>
#include <cstdlib>

namespace platform::string_table_internal {

void MalformedStringTable() {
  std::fputs("string table not sorted by id or holding a text that is not UTF-8\n", stderr);
  std::abort();
}

}  // namespace platform::string_table_internal
