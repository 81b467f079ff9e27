// The gateway hosts of the insurers: built-in defaults, environment overrides and the URLs made
// from them.
#include "portal/tables/gateway_hosts.h"

#include <cstdlib>

#include "gateway_host_defaults.h"

namespace tarvelo {
namespace {

// Row by row with the insurer table: the setting's name and its built-in value.
constexpr std::string_view kHostVariables[kInsurerCount] = {
    "TARVELO_GATEWAY_HOST_HOLVA", "TARVELO_GATEWAY_HOST_MIRT",  "TARVELO_GATEWAY_HOST_SELK",
    "TARVELO_GATEWAY_HOST_DOVRA", "TARVELO_GATEWAY_HOST_KARNO", "TARVELO_GATEWAY_HOST_TVL",
    "TARVELO_GATEWAY_HOST_PILOT", "TARVELO_GATEWAY_HOST_PILOT_TVL",
};
// Filled at build time. Each index matches the row of the same index in kHostVariables.
constexpr std::string_view kDefaultHosts[kInsurerCount] = {TARVELO_DEFAULT_GATEWAY_HOSTS};

constexpr std::string_view kGatewayPath = "/kom_brana.phtml";
constexpr std::string_view kCertificatePath = "/portal_sign.pem";

bool IsAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A DNS name or dotted IPv4 address: letters, digits, "-" and ".", no empty label inside.
bool IsValidHostName(std::string_view host) {
  // The 253 limit applies to the whole name, and a leading dot or hyphen is refused. A trailing
  // dot is accepted.
  if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') return false;
  char previous = '\0';
  for (char c : host) {
    if (!IsAsciiAlnum(c) && c != '-' && c != '.') return false;
    // Two dots in a row would leave an empty label inside the name.
    if (c == '.' && previous == '.') return false;
    previous = c;
  }
  return true;
}

// "[" IPv6 text "]": hexadecimal digits, ":" and "." (an embedded IPv4 tail).
bool IsValidBracketedAddress(std::string_view host) {
  // At least two characters must sit between the brackets, and at least one of them must be a
  // colon. The shortest accepted form is "[::]".
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  std::string_view inner = host.substr(1, host.size() - 2);
  bool has_colon = false;
  for (char c : inner) {
    if (c == ':') {
      has_colon = true;
    } else if (!IsHexDigit(c) && c != '.') {
      return false;
    }
  }
  return has_colon;
}

bool IsValidPort(std::string_view port) {
  // Five digits at most, so the running value cannot overflow. "0" and "65536" fail the range
  // test, while leading zeros such as "08443" pass.
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

std::u16string MakeUrl(std::string_view host, std::string_view path) {
  if (host.empty()) return {};
  std::u16string url = u"https://";
  // Validated hosts are ASCII, so widening is a plain copy.
  for (char c : host) url.push_back(static_cast<char16_t>(c));
  for (char c : path) url.push_back(static_cast<char16_t>(c));
  return url;
}

}  // namespace

std::string_view GatewayHostVariable(int index) {
  if (index < 0 || index >= static_cast<int>(kInsurerCount)) return {};
  return kHostVariables[index];
}

bool IsValidGatewayHost(std::string_view value) {
  std::string_view host = value;
  std::string_view port;
  bool has_port = false;
  if (!value.empty() && value.front() == '[') {
    std::size_t close = value.find(']');
    // For a bracketed address the host keeps its brackets, and only ":" followed by a port may
    // come after "]".
    if (close == std::string_view::npos) return false;
    host = value.substr(0, close + 1);
    std::string_view rest = value.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      has_port = true;
      port = rest.substr(1);
    }
    if (!IsValidBracketedAddress(host)) return false;
  } else {
    // The first colon splits host from port. In "a:b:c" the port is "b:c", which fails the digit
    // check.
    std::size_t colon = value.find(':');
    if (colon != std::string_view::npos) {
      host = value.substr(0, colon);
      port = value.substr(colon + 1);
      has_port = true;
    }
    if (!IsValidHostName(host)) return false;
  }
  // A colon followed by nothing leaves an empty port, which IsValidPort refuses.
  return !has_port || IsValidPort(port);
}

std::string GatewayHost(int index) {
  if (index < 0 || index >= static_cast<int>(kInsurerCount)) return {};
  std::string value(kDefaultHosts[index]);
  // The environment is read again on each call. An empty variable falls back to the built-in
  // value.
  const char* override_value = std::getenv(std::string(kHostVariables[index]).c_str());
  if (override_value != nullptr && *override_value != '\0') value = override_value;
  // An invalid value yields an empty host and is never replaced by the built-in default.
  return IsValidGatewayHost(value) ? value : std::string();
}

std::u16string GatewayUrl(std::string_view host) { return MakeUrl(host, kGatewayPath); }

std::u16string CertificateUrl(std::string_view host) { return MakeUrl(host, kCertificatePath); }

std::array<std::u16string, kInsurerCount> GatewayUrls() {
  std::array<std::u16string, kInsurerCount> urls;
  for (std::size_t i = 0; i < kInsurerCount; ++i) {
    // Each row reads its own setting, so one invalid variable empties only that row.
    urls[i] = GatewayUrl(GatewayHost(static_cast<int>(i)));
  }
  return urls;
}

std::array<std::u16string, kInsurerCount> CertificateUrls() {
  std::array<std::u16string, kInsurerCount> urls;
  for (std::size_t i = 0; i < kInsurerCount; ++i) {
    urls[i] = CertificateUrl(GatewayHost(static_cast<int>(i)));
  }
  return urls;
}

}  // namespace tarvelo
