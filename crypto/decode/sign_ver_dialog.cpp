// The verification results dialog's content, its stored layout and its modal run.
#include "crypto/decode/sign_ver_dialog.h"

#include <cstdio>

#include "crypto/certs/cert_selection.h"
#include "crypto/certs/cert_text.h"
#include "crypto/engine/message_table.h"
#include "crypto/engine/messages/message_numbers.h"
#include "crypto/validation/signing_cert_attr.h"
#include "platform/registry/registry.h"
#include "platform/sys/last_error.h"
#include "platform/text/code_page.h"
#include "platform/ui/dialog_service.h"

namespace vardec {
namespace {

// The registry key and value names come from the message table and are read by Ansi, without the
// language offset, so every language shares one stored layout.
constexpr int kKeyText = kMsgCfgSignVerDialogKey;
constexpr int kColumnValueText = kMsgCfgSignVerColumnValue;
constexpr int kSortColumnValueText = kMsgCfgSignVerSortColumnValue;
constexpr int kSortAscendingValueText = kMsgCfgSignVerSortAscendingValue;

// Each language has its own block of strings: for language 2, message `id` is read from `id + 2 *
// kLanguageBlock`.
std::u16string Text(SHORT language, int id) {
  std::u16string out;
  LoadLangString(static_cast<UINT>(id + kLanguageBlock * language), &out);
  return out;
}

std::string Ansi(int id) {
  std::u16string text;
  LoadLangString(static_cast<UINT>(id), &text);
  return platform::text::FromUtf16(text, CP_ACP);
}

// Lowered: `text` with its first letter in lower case by the Windows-1250 letter pairs.
std::u16string Lowered(const std::u16string& text) {
  // Only a first character that becomes one ANSI byte is changed; an empty text, or one whose
  // first character needs more bytes or has no ANSI form, comes back as it is.
  if (text.empty()) return text;
  std::string ansi = platform::text::FromUtf16(text.substr(0, 1), CP_ACP);
  if (ansi.size() != 1) return text;
  unsigned char c = static_cast<unsigned char>(ansi[0]);
  // Upper-case bytes map to their lower-case pair by a fixed offset or a fixed byte, and every
  // other byte stays. For example, 'A' (0x41) becomes 'a' (0x61), and 'a' stays 'a'.
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
    c += 0x20;
  } else if (c == 0x8A || (c >= 0x8C && c <= 0x8F)) {
    c += 0x10;
  } else if (c == 0xA3 || c == 0xAA || c == 0xAF) {
    c += 0x10;
  } else if (c == 0xA5) {
    c = 0xB9;
  } else if (c == 0xBC) {
    c = 0xBE;
  }
  ansi[0] = static_cast<char>(c);
  return platform::text::ToUtf16(ansi, CP_ACP) + text.substr(1);
}

// Key: an open key under HKEY_CURRENT_USER, closed when it goes.
class Key {
 public:
  // With `create` the key is created or opened for writing, and otherwise it is only opened for
  // reading. A failure leaves `key_` null, so Read returns false and open() is false.
  explicit Key(bool create) {
    const std::string name = Ansi(kKeyText);
    const LONG n = create ? RegCreateKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, nullptr,
                                            REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key_,
                                            nullptr)
                          : RegOpenKeyExA(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key_);
    if (n != ERROR_SUCCESS) key_ = nullptr;
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // Accepts only a REG_DWORD of exactly four bytes. On any other outcome `*out` is untouched, so
  // the caller's default survives.
  bool Read(const std::string& name, int* out) const {
    DWORD value = 0, size = sizeof value, type = REG_NONE;
    if (key_ == nullptr ||
        RegQueryValueExA(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                         &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof value) {
      return false;
    }
    *out = static_cast<int>(value);
    return true;
  }
  // SaveSignVerLayout checks open() before any Write.
  void Write(const std::string& name, DWORD value) const {
    RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
  }
  bool open() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
};

// The value name is a printf format from the message table, filled with the column number.
// snprintf cuts a name longer than 63 characters.
std::string ColumnValue(int column) {
  char name[64];
  std::snprintf(name, sizeof name, Ansi(kColumnValueText).c_str(), column);
  return name;
}

// InvalidTip: kMsgInvalidSignatureTipFormat with the number and its text in place of "%d" and
// "%s".
std::u16string InvalidTip(SHORT language, LONG number, const std::u16string& text) {
  // Only the first "%d" and the first "%s" are filled. For example, with the format "%d: %s",
  // number 2005 and text "x", the tip is "2005: x".
  std::u16string tip = Text(language, kMsgInvalidSignatureTipFormat);
  if (auto at = tip.find(u"%d"); at != std::u16string::npos) {
    const std::string digits = std::to_string(number);
    tip.replace(at, 2, std::u16string(digits.begin(), digits.end()));
  }
  if (auto at = tip.find(u"%s"); at != std::u16string::npos) tip.replace(at, 2, text);
  return tip;
}

}  // namespace

// Lists the verified parts in a fixed order, with ", " between them and the language's last
// separator before the final one. With chain and signing-certificate bits set, the text is "label:
// signatures, chains" plus the separator, "signing certificates" and "." at the end. When only the
// revocation bit is set, the code adds chains itself before revocation.
std::u16string SignVerSummary(LONG verify, SHORT language) {
  const bool chain = verify & vdVerifyCertChain;
  const bool revocation = verify & vdVerifyCertChainAndRevocation;
  const bool signing_cert = verify & vdVerifySigningCertificate;
  const std::u16string last_and = Text(language, kMsgLastListSeparator);
  std::u16string s = Text(language, kMsgVerifiedLabel) + u": " + Text(language, kMsgSignaturesWord);
  if (chain) {
    s += (revocation || signing_cert) ? u", " : last_and;
    s += Lowered(Text(language, kMsgCertChainsWord));
  }
  if (revocation) {
    if (!chain) s += u", " + Lowered(Text(language, kMsgCertChainsWord));
    s += signing_cert ? u", " : last_and;
    s += Lowered(Text(language, kMsgCertRevocationWord));
  }
  if (signing_cert) s += last_and + Lowered(Text(language, kMsgSigningCertsWord));
  return s + u".";
}

// Values that are missing or of the wrong type keep SignVerLayout's defaults. A sort column
// outside 0..2 falls back to 2.
SignVerLayout LoadSignVerLayout() {
  SignVerLayout layout;
  const Key key(false);
  for (int column = 0; column < 3; ++column) key.Read(ColumnValue(column), &layout.widths[column]);
  key.Read(Ansi(kSortColumnValueText), &layout.sortColumn);
  if (layout.sortColumn < 0 || layout.sortColumn > 2) layout.sortColumn = 2;
  int ascending = 0;
  if (key.Read(Ansi(kSortAscendingValueText), &ascending)) layout.ascending = ascending != 0;
  return layout;
}

// All five values are written each time, so a later load finds a complete layout.
void SaveSignVerLayout(const SignVerLayout& layout) {
  const Key key(true);
  if (!key.open()) return;
  for (int column = 0; column < 3; ++column) {
    key.Write(ColumnValue(column), static_cast<DWORD>(layout.widths[column]));
  }
  key.Write(Ansi(kSortColumnValueText), static_cast<DWORD>(layout.sortColumn));
  key.Write(Ansi(kSortAscendingValueText), layout.ascending ? 1 : 0);
}

// Builds one row per signature slot, in slot order, numbered "1.", "2." and so on. A slot without
// a signatureError counts as valid.
std::vector<SignVerRow> SignVerRows(CCryptoContext& engine) {
  const SHORT language = engine.CfgLanguageNumber;
  std::vector<SignVerRow> rows;
  for (std::size_t i = 0; i < engine.signatureSlots.size(); ++i) {
    CSignatureSlot& slot = engine.signatureSlots[i];
    SignVerRow row;
    row.slot = static_cast<int>(i);
    const std::string number = std::to_string(i + 1) + ".";
    row.number.assign(number.begin(), number.end());
    const LONG error = slot.signatureError ? slot.signatureError->GetNumber() : 0;
    const LONG info = slot.signatureError ? slot.signatureError->GetInfo() : 0;
    row.valid = error == 0;
    row.tip = row.valid ? Text(language, kMsgValidSignatureTip)
                        : InvalidTip(language, error, engine.ErrorText(error, info));
    DWORD size = 0;
    // The first call only asks for the size. The second fills the string, and a size of zero gives
    // no certificate text.
    if (slot.signingCert && GetCertIdString(slot.signingCert.get(), nullptr, &size) && size > 0) {
      std::string id(size, '\0');
      if (GetCertIdString(slot.signingCert.get(), id.data(), &size)) {
        // The reported size includes the terminating null, which is dropped here.
        id.resize(size - 1);
        row.certificateKey = id;
        row.certificate = platform::text::ToUtf16(id, CP_ACP);
      }
    }
    std::u16string time;
    // The row gets a time only when ReadSigningTime returns 0; otherwise the time stays empty.
    if (vardec::validation::ReadSigningTime(engine, slot.authAttributes, &time) == 0) {
      row.time = time;
      row.timeKey = platform::text::FromUtf16(time, CP_ACP);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void ShowSignVerDlg(CCryptoContext& engine) {
  const SHORT language = engine.CfgLanguageNumber;
  // Loading strings, the registry and the dialog can all change the thread's last error, so it is
  // restored at the end.
  const DWORD kept = GetLastError();
  platform::ui::DialogRequest request;
  request.kind = std::string(kSignVerDialog);
  request.caption = Text(language, kMsgSignatureVerificationCaption);
  request.text = SignVerSummary(engine.CfgVerify, language);
  SignVerContent content;
  content.headings[0] = Text(language, kMsgNumberColumn);
  content.headings[1] = Text(language, kMsgSigningCertColumn);
  content.headings[2] = Text(language, kMsgSigningTimeColumn);
  content.rows = SignVerRows(engine);
  content.layout = LoadSignVerLayout();
  content.view = [&engine](int slot) {
    // The slot index comes from the dialog, so it is checked against the current slots before use.
    if (slot < 0 || static_cast<std::size_t>(slot) >= engine.signatureSlots.size()) return;
    const CertContextRef& cert = engine.signatureSlots[static_cast<std::size_t>(slot)].signingCert;
    if (!cert) return;
    CLastError kept_error;  // the viewer records its own result; the operation's stays
    kept_error.CopyFrom(engine.lastError);
    vardec::certs::ViewCertificateDlg(engine, cert, vdCertSenderSignature, slot);
    engine.lastError.CopyFrom(kept_error);
  };
  request.details = std::move(content);
  LoadModuleDialogs();
  const platform::ui::DialogAnswer answer = platform::ui::ShowDialog(request);
  // The layout is saved on OK or Cancel, and only when the dialog handed back a SignVerLayout in
  // its details.
  if (answer.result == IDOK || answer.result == IDCANCEL) {
    if (const auto* layout = std::any_cast<SignVerLayout>(&answer.details)) {
      SaveSignVerLayout(*layout);
    }
  }
  SetLastError(kept);  // the operation's outcome is recorded already; leave its state alone
}

}  // namespace vardec
