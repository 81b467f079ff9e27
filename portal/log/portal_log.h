// The portal library's log: plain ANSI text lines, each with a local time stamp, appended to
// one file only while its folder exists (nothing creates the folder; making it switches the log
// on). The folder is the per-user "Tarvelo_Log" inside the user's log folder:
// $NODRIM_HOME/logs/Tarvelo_Log, else $XDG_STATE_HOME/nodrim/logs/Tarvelo_Log (see
// platform/sys/user_state.h); the file in it is TvlDll.log, mode 0600, never through a link.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace tarvelo {

// The library's version as its log header and request name it.
inline constexpr std::u16string_view kLibraryVersion = u"3.0.1.47";

// LogFolder / LogFilePath: where the log lives for the current user (not created); empty when
// the user has no state folder.
std::filesystem::path LogFolder();
std::filesystem::path LogFilePath();

// LogHeader: the header an exchange logs first: a rule, the library's version and the system.
std::u16string LogHeader();

// FormatLogEntry: `text` as it goes into the file: in the ANSI code page, the stamp
// "dd.mm.yyyy hh:nn:ss " (local time of `when`) before the first line and after every CR LF,
// and CR LF at the end.
std::string FormatLogEntry(std::u16string_view text, std::time_t when);

// LogQuote: an outside text (a caller's path, a server's message, a URL) as it may stand inside
// a log line: each control character (U+0000 to U+001F, U+007F) written as "\x" and two
// upper-case hex digits, so a line end in it cannot start a stamped line of its own, and each C1
// control (U+0080 to U+009F, which drive terminals too) as "\u0080" to "\u009F".
std::u16string LogQuote(std::u16string_view text);

// WriteLog: appends `text` as one entry stamped with the current local time when the log
// folder exists; otherwise, or when the file cannot be written, does nothing.
void WriteLog(std::u16string_view text);

}  // namespace tarvelo
