// nodrim-regsvr's exit codes, each as its help text names it, and help on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/crypt/test_pki.h"
#include "tests/support/scoped_user_state.h"

namespace {

// Runs the tool once per case and checks its exit status; only the help case (status 0) also
// searches its standard output for each status phrase.
TEST(RegsvrToolTest, EveryExitCodeAsTheHelpNamesIt) {
  testing_support::ScopedUserState state;
  // A plain-text file, so "register" on it gets past the missing-file check (status 3) and fails
  // to load as a module (status 4).
  crypt_testing::WriteFile(state.root() / "text.so", "not a module");
  // A path under the scoped root that is never created; the final check confirms that the status-1
  // run did not create it either.
  const std::string missing_home = (state.root() / "no such home").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
  } kCases[] = {
      {"help", {"--help"}, 0},
      {"a NODRIM_HOME that does not exist",
       {"env", "NODRIM_HOME=" + missing_home, NODRIM_REGSVR_TOOL, "register",
        NODRIM_NO_ENTRY_MODULE},
       1},
      {"no module", {"register"}, 2},
      {"an unknown command", {"install", NODRIM_NO_ENTRY_MODULE}, 2},
      {"no such file", {"register", (state.root() / "missing.so").string()}, 3},
      {"not a module", {"register", (state.root() / "text.so").string()}, 4},
      {"a module without the entry point", {"unregister", NODRIM_NO_ENTRY_MODULE}, 5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args;
    // Cases starting with "env" already name the tool after the NODRIM_HOME assignment, so the
    // tool path goes in front of the other cases only, e.g. {"register"} becomes
    // {NODRIM_REGSVR_TOOL, "register"}.
    if (args.front() != "env") args.insert(args.begin(), NODRIM_REGSVR_TOOL);
    // -1 matches none of the expected statuses 0 to 5, so a status that Run never writes cannot
    // pass.
    int status = -1;
    const std::string out = crypt_testing::Run(args, "", &status);
    EXPECT_EQ(status, c.status);
    if (c.status == 0) {
      // "4 the module\ncannot be loaded" holds a newline, so the help text must break its line at
      // exactly that point.
      for (const char* named : {"Exit status: 0 the entry point returned S_OK", "1 it returned",
                                "2 usage error", "3 no such file", "4 the module\ncannot be loaded",
                                "5 the module has no such entry point"}) {
        EXPECT_NE(out.find(named), std::string::npos) << named << "\n" << out;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(missing_home));
}

}  // namespace
