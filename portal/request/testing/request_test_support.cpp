// Helpers of the request tests.
#include "portal/request/testing/request_test_support.h"

#include <dlfcn.h>

#include <regex>

#include "platform/ui/std_event_loop.h"
#include "portal/base/uMyFce.h"
#include "portal/testing/portal_test_support.h"

namespace tarvelo::testing {
namespace {

// Opening a path that is already loaded gives back the loaded library, so the state read here is
// the state the signing used; each call adds a reference that is never dropped.
void* DoubleModule(int layout) {
  const std::string path =
      BuiltModule("libpalvex_double" + std::to_string(layout) + ".so").string();
  // Kept loaded for the process, as COM keeps it once created.
  return ::dlopen(path.c_str(), RTLD_NOW);
}

template <typename Fn>
Fn* DoubleFunction(int layout, const char* name) {
  void* module = DoubleModule(layout);
  // Null when the double is not built or lacks the symbol.
  return module != nullptr ? reinterpret_cast<Fn*>(::dlsym(module, name)) : nullptr;
}

std::string ReadBuffer(int layout, const char* name) {
  auto* read = DoubleFunction<int(char*, int)>(layout, name);
  if (read == nullptr) return "<no double>";
  // The first call, with no buffer, gives the length; the buffer gets one extra byte for the
  // second call, and the resize cuts that byte off.
  std::string out(static_cast<std::size_t>(read(nullptr, 0)) + 1, '\0');
  read(out.data(), static_cast<int>(out.size()));
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

void Fill(const CallInputs& inputs, TfrmTVLDLL& form) {
  // These values are shared by every kind of call and are set before the kind's own fields.
  form.FZP = inputs.zp;
  form.FTimeOut = 30;
  form.FNonVis = true;
  form.FStartPending = true;
  form.FSWInfo = {u"Test", u"1.0", u"Tester", u"000"};
  switch (inputs.kind) {
    case CallKind::kRun:
      // Service, login and SMS code are trimmed; the password and data are passed as given.
      form.FSluzba = Trim(inputs.service);
      form.FDataIn = inputs.data_in;
      form.FSMS = false;
      break;
    case CallKind::kSmsRun:
      form.FSluzba = Trim(inputs.service);
      form.FDataIn = inputs.data_in;
      form.FSMS = true;
      form.FSMSLogin = Trim(inputs.login);
      form.FSMSCode = Trim(inputs.sms_code);
      break;
    case CallKind::kSmsAuth:
      form.FSluzba = u"AUTORIZACE";
      form.FSMS = true;
      form.FSMSLogin = Trim(inputs.login);
      form.FPassword = inputs.password;
      break;
    case CallKind::kMailbox:
      form.FSluzba = u"SCHRANKA_INTERNAL_BATCH";
      form.FDataIn = inputs.data_in;
      form.FOperace = inputs.operation;
      // SMS is on only when login and code together hold something besides blanks.
      form.FSMS = !Trim(inputs.login + inputs.sms_code).empty();
      form.FSMSLogin = Trim(inputs.login);
      form.FSMSCode = Trim(inputs.sms_code);
      break;
  }
}

void RunHidden(TfrmTVLDLL& form) {
  platform::ui::ManualLoopClock clock;
  platform::ui::StdEventLoop loop(&clock);
  form.ShowModalOn(loop, nullptr);
}

bool WentToTheWorker(const TfrmTVLDLL& form) {
  return form.FChyba == u"-1020" || form.FChyba == u"-1011";
}

std::u16string PreparationWarnings(const TfrmTVLDLL& form) {
  std::u16string text = form.FInternalWarning;
  // Only with -1011 does the worker's report come first and add its CRLF; with -1020 the text is
  // left whole.
  if (form.FChyba == u"-1011" && text.ends_with(u"\r\n")) text.resize(text.size() - 2);
  return text;
}

std::string_view DataSpan(std::string_view request) {
  // The blank after "<Data" keeps longer element names that start with "Data" from matching.
  const std::size_t begin = request.find("<Data ");
  const std::size_t end = request.find("</Data>");
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin) return {};
  // end + 7 takes in the 7 characters of "</Data>".
  return request.substr(begin, end + 7 - begin);
}

std::string MaskStamp(std::string request, bool* ok) {
  static const std::regex kStamp(
      "UnikatniInfo=\"(0[1-9]|[12][0-9]|3[01])\\.(0[1-9]|1[0-2])\\.[0-9]{4} "
      "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\"");
  constexpr std::string_view kPrefix = "UnikatniInfo=\"";
  // 20 covers the 19-character date and time plus the closing quote, so the regex sees the whole
  // attribute and a longer stamp fails it.
  const std::size_t at = request.find(kPrefix);
  *ok = at != std::string::npos && request.size() >= at + kPrefix.size() + 20 &&
        std::regex_match(request.substr(at, kPrefix.size() + 20), kStamp);
  // Only the 19 characters inside the quotes change; the prefix and the closing quote stay.
  if (*ok) request.replace(at + kPrefix.size(), 19, "DD.MM.YYYY HH:NN:SS");
  return request;
}

bool PalvexDouble::Register(int layout) {
  return RegisterModule(BuiltModule("libpalvex_double" + std::to_string(layout) + ".so"));
}

std::string PalvexDouble::SignLog(int layout) { return ReadBuffer(layout, "palvex_double_sign_log"); }

std::string PalvexDouble::LastMessage(int layout) {
  auto* read = DoubleFunction<int(char*, int)>(layout, "palvex_double_last_message");
  if (read == nullptr) return "<no double>";
  std::string out(static_cast<std::size_t>(read(nullptr, 0)), '\0');
  read(out.data(), static_cast<int>(out.size()));
  return out;
}

void PalvexDouble::Reset(int layout) {
  // Does nothing when the double cannot be found.
  if (auto* reset = DoubleFunction<void()>(layout, "palvex_double_reset_signing")) reset();
}

}  // namespace tarvelo::testing
