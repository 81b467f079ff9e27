// ShowDialog's routing: scripted responder, then a registered service, then the platform's own
// windowing side for the platform's kinds.
#include "platform/ui/dialog_service.h"

#include <map>
#include <mutex>

#include "platform/ui/dialog_service_internal.h"
#include "platform/ui/display.h"
#include "platform/ui/platform_qt_side.h"

namespace platform::ui {
namespace {

std::mutex g_services_mutex;

// Allocated once and never freed, so the map outlives static destructors; std::less<> lets find
// take a string_view without building a std::string.
std::map<std::string, DialogService*, std::less<>>& Services() {
  static auto* services = new std::map<std::string, DialogService*, std::less<>>();
  return *services;
}

DialogService* RegisteredService(std::string_view kind) {
  std::lock_guard<std::mutex> lock(g_services_mutex);
  auto it = Services().find(kind);
  return it == Services().end() ? nullptr : it->second;
}

// Compares the first nine characters, the length of "platform."; a shorter kind such as "plat"
// yields a shorter substring and never matches.
bool IsPlatformKind(std::string_view kind) { return kind.substr(0, 9) == "platform."; }

}  // namespace

DialogAnswer ShowDialog(const DialogRequest& request) {
  // Checked before the display, so a scripted responder answers even when no display is usable.
  if (DialogResponder responder = internal::CurrentResponder()) return responder(request);
  if (!DisplayAvailable()) return {};
  // A registered service comes before the windowing side, even for kinds starting with
  // "platform.".
  if (DialogService* service = RegisteredService(request.kind)) return service->Show(request);
  if (IsPlatformKind(request.kind)) {
    if (const PlatformQtSide* qt = PlatformQtOnThisThread()) return qt->dialogs->Show(request);
  }
  return {};
}

void RegisterDialogService(std::string_view kind, DialogService* service) {
  std::lock_guard<std::mutex> lock(g_services_mutex);
  // A second registration for the same kind replaces the first service.
  Services().insert_or_assign(std::string(kind), service);
}

void UnregisterDialogService(std::string_view kind) {
  std::lock_guard<std::mutex> lock(g_services_mutex);
  // A kind that was never registered is ignored.
  if (auto it = Services().find(kind); it != Services().end()) Services().erase(it);
}

}  // namespace platform::ui
