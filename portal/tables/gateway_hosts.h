// The two endpoints of every insurer: the gateway that takes requests and the address of the
// gateway's signing certificate, both on the insurer's gateway host.
//
// The hosts are deployment settings. Each row of the insurer table has a built-in default, set
// at build time by a CMake cache option, and an environment variable of the same name overrides
// it for the process:
//
//   row  insurer     build option / environment variable
//   0    HOLVA       TARVELO_GATEWAY_HOST_HOLVA
//   1    MIRT        TARVELO_GATEWAY_HOST_MIRT
//   2    SELK        TARVELO_GATEWAY_HOST_SELK
//   3    DOVRA       TARVELO_GATEWAY_HOST_DOVRA
//   4    KARNO       TARVELO_GATEWAY_HOST_KARNO
//   5    TVL         TARVELO_GATEWAY_HOST_TVL
//   6    PILOT       TARVELO_GATEWAY_HOST_PILOT
//   7    PILOT-TVL   TARVELO_GATEWAY_HOST_PILOT_TVL
//
// A value is a host name, an IPv4 address or a bracketed IPv6 address, optionally followed by
// ":" and a port (1 to 65535), for example "127.0.0.1:8443". An empty variable counts as unset.
// A value of any other form is refused: the row then has no host and empty URLs, so the
// exchange fails instead of silently reaching the built-in (production) host. The environment
// is read on every call, so a test may point an insurer at a loopback gateway at any time.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "portal/tables/portal_tables.h"

namespace tarvelo {

// GatewayHostVariable: the name of the build option and environment variable of row `index`
// (0 to 7); empty for any other index.
std::string_view GatewayHostVariable(int index);

// IsValidGatewayHost: whether `value` has the form "host" or "host:port" described above.
bool IsValidGatewayHost(std::string_view value);

// GatewayHost: the host (with its port, when one was given) of row `index`: the environment
// override when set, else the built-in default; empty when the value in force is invalid or the
// index is out of range.
std::string GatewayHost(int index);

// GatewayUrl / CertificateUrl: the two URLs on the host `host` (as GatewayHost gives it),
// "https://" + host + "/kom_brana.phtml" and "https://" + host + "/portal_sign.pem"; empty for
// an empty host. One host read serves both, so they cannot disagree.
std::u16string GatewayUrl(std::string_view host);
std::u16string CertificateUrl(std::string_view host);

// GatewayUrls / CertificateUrls: "https://" + host + "/kom_brana.phtml" and
// "https://" + host + "/portal_sign.pem" for every insurer, in table order; a row whose host is
// empty (invalid) has an empty URL.
std::array<std::u16string, kInsurerCount> GatewayUrls();
std::array<std::u16string, kInsurerCount> CertificateUrls();

}  // namespace tarvelo
