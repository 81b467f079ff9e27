// CDiagLog: the module's diagnostic log, one plain-text file per user that every process of the
// user appends to. Off unless the registry switches it on; every writer is then a no-op.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypt/cert_context.h"
#include "platform/sys/unique_fd.h"
#include "platform/win_types.h"

class CCryptoContext;

// What a certificate says about its private key: provider, provider type and key container.
struct KeyProvInfo {
  std::u16string providerName;
  DWORD providerType = 0;
  std::u16string containerName;
};

// What the provider dump says about the provider of an opened key: gathered without a login.
struct ProviderAlgorithm {
  std::string shortName;
  std::string longName;
  DWORD minBits = 0;
  DWORD maxBits = 0;
  DWORD defaultBits = 0;
};
struct ProviderDetails {
  std::u16string providerName;
  int versionMajor = 0;
  int versionMinor = 0;
  DWORD providerType = 0;
  std::u16string containerName;
  std::vector<ProviderAlgorithm> algorithms;
};

class CDiagLog {
 public:
  CDiagLog() = default;
  CDiagLog(const CDiagLog&) = delete;
  CDiagLog& operator=(const CDiagLog&) = delete;
  // Writes what is pending and closes the file (the closing block is the owner's to write).
  ~CDiagLog();

  // Open: reads the switch and path from the registry, opens the file for appending and writes
  // the opening block with `about` as its last line. Leaves the log off on any failure.
  void Open(std::u16string_view about);
  // Close: writes the closing block and closes the file; the log is off afterwards.
  void Close();
  bool IsOn() const { return static_cast<bool>(fd_); }

  // Write / WriteLine: ANSI text, the second with a line end.
  void Write(std::string_view ansi);
  void WriteLine(std::string_view ansi);
  // WriteWide / WriteWideLine: wide text converted to the ANSI code page.
  void WriteWide(std::u16string_view text);
  void WriteWideLine(std::u16string_view text);
  // WriteNumber: a signed 32-bit number in decimal.
  void WriteNumber(LONG number);
  // WriteTimeStamp: the local time as "YYYY-MM-DD hh:mm:ss,mmm".
  void WriteTimeStamp();
  // WriteHeader / WriteFooter: the opening and closing blocks.
  void WriteHeader(std::u16string_view about);
  void WriteFooter();
  // WriteResult: "Vardec error: <number>, GetLastError: <thread's last error>" as a line.
  void WriteResult(LONG number);
  // WriteSenderSignatureCert: the banner line and the certificate's identification string;
  // nothing after the banner when the string could not be produced.
  void WriteSenderSignatureCert(const std::optional<std::u16string>& identification);
  // WriteKeyProvInfo: the banner and the provider name, type and container, four lines.
  void WriteKeyProvInfo(const KeyProvInfo& info);
  // WriteProviderDetails: the provider dump of an opened key's provider (`details`). With none,
  // the provider of `cert`'s key is looked up again as a context is opened without a login
  // (vardec::ProviderDetailsOf without a key: never a PIN or passphrase prompt for a log line):
  // "ok" and its dump, or "error" with that lookup's code. The thread's last error is left as it
  // was.
  void WriteProviderDetails(const ProviderDetails* details,
                            const platform::crypt::CertContext* cert);
  // WriteSignatureHashConfig: the engine's signature hash number and name as a line; the
  // engine's error record is left as it was.
  void WriteSignatureHashConfig(CCryptoContext& engine);

 private:
  // Emit: appends to the pending line; a line end sends the line with one write.
  void Emit(std::string_view bytes, bool end_line);

  platform::UniqueFd fd_;
  std::string pending_;
};

namespace vardec {

// SystemDescription: the system line of the opening block (distribution, kernel, build, width).
std::string SystemDescription();

// DefaultLogPath: the per-user log file used when the registry names none (UTF-8 path).
std::string DefaultLogPath();

}  // namespace vardec
