// The preparation of an exchange on the dialog's thread: the log header, the checks of the
// insurer, the service and the file list or mailbox operation, the probe of the crypto module,
// the band, the compression library, and the hand-over to the request and worker code.
#include <charconv>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "platform/sys/last_error.h"
#include "platform/sys/system_message.h"
#include "platform/text/code_page.h"
#include "platform/text/file_name.h"
#include "portal/base/uMyFce.h"
#include "portal/exchange/TVLDLLForm.h"
#include "portal/request/request_document.h"
#include "portal/tables/gateway_hosts.h"

namespace tarvelo {

namespace {

constexpr std::u16string_view kMailboxBatchService = u"SCHRANKA_INTERNAL_BATCH";
constexpr std::u16string_view kMailboxService = u"SCHRANKA";

std::string ToAnsi(std::u16string_view text) { return platform::text::FromUtf16(text, 1250); }

std::u16string Decimal(long long value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::u16string(buffer, end);
}

bool IsAsciiUpperPrefix(std::string_view text, std::size_t from, std::string_view upper) {
  if (text.size() < from + upper.size()) return false;
  for (std::size_t i = 0; i < upper.size(); ++i) {
    char c = text[from + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper[i]) return false;
  }
  return true;
}

// The operations whose identifiers are message numbers.
bool TakesMessageNumbers(std::u16string_view operation) {
  return operation == u"ZPRAVA_DETAIL" || operation == u"ZPRAVA_PRECTI" ||
         operation == u"ZPRAVA_SMAZ";
}

// AnsiListItem: a path or identifier of the caller's list as the request names it (Windows-1250),
// or nullopt when it would not be the caller's own there: a NUL would cut it short, a character
// the code page lacks becomes "?" (another file's legal name here), and no control character can
// stand in the document's attributes.
std::optional<std::string> AnsiListItem(std::u16string_view item) {
  std::optional<std::string> ansi = platform::text::AnsiFileNameFromUtf16(item);
  if (ansi && FindControlByte(*ansi) != std::string::npos) return std::nullopt;
  return ansi;
}

}  // namespace

std::vector<std::u16string> SplitListText(std::u16string_view text) {
  std::vector<std::u16string> items;
  std::u16string rest(text);
  do {
    std::size_t bar = rest.find(u'|');
    if (bar == std::u16string::npos) {
      items.push_back(Trim(rest));
      rest.clear();
    } else {
      items.push_back(Trim(std::u16string_view(rest).substr(0, bar)));
      rest = Trim(std::u16string_view(rest).substr(bar + 1));
    }
  } while (!rest.empty());
  return items;
}

std::string RedirectionUrl(std::u16string_view xmlVyzva) {
  std::string text = Trim(ToAnsi(xmlVyzva));
  if (!IsAsciiUpperPrefix(text, 0, "DEBUG:") || !IsAsciiUpperPrefix(text, 6, "HTTP")) return {};
  return Trim(std::string_view(text).substr(6));
}

INT TimeoutMilliseconds(SHORT timeOut) {
  return timeOut > 0 ? static_cast<INT>(timeOut) * 1000 : 300000;
}

INT StrToIntDef(std::u16string_view text, INT fallback) {
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) return fallback;
    ascii.push_back(static_cast<char>(c));
  }
  std::string_view digits = ascii;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  INT value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return fallback;
  return value;
}

std::u16string SystemErrorDetail(DWORD error) {
  if (error == 0) return {};
  const char* text = platform::SystemMessageText(error, 0);
  if (text == nullptr) return u". Err " + Decimal(error);
  return u". Err " + Decimal(error) + u": " + platform::text::Utf8ToUtf16(text);
}

bool TfrmTVLDLL::CheckMailboxOperation() {
  FSluzba = std::u16string(kMailboxService);
  if (IndexOfMailboxOperation(FOperace) < 0) {
    SetError(ERR_UNKNOWN_OPERACE, FOperace);
    return false;
  }
  is_mailbox_ = true;
  const std::u16string text = Trim(FDataIn);
  if (FOperace == u"SCHRANKY") {
    if (!text.empty()) {
      SetError(ERR_SCHRANKY_TAKES_NO_IDS, FOperace);
      return false;
    }
    return true;
  }
  if (text.empty()) {
    SetError(ERR_EMPTY_IDENTIFIKATORY, FOperace);
    return false;
  }
  for (const std::u16string& item : SplitListText(text)) {
    const std::optional<std::string> id = AnsiListItem(item);
    if (!id) {
      SetError(ERR_INVALID_IDENTIFIKATORY, FOperace);
      return false;
    }
    file_list_.push_back(*id);
    if (TakesMessageNumbers(FOperace) && StrToIntDef(item, 0) < 1) {
      SetError(ERR_INVALID_IDENTIFIKATORY, FOperace);
      return false;
    }
  }
  return true;
}

