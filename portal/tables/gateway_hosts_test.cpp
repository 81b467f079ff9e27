// The gateway endpoints: the form of a host setting, the URLs made from it, and the environment
// override of one row.
#include "portal/tables/gateway_hosts.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace tarvelo {
namespace {

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

TEST(GatewayHosts, HostSettingForm) {
  struct Case {
    const char* value;
    bool valid;
  };
  const Case cases[] = {
      {"portal.example", true},          // plain host name
      {"127.0.0.1:8443", true},          // loopback with a port
      {"[::1]:8443", true},              // bracketed IPv6 with a port
      {"[::1]", true},                   // bracketed IPv6 alone
      {"host:65535", true},              // highest port
      {"", false},                       // nothing
      {"host:0", false},                 // port 0
      {"host:65536", false},             // port out of range
      {"host:", false},                  // empty port
      {"host:80:81", false},             // two ports
      {"host/evil", false},              // a path would change the gateway's path
      {"user@host", false},              // user information
      {"host?x=1", false},               // query
      {"ho st", false},                  // blank
      {"host\n", false},                 // control character
      {"::1", false},                    // IPv6 without brackets
      {"[::1", false},                   // unclosed bracket
      {"[::1]x", false},                 // junk after the bracket
      {"a..b", false},                   // empty label
      {".host", false},                  // leading dot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(IsValidGatewayHost(c.value), c.valid);
  }
}

TEST(GatewayHosts, EveryRowHasBothUrlsOnTheSameHost) {
  auto gateways = GatewayUrls();
  auto certificates = CertificateUrls();
  for (int i = 0; i < static_cast<int>(kInsurerCount); ++i) {
    SCOPED_TRACE(i);
    std::string host = GatewayHost(i);
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(gateways[i], u"https://" + Widen(host) + u"/kom_brana.phtml");
    EXPECT_EQ(certificates[i], u"https://" + Widen(host) + u"/portal_sign.pem");
  }
  EXPECT_EQ(GatewayHost(-1), "");
  EXPECT_EQ(GatewayHost(8), "");
}

TEST(GatewayHosts, EnvironmentOverridesOneRow) {
  const auto defaults = GatewayUrls();
  const auto default_certificates = CertificateUrls();
  ASSERT_EQ(GatewayHostVariable(7), "TARVELO_GATEWAY_HOST_PILOT_TVL");
  struct Case {
    const char* value;
    std::u16string_view gateway;      // expected URL of row 7; "default" keeps the built-in one
    std::u16string_view certificate;
  };
  const Case cases[] = {
      // A loopback gateway with a port: both URLs move, the path stays.
      {"127.0.0.1:8443", u"https://127.0.0.1:8443/kom_brana.phtml",
       u"https://127.0.0.1:8443/portal_sign.pem"},
      // An empty variable counts as unset.
      {"", u"default", u"default"},
      // A malformed value leaves the row without a gateway rather than on the built-in host.
      {"127.0.0.1/x", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    testing_support::ScopedEnv env("TARVELO_GATEWAY_HOST_PILOT_TVL", c.value);
    auto gateways = GatewayUrls();
    auto certificates = CertificateUrls();
    EXPECT_EQ(gateways[7], c.gateway == u"default" ? defaults[7] : std::u16string(c.gateway));
    EXPECT_EQ(certificates[7],
              c.certificate == u"default" ? default_certificates[7]
                                          : std::u16string(c.certificate));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(gateways[i], defaults[i]) << "row " << i;
  }
}

}  // namespace
}  // namespace tarvelo
