// The diagnostic log: registry switch and path, the per-user file opened for appending, and the
// writers. Each line goes to the file with one write, so the lines of concurrent processes stay
// whole, and no text written into a line can end it.
#include "crypto/engine/diag_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

#include "crypto/engine/crypto_context.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/provider_details.h"
#include "crypto/engine/registry_text.h"
#include "platform/sys/file_version.h"
#include "platform/sys/last_error.h"
#include "platform/sys/system_time.h"
#include "platform/sys/user_state.h"
#include "platform/text/code_page.h"
#include "platform/text/control_characters.h"
#include "platform/text/file_name.h"
#include "platform/win_error.h"

namespace vardec {
namespace {

// Registry key of the switch, its values, and the path buffer's size.
constexpr int kLoggingKey = kMsgCfgLoggingKey;
constexpr int kLogValue = kMsgCfgLogValue;
constexpr int kLogFileValue = kMsgCfgLogFileValue;
// Byte size handed to ReadUserText for the LogFile value, so it bounds how long a registry path
// can be read.
constexpr DWORD kLogFileBufferBytes = 512;
// File name that DefaultLogPath joins under the per-user logs directory.
constexpr const char* kLogFileName = "Vardec.log";

// ReadFirstLine: the value of `key`= in an os-release style file, unquoted; empty when absent.
std::string OsReleaseValue(const char* path, std::string_view key) {
  // A missing or unreadable file leaves the stream failed, so the loop never runs and the empty
  // string is returned.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The size test leaves at least one character after the key, so line[key.size()] is in range;
    // requiring '=' there keeps a longer key such as PRETTY_NAME_X from matching.
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=') {
      std::string value = line.substr(key.size() + 1);
      // Only a matching pair of quotes is stripped: PRETTY_NAME="My OS" gives My OS, while a value
      // opened by a quote but not closed by the same one is returned as written.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
          value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
      }
      // The first matching line wins; later lines with the same key are never read.
      return value;
    }
  }
  return std::string();
}

// CommandLine: the host program's arguments joined by blanks, those with blanks quoted (UTF-8).
std::string CommandLine() {
  // The arguments are separated and terminated by NUL bytes; a binary read keeps every byte, NULs
  // included.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string out;
  std::size_t start = 0;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    // A last argument without a terminating NUL takes the rest of the buffer.
    if (end == std::string::npos) end = raw.size();
    const std::string arg = raw.substr(start, end - start);
    if (!out.empty()) out += ' ';
    // Only blanks and tabs cause quoting, and quotes inside an argument stay as they are: the
    // arguments prog and a b give prog "a b".
    out += arg.find_first_of(" \t") == std::string::npos ? arg : "\"" + arg + "\"";
    // Stepping past the NUL means a trailing terminator ends the loop instead of adding an empty
    // final argument.
    start = end + 1;
  }
  return out;
}

bool IsWow64Like() {
  // A 32-bit process on a 64-bit kernel.
  utsname u{};
  // True only in a 32-bit build whose kernel reports x86_64; a 64-bit build always gets false, so
  // the header's WOW64 line comes only from such processes.
  return sizeof(void*) == 4 && uname(&u) == 0 && std::string_view(u.machine) == "x86_64";
}

}  // namespace

std::string SystemDescription() {
  utsname u{};
  if (uname(&u) != 0) return "Version of Linux not detected.";
  std::string distribution = OsReleaseValue("/etc/os-release", "PRETTY_NAME");
  // The /etc copy takes precedence; the /usr/lib copy is read only when the first gives no
  // PRETTY_NAME.
  if (distribution.empty()) distribution = OsReleaseValue("/usr/lib/os-release", "PRETTY_NAME");
  std::string line;
  if (!distribution.empty()) line = distribution + ", ";
  // Without a distribution the line starts with the kernel name, as in Linux <release> (build
  // <version>).
  line += std::string(u.sysname) + " " + u.release + " (build " + u.version + ")";
  const std::string_view machine = u.machine;
  if (machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" ||
      machine == "s390x" || machine == "riscv64") {
    line += ", 64-bit";
  } else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86") {
    line += ", 32-bit";
  }
  return line;
}

std::string DefaultLogPath() {
  const std::filesystem::path dir = platform::UserStateDir(platform::UserState::kLogs);
  // An empty result makes Open leave the log off.
  if (dir.empty()) return std::string();
  return (dir / kLogFileName).string();
}

}  // namespace vardec

