// The TSA of an exchange: the TsaServer and TsaPolicy registry values, or the built-in ones.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "crypto/engine/messages/message_numbers.h"
#include "crypto/engine/registry_text.h"
#include "crypto/timestamp/time_stamp.h"
#include "platform/text/code_page.h"

namespace {

std::string Ansi(const std::u16string& text) { return platform::text::FromUtf16(text, CP_ACP); }

}  // namespace

// Parses the server address into secure, port, host, path and url, then reads the policy. Returns
// kMsgTsaSettingsInvalid at the first malformed part, and kMsgSuccess otherwise.
LONG CTsaSettings::LoadTsaSettings() {
  const std::u16string server =
      vardec::ReadUserText(kMsgCfgDefaultOptionsKey, kMsgCfgTsaServerValue, 512)
          .value_or(vardec::MessageText(kMsgCfgTsaServerDefault));
  const std::string address = Ansi(server);
  // scheme://[user[:password]@]host[:port][/path], the scheme in any case. A user name is
  // cracked off and never sent: the exchange carries no credentials.
  const size_t scheme_end = address.find("://");
  if (scheme_end == std::string::npos) return kMsgTsaSettingsInvalid;
  std::string scheme = address.substr(0, scheme_end);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme == "https") {
    secure = true;
  } else if (scheme != "http") {
    return kMsgTsaSettingsInvalid;
  }
  const size_t host_start = scheme_end + 3;
  const size_t path_start = address.find('/', host_start);
  std::string authority = address.substr(host_start, path_start == std::string::npos
                                                         ? std::string::npos
                                                         : path_start - host_start);
  path = path_start == std::string::npos ? "/" : address.substr(path_start);
  // The last '@' ends the user part, so an '@' inside a password is removed along with it.
  const size_t user_end = authority.rfind('@');
  if (user_end != std::string::npos) authority.erase(0, user_end + 1);
  if (authority.empty()) return kMsgTsaSettingsInvalid;
  port = secure ? 443 : 80;
  std::string port_text;
  const size_t colon = authority.rfind(':');
  // A ']' after the last colon means that colon is inside a bracketed IPv6 literal such as
  // "[::1]". In "[::1]:8443" no ']' follows the last colon, so 8443 is taken as the port.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    char* end = nullptr;
    const long p = std::strtol(authority.c_str() + colon + 1, &end, 10);
    // This rejects an empty port as in "host:", trailing text as in "host:80x", and any value
    // outside 1..65535.
    if (end == authority.c_str() + colon + 1 || *end != '\0' || p <= 0 || p > 65535)
      return kMsgTsaSettingsInvalid;
    port = static_cast<int>(p);
    // The colon is kept, so url repeats an explicit port and leaves out a default one.
    port_text = authority.substr(colon);
    authority.resize(colon);
  }
  if (authority.empty()) return kMsgTsaSettingsInvalid;
  host = authority;
  url = scheme + "://" + host + port_text + path;
  userAgent = Ansi(vardec::MessageText(kMsgProductName));
  if (userAgent.empty()) userAgent = "Vardec";
  const std::u16string text =
      vardec::ReadUserText(kMsgCfgDefaultOptionsKey, kMsgCfgTsaPolicyValue, 512)
          .value_or(vardec::MessageText(kMsgCfgTsaPolicyDefault));
  // Empty policy text leaves policy unset, not set to an empty string.
  if (text.empty()) {
    policy.reset();
  } else {
    policy = Ansi(text);
  }
  return kMsgSuccess;
}
