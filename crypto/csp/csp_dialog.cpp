// CCSPDlg's content and OnOK, and SelectCryptographicServiceProvider.
#include "crypto/csp/csp_dialog.h"

#include <memory>
#include <mutex>

#include "crypto/certs/cert_dialogs.h"
#include "crypto/csp/csp_select.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/registry_text.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/display.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_library.h"
#include "platform/win_error.h"

namespace vardec::csp {
namespace {

// The language number picks a block of message ids: language 0 loads `id` itself, and each further
// language adds one kLanguageBlock.
std::u16string Text(const CCryptoContext& engine, UINT id) {
  std::u16string out;
  LoadLangString(id + static_cast<UINT>(kLanguageBlock * engine.CfgLanguageNumber), &out);
  return out;
}

// LoadCspDialog: registers the window of the module's windowing library (beside the module)
// for the provider dialog, once, when windows can be shown on this thread.
void LoadCspDialog() {
  // The static once_flag is consumed only when windows are available. A call on a thread without a
  // display returns before call_once, so a later call can still register the dialog.
  static std::once_flag once;
  if (!platform::ui::WindowsAvailable()) return;
  std::call_once(once, [] {
    // This is static so the library stays loaded after the lambda ends, as the registered service
    // lives inside it. The address of this function tells the loader which module to look beside.
    static std::unique_ptr<platform::ui::UiLibrary> library = platform::ui::LoadUiLibrary(
        reinterpret_cast<const void*>(&LoadCspDialog), certs::kCryptoUiLibrary);
    if (!library) return;
    using EntryFn = platform::ui::DialogService*();
    auto* entry = library->Entry<EntryFn>(kCspDialogEntry);
    platform::ui::DialogService* service = entry != nullptr ? entry() : nullptr;
    if (service != nullptr) platform::ui::RegisterDialogService(kCspDialog, service);
  });
}

}  // namespace

// Names are read from HKEY_LOCAL_MACHINE under the key path held as a message text.
std::vector<std::string> InstalledProviders() {
  std::vector<std::string> names;
  HKEY key = nullptr;
  const std::string path = AnsiMessageText(kMsgCspProvidersKey);
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key) != 0)
    return names;
  for (DWORD i = 0;; ++i) {
    char name[256];
    // The length is reset on every pass because RegEnumKeyExA overwrites it with the returned
    // name's length, which excludes the NUL. The loop ends at the first non-zero status, whether
    // that means no more items or an error.
    DWORD length = sizeof name;
    if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != 0) break;
    names.emplace_back(name, length);
  }
  RegCloseKey(key);
  return names;
}

CspDialogContent CspDialogContentFor(CCryptoContext& engine) {
  CspDialogContent c;
  c.prompt = Text(engine, kCspDialogPrompt);
  c.cancelText = Text(engine, kCspDialogCancel);
  std::vector<std::string> names = InstalledProviders();
  for (const std::string& n : names) c.providers.push_back(platform::text::ToUtf16(n, CP_ACP));
  // The lambda captures `names` by value so the row lookup outlives this function. It captures
  // `engine` by reference, so the engine must outlive the window.
  c.ok = [&engine, names](int row) {
    if (row < 0 || row >= static_cast<int>(names.size())) {
      const std::u16string text = Text(engine, kCspDialogPrompt);
      const std::u16string caption = Text(engine, kCspDialogCaption);
      MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK);
      return false;
    }
    // The selection's number, 0 included, goes into the error record, and the window ends with OK
    // even when the selection failed. SelectCryptographicServiceProvider then returns that number.
    engine.lastError.Set(vardec::csp::SelectCspByName(engine, names[static_cast<size_t>(row)]), 0);
    return true;
  };
  return c;
}

LONG SelectCryptographicServiceProvider(CCryptoContext& engine) {
  engine.lastError.Clear();
  vardec::csp::LoadCspDialog();
  platform::ui::DialogRequest request;
  request.kind = std::string(vardec::csp::kCspDialog);
  request.caption = vardec::csp::Text(engine, vardec::csp::kCspDialogCaption);
  request.details = vardec::csp::CspDialogContentFor(engine);
  const platform::ui::DialogAnswer answer = platform::ui::ShowDialog(request);
  // With IDOK, the error record already holds what `ok` stored for the chosen row.
  if (answer.result == 0) {
    // Never shown (no display): not the user's cancel; the platform error says why.
    engine.lastError.Set(kMsgInternalError, 0);
    SetLastError(static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
  } else if (answer.result != IDOK) {
    engine.lastError.Set(kMsgCancelledByUser, 0);
  }
  return engine.lastError.GetNumber();
}

}  // namespace vardec::csp
