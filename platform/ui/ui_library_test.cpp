// Loading a windowing library from beside the asking module, and refusing names that would
// reach anywhere else.
#include "platform/ui/ui_library.h"

#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sys/last_error.h"
#include "platform/win_error.h"

namespace platform::ui {
namespace {

int AnchorInTestProgram() { return 0; }

const void* Anchor() { return reinterpret_cast<const void*>(&AnchorInTestProgram); }

TEST(UiLibraryTest, ModuleFolderOfProgramAndOfASharedLibrary) {
  // The program: the folder the kernel reports for the running executable.
  EXPECT_EQ(ModuleFolder(Anchor()), std::filesystem::read_symlink("/proc/self/exe").parent_path());
  // A shared library: its own folder, where its file is.
  std::filesystem::path libc_folder =
      ModuleFolder(reinterpret_cast<const void*>(&::gnu_get_libc_version));
  EXPECT_TRUE(libc_folder.is_absolute());
  EXPECT_TRUE(std::filesystem::exists(libc_folder / "libc.so.6")) << libc_folder;
  EXPECT_TRUE(ModuleFolder(nullptr).empty());
}

TEST(UiLibraryTest, LoadsBesideTheCallerAndFindsEntries) {
  std::unique_ptr<UiLibrary> library = LoadUiLibrary(Anchor(), "libui_library_fixture.so");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->path(), ModuleFolder(Anchor()) / "libui_library_fixture.so");
  auto* answer = library->Entry<int()>("ui_library_fixture_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  SetLastError(0);
  EXPECT_EQ(library->Lookup("no_such_entry"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(UiLibraryTest, RefusesNamesThatLeaveTheFolder) {
  // The fixture exists one folder up and beside, so only the name check stops these.
  const std::string fixture_dir = ModuleFolder(Anchor()).string();
  struct Case {
    std::string name;
    DWORD error;
  };
  const Case cases[] = {
      {"", ERROR_INVALID_NAME},                                      // nothing to load
      {".", ERROR_INVALID_NAME},                                     // the folder itself
      {"..", ERROR_INVALID_NAME},                                    // the parent folder
      {"../bin/libui_library_fixture.so", ERROR_INVALID_NAME},       // climbs out and back
      {fixture_dir + "/libui_library_fixture.so", ERROR_INVALID_NAME},  // absolute path
      {"sub\\libui_library_fixture.so", ERROR_INVALID_NAME},         // Windows separator
      {std::string("libui_library_fixture.so\0x", 26), ERROR_INVALID_NAME},  // embedded NUL
      {"libno_such_library.so", ERROR_MOD_NOT_FOUND},                // well-formed but missing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(LoadUiLibrary(Anchor(), c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

}  // namespace
}  // namespace platform::ui
