// Whether a display can be used: read from the environment on every call.
#include "platform/ui/display.h"

#include <cstdlib>
#include <string_view>

namespace platform::ui {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

bool DisplayAvailable() {
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
  // Without a display only an explicit request for the offscreen platform (possibly with
  // options after a colon) lets windows be made.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr) return false;
  std::string_view name(platform);
  return name.substr(0, name.find(':')) == "offscreen";
}

}  // namespace platform::ui
