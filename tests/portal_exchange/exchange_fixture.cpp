// The exchange tests' fixture: the deployment's set-up, the calls and the log.
#include "tests/portal_exchange/exchange_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include "platform/crypt/testing/test_pki.h"
#include "platform/sys/user_state.h"
#include "platform/text/code_page.h"
#include "portal/interface/ITVLDLL.h"
#include "portal/testing/portal_test_signer.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace exchange_testing {

using gateway_testing::TestGateway;
using tarvelo::testing::BuiltModule;

namespace {

// The portal module is opened once per process, with every symbol resolved at load, and the handle
// is cached for all later calls; a failed open caches null, which SetUp asserts against.
void* Portal() {
  static void* module = ::dlopen(BuiltModule("libTarvelo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  return module;
}

// Looks a function up by name in the portal module; a missing export fails the test without
// stopping it, so each caller checks for null and returns E_FAIL.
template <typename Fn>
Fn* Export(const char* name) {
  auto* fn = reinterpret_cast<Fn*>(::dlsym(Portal(), name));
  EXPECT_NE(fn, nullptr) << name;
  return fn;
}

// WorkerLogLines reads TvlDll.log from this folder, and EnableLog creates it.
std::filesystem::path LogFolder() {
  return platform::UserStatePath(platform::UserState::kLogs) / "Tarvelo_Log";
}

// Overwrites any earlier value, so every following call with zp PILOT reaches this gateway;
// TearDown removes the variable again.
void PointPilotAt(const TestGateway& gateway) {
  ::setenv("TARVELO_GATEWAY_HOST_PILOT", gateway.HostPort().c_str(), 1);
}

// SwitchOffSigningConfirmation: the loaded crypto module's signing confirmation off, as a
// deployment's signing user has it.
bool SwitchOffSigningConfirmation(void* crypto_module) {
  // Success needs both the export and a zero return from calling it with 0.
  auto* warning_dlg =
      reinterpret_cast<LONG (*)(LONG)>(::dlsym(crypto_module, "SetCfgWarningDlgW"));
  return warning_dlg != nullptr && warning_dlg(0) == 0;
}

}  // namespace

std::string Utf8(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

// Runs the built nodrim-certstore tool with the given arguments and returns its exit code, which
// SetUp requires to be 0.
int Certstore(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {(testing_support::BinaryDir() / "bin" / "nodrim-certstore").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  const testing_support::ProcessResult run = testing_support::RunProcess(argv);
  std::cerr << run.err;  // the tool's complaints belong in the test's log
  return run.exit_code;
}

// openssl prints the serial as a label, '=' and hex digits; only the text after the first '=' is
// kept, and leading zeros are stripped down to one digit. For example "serial=000A" gives "A" and
// "serial=00" gives "0"; output without '=' gives an empty string.
std::string CertificateSerial(const std::filesystem::path& cert) {
  const testing_support::ProcessResult openssl =
      testing_support::RunProcess({"openssl", "x509", "-noout", "-serial", "-in", cert.string()});
  EXPECT_TRUE(openssl.ok()) << openssl.err;
  std::string serial = testing_support::TrimmedNewlines(openssl.out);
  const std::size_t equals = serial.find('=');
  serial = equals == std::string::npos ? std::string() : serial.substr(equals + 1);
  while (serial.size() > 1 && serial[0] == '0') serial.erase(0, 1);
  return serial;
}

void PortalExchangeTest::SetUp() {
  // Each test meets the crypto module as a new process does: the module (with its engine, which
  // keeps the stores, code pages and default certificates of the state it met) is not loaded,
  // and the thread carries no platform error of an earlier test. The module loaded here is the
  // one COM activates: the same file, so the same engine.
  crypto_module_.emplace(BuiltModule("libVardec.so"));
  ASSERT_NE(crypto_module_->handle(), nullptr);
  ASSERT_NE(Portal(), nullptr) << ::dlerror();
  // The crypto module is registered only after the load above has succeeded, and before the signer
  // is added and the confirmation switched off.
  ASSERT_TRUE(tarvelo::testing::RegisterModule(BuiltModule("libVardec.so")));
  crypt_testing::AddTestSignerToMy();
  ASSERT_TRUE(SwitchOffSigningConfirmation(crypto_module_->handle()));
  // The portal's CA, as a deployment provisions it: its root trusted, its issuing CA known.
  const std::filesystem::path pki = crypt_testing::TestPki();
  ASSERT_EQ(Certstore({"import", "ROOT", (pki / "root-ca.cert.pem").string()}), 0);
  ASSERT_EQ(Certstore({"import", "CA", (pki / "intermediate-ca.cert.pem").string()}), 0);
  // Every filing whose data_in is empty sends this file's path as its data.
  file_ = state_.root() / "podani.xml";
  ASSERT_TRUE(testing_support::WriteFileBytes(file_, "<data/>"));
}

// Without the unset, a later test's call could still be sent to this test's gateway address.
void PortalExchangeTest::TearDown() {
  ::unsetenv("TARVELO_GATEWAY_HOST_PILOT");
  // The engine goes with this test's user state: every call released its objects.
  crypto_module_.reset();
}

// A default Filing in which only the timeout is set.
HRESULT PortalExchangeTest::RunNonVis(const TestGateway& gateway, SHORT timeout,
                                      CallStrings& out) {
  Filing filing;
  filing.timeout = timeout;
  return RunNonVis(gateway, filing, out);
}

// The filing is copied so that zp can be forced to PILOT, the portal whose host PointPilotAt has
// just set.
HRESULT PortalExchangeTest::RunNonVis(const TestGateway& gateway, const Filing& filing,
                                      CallStrings& out) {
  PointPilotAt(gateway);
  Filing pilot = filing;
  pilot.zp = u"PILOT";
  return RunFiling(pilot, out);
}

// Visible filings call DllTVL_Run and the others DllTVL_RunNonVis, through the same DllTVL_RunFn
// signature. The cert_sn and cert_idn slots are seeded with the caller's expectation before the
// call, and the same slots hold the signer's identity afterwards.
HRESULT PortalExchangeTest::RunFiling(const Filing& filing, CallStrings& out) const {
  auto* run = Export<DllTVL_RunFn>(filing.visible ? "DllTVL_Run" : "DllTVL_RunNonVis");
  if (run == nullptr) return E_FAIL;
  out.cert_sn.Set(filing.cert_sn);
  out.cert_idn.Set(filing.cert_idn);
  platform::Bstr zp(filing.zp), sluzba(filing.sluzba),
      data(filing.data_in.empty() ? platform::text::Utf8ToUtf16(file_.string()) : filing.data_in);
  return run(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), sluzba.get(), data.get(),
             filing.timeout, software_.rec(), &out.id_podani, out.chyba.slot(),
             out.varovani.slot(), out.data_out.slot(), out.internal_warning.slot(),
             out.xml_vyzva.slot(), out.xml_odpoved.slot());
}

// Apart from the operation and the id list, every argument is fixed: portal PILOT, two empty
// strings, timeout 30 and the value 1. The certificate slots go in unseeded.
HRESULT PortalExchangeTest::SchrOper(const TestGateway& gateway, std::u16string_view operace,
                                     std::u16string_view ids, CallStrings& out) {
  PointPilotAt(gateway);
  auto* oper = Export<DllTVL_SchrOperFn>("DllTVL_SchrOper");
  if (oper == nullptr) return E_FAIL;
  platform::Bstr zp(u"PILOT"), op(operace), list(ids), empty(u"");
  return oper(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), op.get(), list.get(),
              empty.get(), empty.get(), 30, software_.rec(), 1, &out.id_podani, out.chyba.slot(),
              out.varovani.slot(), out.data_out.slot(), out.internal_warning.slot(),
              out.xml_vyzva.slot(), out.xml_odpoved.slot());
}

// Like SchrOper, with a login and a password passed through and a fixed 30 s timeout.
HRESULT PortalExchangeTest::SMSAuthNonVis(const TestGateway& gateway, std::u16string_view login,
                                          std::u16string_view password, CallStrings& out) {
  PointPilotAt(gateway);
  auto* auth = Export<DllTVL_SMSAuthNonVisFn>("DllTVL_SMSAuthNonVis");
  if (auth == nullptr) return E_FAIL;
  platform::Bstr zp(u"PILOT"), jmeno(login), heslo(password);
  return auth(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), jmeno.get(), heslo.get(), 30,
              software_.rec(), &out.id_podani, out.chyba.slot(), out.varovani.slot(),
              out.data_out.slot(), out.internal_warning.slot(), out.xml_vyzva.slot(),
              out.xml_odpoved.slot());
}

// The filing is service VYU with the fixture's data file, together with the login and the code.
HRESULT PortalExchangeTest::SMSRunNonVis(const TestGateway& gateway, std::u16string_view login,
                                         std::u16string_view code, CallStrings& out) {
  PointPilotAt(gateway);
  auto* run = Export<DllTVL_SMSRunNonVisFn>("DllTVL_SMSRunNonVis");
  if (run == nullptr) return E_FAIL;
  platform::Bstr zp(u"PILOT"), sluzba(u"VYU"), data(platform::text::Utf8ToUtf16(file_.string())),
      jmeno(login), kod(code);
  return run(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), sluzba.get(), data.get(),
             jmeno.get(), kod.get(), 30, software_.rec(), &out.id_podani, out.chyba.slot(),
             out.varovani.slot(), out.data_out.slot(), out.internal_warning.slot(),
             out.xml_vyzva.slot(), out.xml_odpoved.slot());
}

void PortalExchangeTest::EnableLog() { std::filesystem::create_directories(LogFolder()); }

// The whole file is read on each call, so a test compares only the lines past an earlier count.
// Bytes are widened from code page 1250, a trailing CR is dropped, and the first 20 characters are
// cut as the stamp. Only entries that start with one of the four prefixes are kept, so a line of
// 20 characters or fewer yields nothing. For example, a 20-character stamp followed by "THREAD :::
// Podpis ověřen" keeps just "THREAD ::: Podpis ověřen".
std::vector<std::string> PortalExchangeTest::WorkerLogLines() const {
  const std::string bytes = testing_support::ReadFileText(LogFolder() / "TvlDll.log");
  std::vector<std::string> lines;
  std::istringstream text(Utf8(platform::text::ToUtf16(bytes, 1250)));
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string entry = line.size() > 20 ? line.substr(20) : std::string();  // the stamp
    for (const char* prefix : {"THREAD", "GETWEBPAGE", "GETCERT", "ERROR"}) {
      if (entry.rfind(prefix, 0) == 0) lines.push_back(entry);
    }
  }
  return lines;
}

}  // namespace exchange_testing
