// nodrim-regsvr: exit status and output for each outcome (a FIFO, device or folder refused
// without waiting), the help naming every exit code, and the absolute path it registers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "tests/com/test_server.h"
#include "tests/com/tool_runner.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

// The default value of HKCR "CLSID\{test class}\InprocServer32", read back as UTF-16.
std::optional<std::u16string> RegisteredPath() {
  // The text is widened byte by byte, so the class ID string must be plain ASCII; the key is the
  // one DllRegisterServer fills with its own path.
  std::string clsid = platform::GuidToString(CLSID_TestCalc);
  std::u16string key =
      u"CLSID\\" + std::u16string(clsid.begin(), clsid.end()) + u"\\InprocServer32";
  HKEY h = nullptr;
  // A missing key means nothing is registered, which is what the failure tests expect; it gives
  // nullopt rather than an empty string.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The buffer is zeroed and size is two bytes short: 8192 bytes offered as 8190, so at most 4095
  // units are written and buf[4095] stays zero, ending the string even if the stored value is not
  // terminated.
  char16_t buf[4096] = {};
  DWORD size = sizeof(buf) - 2;
  DWORD type = 0;
  // A null value name reads the key's default value; size is counted in bytes, not characters.
  LONG rc = RegQueryValueExW(h, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(h);
  // A value of any other type counts as not registered.
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::u16string(buf);
}

// The cases run in order against one user state, so the last three build on each other: a second
// registration over an existing one still succeeds, and the final unregister leaves nothing
// behind.
TEST(RegsvrTest, ExitStatusTable) {
  testing_support::ScopedUserState state;
  // The name ends in .so but the content is text, so the file exists (not 3) yet cannot be loaded
  // (4).
  std::filesystem::path text_file = state.root() / "plain.so";
  ASSERT_TRUE(testing_support::WriteFileBytes(text_file, "not an ELF file\n"));
  // dlopen would wait for the FIFO's writer for ever.
  const std::filesystem::path fifo = state.root() / "fifo.so";
  // A FIFO with no writer; the tool must refuse it by its file type instead of opening it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string server = com_test::TestServerPath();
  struct Case {
    const char* comment;
    std::vector<std::string> args;
    int exit_code;
    std::string out;       // exact standard output
    std::string err_part;  // a part of standard error ("" = nothing expected)
  };
  const Case cases[] = {
      {"no arguments", {}, 2, "", "usage:"},
      {"unknown verb", {"install", server}, 2, "", "usage:"},
      {"too many arguments", {"register", server, "extra"}, 2, "", "usage:"},
      {"missing file", {"register", (state.root() / "nothing.so").string()}, 3, "", "nothing.so"},
      {"not a module", {"register", text_file.string()}, 4, "", "cannot load"},
      {"a FIFO without a writer", {"register", fifo.string()}, 4, "", "not a regular file"},
      {"a device", {"register", "/dev/zero"}, 4, "", "not a regular file"},
      {"a folder", {"register", state.root().string()}, 4, "", "Is a directory"},
      {"no entry point",
       {"register", com_test::PlatformLibraryPath()},
       5,
       "",
       "no entry point DllRegisterServer"},
      {"register", {"register", server}, 0, "DllRegisterServer: 0x00000000\n", ""},
      {"register again", {"register", server}, 0, "DllRegisterServer: 0x00000000\n", ""},
      {"unregister", {"unregister", server}, 0, "DllUnregisterServer: 0x00000000\n", ""},
  };
  // Each case is a separate child process, so one case's exit or output cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    const testing_support::ProcessResult r = com_test::RunRegsvr(c.args);
    // Standard error is printed on a mismatch to show why the tool chose that exit code.
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
    // Standard error is compared only when a part is named; successful runs may write anything
    // there.
    if (!c.err_part.empty()) {
      EXPECT_NE(r.err.find(c.err_part), std::string::npos) << r.err;
    }
  }
}

TEST(RegsvrTest, FailingEntryPointIsReportedWithItsCode) {
  testing_support::ScopedUserState state;
  ::setenv(kTestServerFailRegisterEnv, "1", 1);
  const testing_support::ProcessResult r =
      com_test::RunRegsvr({"register", com_test::TestServerPath()});
  ::unsetenv(kTestServerFailRegisterEnv);
  // 1 is the tool's code for an entry point that returned something other than S_OK.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "DllRegisterServer: 0x80040201\n");  // SELFREG_E_CLASS
  // The server returns before touching the registry, so no key exists afterwards.
  EXPECT_FALSE(RegisteredPath().has_value());
}

TEST(RegsvrTest, RelativeModulePathIsRegisteredAbsolute) {
  testing_support::ScopedUserState state;
  // Made canonical so the expected text matches what the server's realpath produces for itself.
  std::filesystem::path module = std::filesystem::canonical(com_test::TestServerPath());
  // Relative to this process's current folder, which the child inherits, so both resolve it the
  // same way.
  std::string relative = std::filesystem::relative(module).string();
  // Makes sure the argument is really relative; an absolute one would prove nothing.
  ASSERT_NE(relative.front(), '/');
  const testing_support::ProcessResult r = com_test::RunRegsvr({"register", relative});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::optional<std::u16string> path = RegisteredPath();
  ASSERT_TRUE(path.has_value());
  std::string expected = module.string();
  EXPECT_EQ(*path, std::u16string(expected.begin(), expected.end()));
}

TEST(RegsvrTest, HelpNamesEveryExitCode) {
  testing_support::ScopedUserState state;
  const testing_support::ProcessResult r = com_test::RunRegsvr({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  // Each phrase is searched as a substring, including the line break inside "the module\ncannot be
  // loaded", so both the wording and its wrapping are fixed.
  for (const char* named : {"Exit status: 0 the entry point returned S_OK", "1 it returned",
                            "2 usage error", "3 no such file", "4 the module\ncannot be loaded",
                            "5 the module has no such entry point"}) {
    EXPECT_NE(r.out.find(named), std::string::npos) << named << "\n" << r.out;
  }
}

// A NODRIM_HOME that does not exist is reported, not made by the registration.
TEST(RegsvrTest, MissingStateFolderIsReported) {
  testing_support::ScopedUserState state;
  const std::filesystem::path missing = state.root() / "no such home";
  ::setenv("NODRIM_HOME", missing.c_str(), 1);
  const testing_support::ProcessResult r =
      com_test::RunRegsvr({"register", com_test::TestServerPath()});
  ::setenv("NODRIM_HOME", state.root().c_str(), 1);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("NODRIM_HOME names"), std::string::npos) << r.err;
  // The tool reported the folder rather than creating it.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(RegisteredPath().has_value());
}

}  // namespace