CDiagLog::~CDiagLog() { Close(); }

void CDiagLog::Open(std::u16string_view about) {
  // When Open is called on a log that is already open, this writes the previous file's closing
  // block first.
  Close();
  const auto on = vardec::ReadUserDword(vardec::kLoggingKey, vardec::kLogValue);
  // An absent value and a value of 0 both leave the log off, and nothing is created on disk.
  if (!on || *on == 0) return;
  std::string path;
  if (auto named = vardec::ReadUserText(vardec::kLoggingKey, vardec::kLogFileValue,
                                        vardec::kLogFileBufferBytes)) {
    // A LogFile value, even an empty one, takes the place of the default; an empty name leaves
    // path empty and the log off below.
    path = platform::text::FsPathFromUtf16(*named).string();
  } else {
    path = vardec::DefaultLogPath();
  }
  if (path.empty()) return;
  // Append only, never through a link, private to the user; a FIFO or device is refused.
  platform::UniqueFd fd(::open(
      path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  // A directory, a path whose folder is missing (O_CREAT makes no folders) and a symbolic link
  // (O_NOFOLLOW) all fail here.
  if (!fd) return;
  struct stat st{};
  // O_NONBLOCK lets the open return at once on a FIFO; this check then refuses anything but a
  // regular file, and fd closes the descriptor as it goes out of scope.
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // fd_ is set only after every check has passed, so IsOn stays false on each failure path.
  fd_ = std::move(fd);
  WriteHeader(about);
}

void CDiagLog::Close() {
  if (!fd_) return;
  WriteFooter();
  if (!pending_.empty()) Emit("", true);
  fd_.Reset();
  pending_.clear();
}

void CDiagLog::Emit(std::string_view bytes, bool end_line) {
  if (!fd_) return;
  // Text from outside (the host's command line, names in certificates) can hold a line end or
  // a terminal's escape: made visible here, where every line passes, no text writes a line of
  // its own.
  pending_.append(platform::text::EscapeControlCharacters(bytes));
  if (!end_line) return;
  pending_.append("\r\n");
  std::string_view rest = pending_;
  // With O_APPEND each write lands at the file's current end; a line normally goes in one call,
  // and the loop resends the rest only after a short write.
  while (!rest.empty()) {
    const ssize_t n = ::write(fd_.get(), rest.data(), rest.size());
    // An interrupted call is retried with the same remainder.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // write failures are ignored
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // Cleared even when a write failed, so an unsent line never prefixes the next one.
  pending_.clear();
}

void CDiagLog::Write(std::string_view ansi) { Emit(ansi, false); }

void CDiagLog::WriteLine(std::string_view ansi) { Emit(ansi, true); }

void CDiagLog::WriteWide(std::u16string_view text) {
  if (!fd_) return;
  Emit(platform::text::FromUtf16(text, CP_ACP), false);
}

void CDiagLog::WriteWideLine(std::u16string_view text) {
  if (!fd_) return;
  Emit(platform::text::FromUtf16(text, CP_ACP), true);
}

void CDiagLog::WriteNumber(LONG number) {
  if (!fd_) return;
  Emit(std::to_string(number), false);
}

void CDiagLog::WriteTimeStamp() {
  if (!fd_) return;
  SYSTEMTIME st{};
  GetLocalTime(&st);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d,%03d", st.wYear, st.wMonth,
                st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  Emit(text, false);
}

void CDiagLog::WriteHeader(std::u16string_view about) {
  if (!fd_) return;
  WriteTimeStamp();
  WriteLine(" - Vardec object created.");
  // Both lines are built in UTF-8 and converted to the ANSI code page, as every other text in the
  // file is.
  WriteLine(platform::text::Utf8ToAnsi(vardec::SystemDescription()));
  WriteLine(platform::text::Utf8ToAnsi(vardec::CommandLine()));
  // The host program's version note stands for its version resource.
  if (const auto v = platform::ReadFileVersion(platform::HostProgramPath())) {
    char text[64];
    // Each 32-bit half holds two 16-bit parts: fileVersionMS 0x00050002 and fileVersionLS
    // 0x00000011 print as Version: 5.2.0.17.
    std::snprintf(text, sizeof text, "Version: %d.%d.%d.%d",
                  static_cast<int>(v->fileVersionMS >> 16), static_cast<int>(v->fileVersionMS & 0xFFFF),
                  static_cast<int>(v->fileVersionLS >> 16), static_cast<int>(v->fileVersionLS & 0xFFFF));
    WriteLine(text);
  }
  if (vardec::IsWow64Like()) WriteLine("WOW64");
  // The caller's about text is always the last line of the opening block.
  WriteWideLine(about);
}

void CDiagLog::WriteFooter() {
  if (!fd_) return;
  WriteTimeStamp();
  WriteLine(" - Vardec object destroyed.");
  WriteLine(std::string(96, '='));
}

void CDiagLog::WriteResult(LONG number) {
  if (!fd_) return;
  // Read before anything is written, so the code logged is the thread's value at the moment of the
  // call.
  const LONG code = static_cast<LONG>(GetLastError());
  Write("Vardec error: ");
  WriteNumber(number);
  Write(", GetLastError: ");
  WriteNumber(code);
  WriteLine("");
}

void CDiagLog::WriteSenderSignatureCert(const std::optional<std::u16string>& identification) {
  if (!fd_) return;
  WriteLine("*** SenderSignatureCertStr ***");
  if (identification) WriteWideLine(*identification);
}

void CDiagLog::WriteKeyProvInfo(const KeyProvInfo& info) {
  if (!fd_) return;
  WriteLine("*** CryptKeyProvInfo ***");
  Write("CSP Name: ");
  WriteWideLine(info.providerName);
  Write("CSP Type: ");
  WriteNumber(static_cast<LONG>(info.providerType));
  WriteLine("");
  Write("Container: ");
  WriteWideLine(info.containerName);
}

void CDiagLog::WriteProviderDetails(const ProviderDetails* details,
                                    const platform::crypt::CertContext* cert) {
  if (!fd_) return;
  // Saved here and restored on both exits, because the code below sets the thread's last error.
  const DWORD saved = GetLastError();
  WriteLine("*** CryptGetProvParam ***");
  std::optional<ProviderDetails> obtained;
  if (details == nullptr) {
    Write("hCryptProv == NULL => CryptAcquireCertificatePrivateKey() => ");
    // Set before the lookup so that the error line reports this code when there is no certificate
    // or the lookup leaves the code as it is.
    SetLastError(static_cast<DWORD>(CRYPT_E_NO_KEY_PROPERTY));
    if (cert != nullptr) obtained = vardec::ProviderDetailsOf(*cert, nullptr);
    if (!obtained) {
      Write("error, GetLastError: ");
      WriteNumber(static_cast<LONG>(GetLastError()));
      WriteLine("");
      SetLastError(saved);
      return;
    }
    WriteLine("ok");
    // obtained lives until the function returns, so this pointer stays valid for the dump below.
    details = &*obtained;
  }
  Write("CSP Name: ");
  WriteWideLine(details->providerName);
  Write("CSP Version: ");
  WriteNumber(details->versionMajor);
  Write(".");
  WriteNumber(details->versionMinor);
  WriteLine("");
  Write("CSP Type: ");
  WriteNumber(static_cast<LONG>(details->providerType));
  WriteLine("");
  Write("Container: ");
  WriteWideLine(details->containerName);
  WriteLine("Supported algorithms:");
  // One line per algorithm; an empty list leaves only the heading.
  for (const ProviderAlgorithm& a : details->algorithms) {
    Write(a.shortName);
    Write(" - ");
    Write(a.longName);
    Write(": Key length min: ");
    WriteNumber(static_cast<LONG>(a.minBits));
    Write(", max: ");
    WriteNumber(static_cast<LONG>(a.maxBits));
    Write(", default: ");
    WriteNumber(static_cast<LONG>(a.defaultBits));
    WriteLine("");
  }
  SetLastError(saved);
}

void CDiagLog::WriteSignatureHashConfig(CCryptoContext& engine) {
  if (!fd_) return;
  // A copy of the record is put back at the end, so reading the hash name cannot change the
  // outcome the caller reports.
  const CLastError saved = engine.lastError;
  std::u16string name;
  engine.GetCfgSignatureHashAlgorithmStr(&name);
  Write("CfgSignatureHashAlgorithmNumber: ");
  WriteNumber(engine.CfgSignatureHashAlgorithmNumber);
  Write(", CfgSignatureHashAlgorithmStr: ");
  WriteWideLine(name);
  engine.lastError = saved;
}
