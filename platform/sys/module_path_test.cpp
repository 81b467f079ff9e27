// Module paths: the test program against the path the build gave it, a system library against
// the kernel's list of mappings (/proc/self/maps).
#include "platform/sys/module_path.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"
#include "tests/support/read_file.h"

namespace {

// Defined in the test program itself and called nowhere: only its address is used, as a point
// inside the program's own mapping.
int FunctionOfThisProgram() { return 42; }

// The file the kernel has mapped at `address`, from /proc/self/maps.
std::string MappedFileAt(const void* address) {
  // Each line of the maps text starts "low-high perms offset device inode", then the name of what
  // is mapped, which an unnamed anonymous mapping lacks, leaving `file` empty.
  auto a = reinterpret_cast<std::uintptr_t>(address);
  std::istringstream maps(testing_support::ReadFileText("/proc/self/maps"));
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, file;
    fields >> range >> perms >> offset >> device >> inode >> file;
    size_t dash = range.find('-');
    // Both ends are hex; the range is half-open, so an address equal to `high` belongs to the next
    // mapping, not this one.
    std::uintptr_t low = std::stoull(range.substr(0, dash), nullptr, 16);
    std::uintptr_t high = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (a >= low && a < high) return file;
  }
  // No mapping holds the address; the caller's ASSERT_FALSE then stops the test.
  return {};
}

TEST(ModulePath, TheProgramItself) {
  // ModulePath gives a canonical path, so the build's path is made canonical too before they are
  // compared.
  std::filesystem::path expected = std::filesystem::canonical(NODRIM_SYS_TEST_PROGRAM);
  EXPECT_EQ(platform::ModulePath(reinterpret_cast<const void*>(&FunctionOfThisProgram)), expected);
  // A null address stands for the program, so it must give the same path as an address inside it.
  EXPECT_EQ(platform::ModulePath(nullptr), expected);
  EXPECT_EQ(platform::ModuleDir(reinterpret_cast<const void*>(&FunctionOfThisProgram)),
            expected.parent_path());
}

TEST(ModulePath, ASharedLibraryIsFoundByAnyAddressInIt) {
  // The C library's own copy of a function, not a stub in this program.
  void* in_libc = ::dlsym(RTLD_DEFAULT, "getpid");
  ASSERT_NE(in_libc, nullptr);
  // The kernel's own record of the mapping is the reference; it is made canonical below to compare
  // like with like.
  std::string mapped = MappedFileAt(in_libc);
  ASSERT_FALSE(mapped.empty());
  std::filesystem::path path = platform::ModulePath(in_libc);
  EXPECT_EQ(path, std::filesystem::canonical(mapped));
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "libc.so.6");
}

TEST(ModulePath, AddressOutsideAnyModule) {
  auto heap = std::make_unique<int>(1);
  // Zeroing first shows that the ERROR_MOD_NOT_FOUND read afterwards was set by this call.
  SetLastError(0);
  EXPECT_TRUE(platform::ModulePath(heap.get()).empty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_TRUE(platform::ModuleDir(heap.get()).empty());
  // Starting with text shows that a failed call writes an empty string rather than leaving what
  // was there.
  char buffer[16] = "untouched";
  EXPECT_EQ(platform::GetModuleFileName(heap.get(), buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "");
}

TEST(ModulePath, GetModuleFileNameCutsToTheBuffer) {
  const std::string full = std::filesystem::canonical(NODRIM_SYS_TEST_PROGRAM).native();
  // `n` is the path's length in bytes, without a NUL.
  const auto n = static_cast<DWORD>(full.size());
  const struct {
    const char* comment;
    DWORD size;
    DWORD expected_result;
    // `expected_error` of 0 means the call leaves the zeroed last error alone.
    DWORD expected_error;  // 0: left as it was
  } cases[] = {
      {"room for the NUL", n + 1, n, 0},
      {"plenty of room", n + 100, n, 0},
      {"no room for the NUL: cut by one", n, n, ERROR_INSUFFICIENT_BUFFER},
      {"one byte holds only the NUL", 1, 1, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    // Filled with '#', so the c_str comparison below reads only up to a NUL the call wrote;
    // without one it would run into the '#' bytes and fail.
    std::string buffer(c.size, '#');
    SetLastError(0);
    DWORD result = platform::GetModuleFileName(nullptr, buffer.data(), c.size);
    EXPECT_EQ(result, c.expected_result);
    EXPECT_EQ(GetLastError(), c.expected_error);
    // Kept bytes: size n + 1 or n + 100 keep all n; size n keeps n - 1; size 1 keeps 0, the NUL
    // alone.
    size_t kept = std::min<size_t>(full.size(), c.size - 1);
    EXPECT_EQ(std::string(buffer.c_str()), full.substr(0, kept));
  }
  SetLastError(0);
  // A null buffer with a nonzero size is refused outright.
  EXPECT_EQ(platform::GetModuleFileName(nullptr, nullptr, 10), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
