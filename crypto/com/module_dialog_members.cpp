// The members that show the module's small dialogs: the options dialog (CDefaultOptionsDlg,
// with the time-stamping server and policy kept in the registry) and the file dialog.
#include <string>
#include <vector>

#include "crypto/certs/module_dialogs.h"
#include "crypto/com/palvex_ops.h"
#include "crypto/engine/ansi_text.h"
#include "crypto/engine/crypto_context.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/registry_text.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/ui/dialog_service.h"
#include "platform/win_error.h"

namespace vardec::face {
namespace {

constexpr DWORD kSettingBytes = 512;  // 511 characters and the terminating zero

std::u16string LangText(int id) {
  std::u16string out;
  LoadLangString(static_cast<UINT>(id + kLanguageBlock * Engine().CfgLanguageNumber), &out);
  return out;
}

// OptionsKey: the options key, created when missing; null when it cannot be.
HKEY OptionsKey() {
  HKEY key = nullptr;
  const std::string name = AnsiMessageText(kMsgCfgDefaultOptionsKey);
  if (RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

// SaveSetting: `text` (at most 511 characters) as the REG_SZ value `value_id`, zero included.
void SaveSetting(HKEY key, int value_id, const std::u16string& text) {
  std::string ansi = platform::text::FromUtf16(text, CP_ACP);
  if (ansi.size() > kSettingBytes - 1) ansi.resize(kSettingBytes - 1);
  const std::string name = AnsiMessageText(value_id);
  RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi.c_str()),
                 static_cast<DWORD>(ansi.size() + 1));
}

// AnsiDialogText: `text` as the ANSI file dialog takes it, through the ANSI code page into *out.
// 0; 1 when it cannot be converted; 2 for memory.
LONG AnsiDialogText(BSTR text, std::u16string* out) {
  std::string ansi;
  if (LONG e = ToAnsiText(View(text), &ansi)) return e;
  *out = platform::text::ToUtf16(ansi, CP_ACP);
  return 0;
}

// Filters: the TAB-separated description and pattern pairs of `filter`.
std::vector<std::pair<std::u16string, std::u16string>> Filters(std::u16string_view filter) {
  std::vector<std::u16string> items;
  std::size_t at = 0;
  while (at < filter.size()) {
    std::size_t tab = filter.find(u'\t', at);
    if (tab == std::u16string_view::npos) tab = filter.size();
    items.emplace_back(filter.substr(at, tab - at));
    at = tab + 1;
  }
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) pairs.emplace_back(items[i], items[i + 1]);
  return pairs;
}

// NoDialogShown: the number of a dialog that could not be shown at all, with the platform error
// saying why, so that it is never taken for the user's cancel.
LONG NoDialogShown() {
  SetLastError(static_cast<DWORD>(ERROR_REQUIRES_INTERACTIVE_WINDOWSTATION));
  return kMsgInternalError;
}

}  // namespace

LONG ShowDefaultOptions() {
  CCryptoContext& engine = Engine();
  engine.lastError.Clear();
  DefaultOptionsContent content;
  content.serverLabel = LangText(kMsgTsaServerLabel);
  content.policyLabel = LangText(kMsgTsaPolicyLabel);
  content.cancel = LangText(kMsgCancelButton);
  HKEY key = OptionsKey();
  if (key != nullptr) {
    RegCloseKey(key);
    content.server = ReadUserText(kMsgCfgDefaultOptionsKey, kMsgCfgTsaServerValue, kSettingBytes)
                         .value_or(MessageText(kMsgCfgTsaServerDefault));
    content.policy = ReadUserText(kMsgCfgDefaultOptionsKey, kMsgCfgTsaPolicyValue, kSettingBytes)
                         .value_or(MessageText(kMsgCfgTsaPolicyDefault));
  }
  platform::ui::DialogRequest request;
  request.kind = std::string(kDefaultOptionsDialog);
  request.caption = LangText(kMsgOptionsCaption);
  request.details = content;
  LoadModuleDialogs();
  const platform::ui::DialogAnswer answer = platform::ui::ShowDialog(request);
  const auto* result = std::any_cast<DefaultOptionsResult>(&answer.details);
  if (answer.result != IDOK) {
    const LONG number = answer.result == 0 ? NoDialogShown() : kMsgCancelledByUser;
    engine.lastError.Set(number, 0);
    return number;
  }
  if (result != nullptr) {
    if (HKEY out = OptionsKey()) {
      SaveSetting(out, kMsgCfgTsaServerValue, result->server);
      SaveSetting(out, kMsgCfgTsaPolicyValue, result->policy);
      RegCloseKey(out);
    }
  }
  return 0;
}

LONG FileNameDialog(BSTR folder, BSTR file, BSTR title, BSTR filter, LONG flags, BSTR* out) {
  CCryptoContext& engine = Engine();
  *out = nullptr;
  FileNameContent content;
  platform::ui::DialogRequest request;
  std::u16string filter_text;
  LONG converted = AnsiDialogText(folder, &content.folder);
  if (converted == 0) converted = AnsiDialogText(file, &content.file);
  if (converted == 0) converted = AnsiDialogText(title, &request.caption);
  if (converted == 0) converted = AnsiDialogText(filter, &filter_text);
  if (converted != 0) {
    engine.lastError.Set(converted, 0);
    return converted;
  }
  content.filters = Filters(filter_text);
  content.save = (flags & vdSave) != 0;
  content.multiselect = (flags & vdAllowMultiselect) != 0;
  request.kind = std::string(kFileNameDialog);
  request.details = std::move(content);
  LoadModuleDialogs();
  const platform::ui::DialogAnswer answer = platform::ui::ShowDialog(request);
  LONG number = 0;
  std::u16string joined;
  const auto* chosen = std::any_cast<FileNameResult>(&answer.details);
  if (answer.result == 0) {
    number = NoDialogShown();
  } else if (answer.result == IDCANCEL) {
    number = kMsgCancelledByUser;
  } else if (answer.result != IDOK || chosen == nullptr || chosen->paths.empty()) {
    number = kMsgInternalError;  // the dialog gave nothing
  } else {
    for (const std::u16string& path : chosen->paths) {
      // A "|" inside a name could not be told from the separator.
      if (path.find(u'|') != std::u16string::npos) {
        number = kMsgInternalError;
        break;
      }
      if (!joined.empty()) joined += u'|';
      joined += path;
    }
  }
  engine.lastError.Set(number, 0);
  if (number != 0) return number;
  return HandOut(0, joined, out);
}

}  // namespace vardec::face
