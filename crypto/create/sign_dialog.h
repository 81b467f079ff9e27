// CSignDlg, the confirmation window of a create operation, as a request of the dialog seam: the
// module fills its content (texts from the message tables in the configured language, the
// certificates, the file list with its tips); the module's windowing library or a scripted
// responder shows it and answers with the button that ended it. CFileListView's rows are built
// here too.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/engine/crypto_context.h"
#include "platform/ui/window_types.h"

namespace vardec {

inline constexpr std::string_view kSignDialog = "crypto.sign_dialog";

// One row of the file list: the full path and its tip (lines separated by LF). The type line
// comes from the desktop's file types, which only the window knows: it goes in at `typeAt`.
struct FileListRow {
  std::u16string path;
  std::u16string tip;
  std::size_t typeAt = 0;

  // TipWithType: the tip with the line `label` ": " `type` in its place.
  std::u16string TipWithType(std::u16string_view label, std::u16string_view type) const {
    std::u16string line = u"\n";
    line.append(label).append(u": ").append(type);
    return std::u16string(tip).insert(typeAt, line);
  }
};

// One certificate line of the dialog: the line's text and, when the operation uses the
// certificate, its identification string as a link with a change button.
struct SignDialogCert {
  std::u16string line;
  bool used = false;
  std::u16string identification;
  bool canChange = false;
};

// SignDialogContent: everything the window shows, in the request's details. The window calls
// `change` with a certificate index (0 signing, 1 key exchange, 2 receiver) when its change
// button is pressed and shows the new identification string it returns (nullopt: unchanged);
// `view` opens the certificate viewer for that index.
struct SignDialogContent {
  std::u16string title;         // kMsgWarningCaption
  std::u16string messageLabel;  // kMsgMessageLabel, kMsgFileLabel or kMsgFilesLabel
  std::u16string preview;       // the message text (no file list)
  bool showFiles = false;
  std::u16string fileColumn;    // kMsgFullPathColumn
  std::u16string typeLabel;     // kMsgTypeLabel, the label of each row's type line
  std::vector<FileListRow> files;
  std::u16string hashLabel;     // kMsgHashLabelFormat with the hash name
  std::u16string hashText;
  SignDialogCert certs[3];      // signing, key exchange, receiver
  std::u16string changeCaption; // kMsgChangeButton
  std::u16string question;      // kMsgPerformActionQuestion
  std::u16string yes, no, cancel;
  std::u16string version;       // kMsgVersionFormat
  std::function<std::optional<std::u16string>(int)> change;
  std::function<void(int)> view;
};

// FileSizeText: the tip's size text: "<n> bajtů" below 1 KiB, else "%3.2f kB/MB/GB" with the
// decimal point as "," unless the language (CfgLanguageNumber) is English (2).
std::u16string FileSizeText(std::uint64_t size, SHORT language);

// FileListRows: the rows of the "|" or LF separated `paths`; false when a path is no file that
// can be examined (the dialog then ends with 14).
bool FileListRows(std::string_view paths, SHORT language, std::vector<FileListRow>* rows);

// CSignDlg: the dialog's inputs and its modal run.
class CSignDlg {
 public:
  CSignDlg() = default;
  DWORD flags = 0x2;  // vdSign
  LONG addCerts = 1;
  DWORD canChange = 0;
  std::string preview;  // ANSI text or the file list
  std::string hashText;
  std::string signCertId, keyExchangeCertId, receiverCertId;

  // DoModal: shows the dialog for `engine`; 6 Yes, 7 No, 2 Cancel, 14 when the file list cannot
  // be built, -1 when no dialog can be shown.
  INT_PTR DoModal(CCryptoContext& engine);
};

}  // namespace vardec
