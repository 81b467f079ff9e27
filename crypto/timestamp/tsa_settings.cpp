// The TSA of an exchange: the TsaServer and TsaPolicy registry values, or the built-in ones.
#include <cstdlib>

#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/registry_text.h"
#include "crypto/timestamp/time_stamp.h"
#include "platform/text/code_page.h"

namespace {

std::string Ansi(const std::u16string& text) { return platform::text::FromUtf16(text, CP_ACP); }

}  // namespace

LONG CTsaSettings::LoadTsaSettings() {
  const std::u16string server =
      vardec::ReadUserText(kMsgCfgDefaultOptionsKey, kMsgCfgTsaServerValue, 512)
          .value_or(vardec::MessageText(kMsgCfgTsaServerDefault));
  url = Ansi(server);
  // scheme://host[:port][/path]; nothing else (user names, fragments) is an exchange of ours.
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return kMsgTsaSettingsInvalid;
  const std::string scheme = url.substr(0, scheme_end);
  if (scheme == "https") {
    secure = true;
  } else if (scheme != "http") {
    return kMsgTsaSettingsInvalid;
  }
  const size_t host_start = scheme_end + 3;
  const size_t path_start = url.find('/', host_start);
  std::string authority = url.substr(host_start, path_start == std::string::npos
                                                     ? std::string::npos
                                                     : path_start - host_start);
  path = path_start == std::string::npos ? "/" : url.substr(path_start);
  if (authority.empty() || authority.find('@') != std::string::npos) return kMsgTsaSettingsInvalid;
  port = secure ? 443 : 80;
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    char* end = nullptr;
    const long p = std::strtol(authority.c_str() + colon + 1, &end, 10);
    if (end == authority.c_str() + colon + 1 || *end != '\0' || p <= 0 || p > 65535)
      return kMsgTsaSettingsInvalid;
    port = static_cast<int>(p);
    authority.resize(colon);
  }
  host = authority;
  userAgent = Ansi(vardec::MessageText(kMsgProductName));
  if (userAgent.empty()) userAgent = "Vardec";
  const std::u16string text =
      vardec::ReadUserText(kMsgCfgDefaultOptionsKey, kMsgCfgTsaPolicyValue, 512)
          .value_or(vardec::MessageText(kMsgCfgTsaPolicyDefault));
  if (text.empty()) {
    policy.reset();
  } else {
    policy = Ansi(text);
  }
  return kMsgSuccess;
}
