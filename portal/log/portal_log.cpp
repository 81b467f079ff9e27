// Writing the portal library's log entries.
#include "portal/log/portal_log.h"

#include <cstdio>
#include <system_error>

#include "platform/sys/user_state.h"
#include "platform/text/code_page.h"
#include "platform/text/escape.h"
#include "portal/base/uMyFce.h"
#include "portal/log/versionhelpers.h"
#include "portal/text/Unicode.h"

namespace tarvelo {
namespace {

constexpr UINT kAnsiCodePage = 1250;

// Stamp: the line's local time stamp and the blank after it.
std::string Stamp(std::time_t when) { return LocalTimeStamp(when) + ' '; }

}  // namespace

std::filesystem::path LogFolder() {
  std::filesystem::path logs = platform::UserStatePath(platform::UserState::kLogs);
  if (logs.empty()) return {};
  return logs / "Tarvelo_Log";
}

std::filesystem::path LogFilePath() {
  std::filesystem::path folder = LogFolder();
  if (folder.empty()) return {};
  return folder / "TvlDll.log";
}

std::u16string LogHeader() {
  std::u16string header = u"------------------------------\r\nVerze knihovny: ";
  header.append(kLibraryVersion);
  header.append(u"\r\nOS: ");
  header.append(CodePageToWide(GetWindowsVersionName(), kAnsiCodePage));
  return header;
}

std::string FormatLogEntry(std::u16string_view text, std::time_t when) {
  const std::string stamp = Stamp(when);
  const std::string bytes = WideToCodePage(text, kAnsiCodePage);
  std::string entry = stamp;
  entry.reserve(bytes.size() + stamp.size() + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    entry.push_back(bytes[i]);
    if (bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r') entry.append(stamp);
  }
  entry.append("\r\n");
  return entry;
}

std::u16string LogQuote(std::u16string_view text) {
  // UTF-8 keeps every character; its C1 controls (CSI among them) are escaped as the C0 ones.
  return platform::text::Utf8ToUtf16(
      platform::text::EscapeUtf8ControlBytes(platform::text::Utf16ToUtf8(text)));
}

void WriteLog(std::u16string_view text) {
  std::filesystem::path folder = LogFolder();
  std::error_code ec;
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return;
  // A lost entry is not reported; the exchange goes on.
  (void)AppendToFile(folder / "TvlDll.log", FormatLogEntry(text, std::time(nullptr)));
}

}  // namespace tarvelo
