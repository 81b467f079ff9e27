// CSignDlg's content (what the user sees) and the file list rows with their tips.
#include "crypto/create/sign_dialog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>

#include "crypto/certs/cert_dialogs.h"
#include "crypto/certs/cert_roles.h"
#include "crypto/certs/cert_selection.h"
#include "crypto/certs/cert_text.h"
#include "crypto/certs/default_certs.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/vd_action.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/display.h"
#include "platform/ui/ui_library.h"

namespace vardec {
namespace {

constexpr SHORT kEnglish = 2;
// Indexed by the configured signature hash number minus one, so numbers 1..8 pick a name; DoModal
// leaves the label's %s in place for any other number.
constexpr const char* kHashNames[] = {"MD2",     "MD4",     "MD5",     "SHA-1",
                                      "SHA-224", "SHA-256", "SHA-384", "SHA-512"};

// Loads message `id` in `language` by skipping language times kLanguageBlock entries; for language
// 2, id + 2 * kLanguageBlock is read.
std::u16string Text(SHORT language, UINT id) {
  std::u16string out;
  LoadLangString(id + static_cast<UINT>(kLanguageBlock * language), &out);
  return out;
}

// Converts narrow text through the ANSI code page; every string the dialog shows that does not
// come from the message tables passes through here.
std::u16string Ansi(std::string_view text) { return platform::text::ToUtf16(text, CP_ACP); }

// LoadSignDialog: registers the window of the module's windowing library (beside the module)
// for the sign dialog, once, when windows can be shown on this thread.
void LoadSignDialog() {
  static std::once_flag once;
  // Checked before call_once, so a thread without windows does not use up the one-time
  // registration.
  if (!platform::ui::WindowsAvailable()) return;
  std::call_once(once, [] {
    // The library is kept in a function-local static so it stays loaded after the lambda returns;
    // this function's own address tells the loader which module to look beside.
    static std::unique_ptr<platform::ui::UiLibrary> library = platform::ui::LoadUiLibrary(
        reinterpret_cast<const void*>(&LoadSignDialog), certs::kCryptoUiLibrary);
    if (!library) return;
    using EntryFn = platform::ui::DialogService*();
    auto* entry = library->Entry<EntryFn>("vardec_sign_dialog");
    platform::ui::DialogService* service = entry != nullptr ? entry() : nullptr;
    // A missing entry point or a null service leaves kSignDialog unregistered.
    if (service != nullptr) platform::ui::RegisterDialogService(kSignDialog, service);
  });
}

}  // namespace

// Below 1024 bytes the exact count is shown with the localized unit. Larger sizes are divided by
// 1024, 1024² or 1024³ and shown with two decimals: 1536 bytes gives "1.50 kB".
std::u16string FileSizeText(std::uint64_t size, SHORT language) {
  if (size < 1024) return Ansi(std::to_string(size) + " ") + Text(language, kMsgBytesUnit);
  char text[64];
  const double v = static_cast<double>(size);
  if (size < 1024ull * 1024)
    std::snprintf(text, sizeof text, "%3.2f kB", v / 1024);
  else if (size < 1024ull * 1024 * 1024)
    std::snprintf(text, sizeof text, "%3.2f MB", v / 1048576);
  else
    std::snprintf(text, sizeof text, "%3.2f GB", v / 1073741824);
  std::string s = text;
  // Only the first '.' is replaced, so for any language but English 1536 bytes reads "1,50 kB".
  if (language != kEnglish) {
    const auto dot = s.find('.');
    if (dot != std::string::npos) s[dot] = ',';
  }
  return Ansi(s);
}

// Splits on '|' or LF. Empty pieces from doubled or trailing separators are skipped, so "a|b|"
// gives two rows. Once pos = end + 1 passes the end, the loop stops.
bool FileListRows(std::string_view paths, SHORT language, std::vector<FileListRow>* rows) {
  rows->clear();
  std::size_t pos = 0;
  while (pos <= paths.size()) {
    std::size_t end = paths.find_first_of("|\n", pos);
    if (end == std::string_view::npos) end = paths.size();
    std::string_view path = paths.substr(pos, end - pos);
    pos = end + 1;
    if (path.empty()) continue;
    const std::filesystem::path fs = platform::text::FsPathFromAnsi(path);
    struct stat st {};
    // One path that cannot be examined discards the whole list; DoModal then ends with
    // kMsgFileOpenFailed before any window is shown.
    if (::stat(fs.c_str(), &st) != 0) return false;  // a path nothing is known of
    FileListRow row;
    row.path = Ansi(path);
    const std::string name = fs.filename().string();
    row.tip = Text(language, kMsgNameLabel) + u": " + platform::text::Utf8ToUtf16(name);
    // Marks the end of the name line, so TipWithType inserts the type line between the name and
    // the later lines.
    row.typeAt = row.tip.size();
    std::tm local{};
    const std::time_t when = st.st_mtime;
    // The modified line is added only for regular, readable files whose time converts. It is
    // written day.month.year hour:minute, with tm_mon shifted from 0-based and tm_year counted
    // from 1900.
    if (S_ISREG(st.st_mode) && ::access(fs.c_str(), R_OK) == 0 && localtime_r(&when, &local)) {
      char text[64];
      std::snprintf(text, sizeof text, "%d.%d.%d %02d:%02d", local.tm_mday, local.tm_mon + 1,
                    local.tm_year + 1900, local.tm_hour, local.tm_min);
      // Appended piece by piece: gcc 12 misreads chained u16string additions as a huge overlap.
      row.tip.append(u"\n").append(Text(language, kMsgModifiedLabel)).append(u": ")
          .append(Ansi(text));
    }
    // The size line is added to every row, directories included.
    row.tip.append(u"\n").append(Text(language, kMsgSizeLabel)).append(u": ")
        .append(FileSizeText(static_cast<std::uint64_t>(st.st_size), language));
    rows->push_back(std::move(row));
  }
  return true;
}

// Builds SignDialogContent from the members Confirm set (flags, addCerts, canChange, preview,
// hashText and the three identification strings), shows it through the dialog service and returns
// the button's result.
INT_PTR CSignDlg::DoModal(CCryptoContext& engine) {
  const SHORT lang = engine.CfgLanguageNumber;
  const LONG warn = engine.CfgWarningDlg;
  // vdHideNoActions blanks the lines of unused roles through optional_line and picks the shorter
  // signing line.
  const bool hide_no = (warn & vdHideNoActions) != 0;
  const bool use_last = (flags & vdUseLastCerts) != 0;
  auto optional_line = [&](UINT id) { return hide_no ? std::u16string() : Text(lang, id); };

  SignDialogContent c;
  c.title = Text(lang, kMsgWarningCaption);
  if (flags & vdFile) {
    if (!FileListRows(preview, lang, &c.files)) return kMsgFileOpenFailed;
    c.showFiles = true;
    // The plural label is used when the bundle holds more than one file.
    c.messageLabel = Text(lang, engine.bundleFileCount > 1 ? kMsgFilesLabel : kMsgFileLabel);
    c.fileColumn = Text(lang, kMsgFullPathColumn);
    c.typeLabel = Text(lang, kMsgTypeLabel);
  } else {
    c.messageLabel = Text(lang, kMsgMessageLabel);
    c.preview = Ansi(preview);
  }
  const SHORT hash = engine.CfgSignatureHashAlgorithmNumber;
  std::u16string label = Text(lang, kMsgHashLabelFormat);
  const auto at = label.find(u"%s");
  if (at != std::u16string::npos && hash >= 1 && hash <= 8)
    label.replace(at, 2, Ansi(kHashNames[hash - 1]));
  c.hashLabel = label;
  c.hashText = Ansi(hashText);

  SignDialogCert& sign = c.certs[0];
  if (flags & vdSign) {
    // addCerts 1 or 2 selects the line mentioning an attached certificate.
    sign.line = Text(lang, addCerts == 1 || addCerts == 2
                               ? kMsgSignWithAttachedCertLine
                               : (hide_no ? kMsgSignWithCertLine : kMsgSignWithUnattachedCertLine));
    sign.used = true;
    sign.identification = Ansi(signCertId);
    // Without vdUseLastCerts a certificate can always be changed; with it, canChange bit 1
    // (signing), 2 (key exchange) or 4 (receiver) decides.
    sign.canChange = !use_last || (canChange & 1);
  } else {
    sign.line = optional_line(kMsgNoSignatureLine);
  }
  SignDialogCert& kx = c.certs[1];
  // The key-exchange line is used only when addCerts is 2.
  if (addCerts == 2) {
    kx.line = Text(lang, kMsgAttachKeyExchangeCertLine);
    kx.used = true;
    kx.identification = Ansi(keyExchangeCertId);
    kx.canChange = !use_last || (canChange & 2);
  } else {
    kx.line = optional_line(kMsgNoOtherCertLine);
  }
  SignDialogCert& rc = c.certs[2];
  if (flags & vdEncrypt) {
    rc.line = Text(lang, kMsgEncryptForReceiverLine);
    rc.used = true;
    rc.identification = Ansi(receiverCertId);
    rc.canChange = !use_last || (canChange & 4);
  } else {
    rc.line = optional_line(kMsgNoEncryptionLine);
  }
  c.changeCaption = Text(lang, kMsgChangeButton);
  c.question = Text(lang, kMsgPerformActionQuestion);
  c.yes = Text(lang, kMsgYesButton);
  c.no = Text(lang, kMsgNoButton);
  c.cancel = Text(lang, kMsgCancelButton);
  std::u16string version = Text(lang, kMsgVersionFormat);
  engine.About(&version);
  c.version = version;

  // The change buttons select from "MY" (roles 1, 2) or "AddressBook" (4) with the current
  // index, put the choice in its place and save it as the default.
  c.change = [&engine](int which) -> std::optional<std::u16string> {
    static constexpr DWORD kRoles[] = {vdCertSenderSignature, vdCertSenderKeyExchange,
                                       vdCertReceiverKeyExchange};
    const DWORD role = kRoles[which];
    // The signing and receiver choices use the engine's current index; the key-exchange
    // certificate always uses index 0.
    const LONG index = which == 0 ? engine.currentSlot : which == 2 ? engine.currentReceiver : 0;
    const CertStoreRef& store = which == 2 ? engine.OpenAddressBookStore() : engine.OpenMyStore();
    CertContextRef chosen;
    if (!store || !vardec::certs::SelectCertificateDlg(engine, store, &chosen, role, index) ||
        !chosen)
      return std::nullopt;
    DWORD size = 0;
    // The identification string is built before anything is stored, so a failure returns nullopt
    // and leaves the engine's certificate and the saved default untouched.
    if (!GetCertIdString(chosen.get(), nullptr, &size) || size == 0) return std::nullopt;
    std::string id(size, '\0');
    if (!GetCertIdString(chosen.get(), id.data(), &size)) return std::nullopt;
    id.resize(size - 1);
    if (which == 0) engine.CurrentSlot().signingCert = chosen;
    if (which == 1) engine.senderKeyExchangeCert = chosen;
    if (which == 2) engine.receiverCerts[engine.currentReceiver] = chosen;
    vardec::certs::SaveDefaultCert(engine, chosen, role, index);
    return Ansi(id);
  };
  // Passes the role numbers 1, 2 and 4 with the index the change lambda would use.
  c.view = [&engine](int which) {
    if (which == 0)
      vardec::certs::ViewCertificateDlg(engine, engine.CurrentSlot().signingCert, 1,
                                        engine.currentSlot);
    if (which == 1) vardec::certs::ViewCertificateDlg(engine, engine.senderKeyExchangeCert, 2, 0);
    if (which == 2)
      vardec::certs::ViewCertificateDlg(engine, engine.receiverCerts[engine.currentReceiver], 4,
                                        engine.currentReceiver);
  };

  LoadSignDialog();
  platform::ui::DialogRequest request;
  request.kind = std::string(kSignDialog);
  request.caption = c.title;
  request.details = std::move(c);
  const platform::ui::DialogAnswer answer = platform::ui::ShowDialog(request);
  // A result of 0 becomes -1, which Confirm reports as kMsgWarningDialogFailed; the button results
  // 6, 7 and 2 pass through.
  return answer.result == 0 ? -1 : answer.result;
}

}  // namespace vardec
