// The length of property and crash tests.
#include "tests/support/rounds.h"

#include <cstdlib>
#include <cstring>

namespace testing_support {

int Rounds(int ordinary, int long_run) {
  const char* value = std::getenv("NODRIM_LONG_TESTS");
  const bool long_wanted = value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
  return long_wanted ? long_run : ordinary;
}

}  // namespace testing_support