bool TfrmTVLDLL::CheckFiles() {
  const std::u16string text = Trim(FDataIn);
  if (text.empty()) return true;
  for (const std::u16string& item : SplitListText(text)) {
    const std::optional<std::string> path = AnsiListItem(item);
    // Looked up without opening it: a FIFO or device is no input file and never holds the call.
    std::error_code error;
    const bool exists =
        path && !path->empty() &&
        std::filesystem::is_regular_file(platform::text::FsPathFromAnsi(*path), error);
    if (path) file_list_.push_back(*path);
    if (!exists) {
      SetError(ERR_FILE_NOT_FOUND, item);
      return false;
    }
  }
  return true;
}

void TfrmTVLDLL::StartCommunication() {
  if (FRunning) return;
  FThread = nullptr;
  FThreadStarted = false;
  FStartPending = false;
  FRunning = true;

  WriteLog(LogHeader());
  FChyba.clear();
  FDataOut.clear();
  FInternalWarning.clear();
  file_list_.clear();
  is_mailbox_ = false;

  const std::string redirection = RedirectionUrl(FXMLVyzva);
  FXMLVyzva.clear();
  FXMLOdpoved.clear();
  FChyba.clear();
  FVarovani.clear();
  FIDPodani = 0;
  WriteLog(u"MAIN ::: Kontrola vstupních parametrů");

  const int insurer = IndexOfInsurer(FZP);
  if (insurer < 0) {
    SetError(ERR_UNKNOWN_ZP, FZP);
    return;
  }
  const int service = IndexOfService(FSluzba);
  if (service < 0) {
    SetError(ERR_UNKNOWN_SLUZBA, FSluzba);
    return;
  }

  // A malformed host setting disables its insurer: the certificate is fetched from that host
  // even when the post is redirected, and nothing is to reach the built-in host instead.
  // Read once: the check and both URLs stand on the same value of the setting.
  const std::string host = GatewayHost(insurer);
  if (host.empty()) {
    const std::string_view variable = GatewayHostVariable(insurer);
    SetError(ERR_INTERNAL, u"Nastavení " + std::u16string(variable.begin(), variable.end()) +
                               u" nemá platný tvar (host nebo host:port)");
    return;
  }
  FGatewayUrl = redirection.empty() ? ToAnsi(GatewayUrl(host)) : redirection;
  FCertUrl = ToAnsi(CertificateUrl(host));
  FTimeoutMs = TimeoutMilliseconds(FTimeOut);
  FCodePageNo = CryptoCodePageNumber(ServiceEncodings[service]);

  if (!FOperace.empty() && FSluzba == kMailboxBatchService) {
    if (!CheckMailboxOperation()) return;
  } else if (!CheckFiles()) {
    return;
  }

  try {
    FCryptoModuleVersion = ProbeCryptoModule(FCodePageNo);
    if (FCryptoModuleVersion == 0) {
      SetError(ERR_CRYPTO_MODULE,
               u"Knihovna Vardec verze 4.2 nebo vyšší není pravděpodobně nainstalována v "
               u"systému.");
      return;
    }
    auto signer = std::make_unique<PalvexObject>(*FindPalvexLayout(FCryptoModuleVersion));
    imgPrubehTag = 0;
    try {
      TimerRedraw.SetInterval(std::chrono::milliseconds(50));
      TimerRedraw.SetEnabled(true);
      TimerRedrawTimer();

      ZipMaster.Unattended = true;
      if (!ZipMaster.DllLoaded()) ZipMaster.LoadDll();
      if (!ZipMaster.DllLoaded()) {
        AddInternalWarning(u"Komprimační DLL knihovna není k dispozici.");
      }

      PrepareRequest(*signer);
      if (OutcomeSettled()) return;  // the request could not be made (SetError has run)

      if (window_ != nullptr) window_->SetBusyCursor(true);
      FCanClose = false;
      FThreadStarted = true;
      TimerFallback.SetInterval(std::chrono::milliseconds(3000));
      TimerFallback.SetEnabled(true);

      if (!CreateWorker(is_mailbox_)) {
        const DWORD n = ::GetLastError();
        std::u16string detail = SystemErrorDetail(n);
        TimerFallback.SetEnabled(false);
        if (detail.empty()) {
          detail = u". Nebylo možné zjistit podrobnější informace o chybě (" + Decimal(n) + u")";
        }
        SetError(ERR_THREAD_NOT_CREATED, u"Komunikační vlákno nebylo vytvořeno" + detail);
      }
    } catch (...) {
      FCanClose = true;
      throw;
    }
  } catch (const std::exception& error) {
    SetError(ERR_INTERNAL, platform::text::Utf8ToUtf16(error.what()));
  }
}

}  // namespace tarvelo
