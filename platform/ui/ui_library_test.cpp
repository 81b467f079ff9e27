// Loading a windowing library from beside the asking module, and refusing names that would
// reach anywhere else.
#include "platform/ui/ui_library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/sys/last_error.h"
#include "platform/sys/module_path.h"
#include "platform/win_error.h"

namespace platform::ui {
namespace {

int AnchorInTestProgram() { return 0; }

const void* Anchor() { return reinterpret_cast<const void*>(&AnchorInTestProgram); }

TEST(UiLibraryTest, NeedsTheCallersAddress) {
  SetLastError(0);
  EXPECT_EQ(LoadUiLibrary(nullptr, "libui_library_fixture.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(UiLibraryTest, LoadsBesideTheCallerAndFindsEntries) {
  std::unique_ptr<UiLibrary> library = LoadUiLibrary(Anchor(), "libui_library_fixture.so");
  ASSERT_NE(library, nullptr);
  EXPECT_EQ(library->path(), platform::ModuleDir(Anchor()) / "libui_library_fixture.so");
  auto* answer = library->Entry<int()>("ui_library_fixture_answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);

  SetLastError(0);
  EXPECT_EQ(library->Lookup("no_such_entry"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST(UiLibraryTest, RefusesNamesThatLeaveTheFolder) {
  // The fixture exists one folder up and beside, so only the name check stops these.
  const std::string fixture_dir = platform::ModuleDir(Anchor()).string();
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
