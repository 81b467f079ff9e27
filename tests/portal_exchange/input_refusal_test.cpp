// What a caller's inputs cannot make of a request, through the exports against the test
// gateway: a path that would name another file, cut the request short or hold the call, files
// too long to carry, control characters in the texts the document carries, mailbox identifiers
// that would not be the caller's, and a gateway host setting of the wrong form. Each is refused
// before anything is sent, and the gateway shows that nothing arrived.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/text/code_page.h"
#include "portal/interface/ITVLDLL.h"
#include "tests/portal_exchange/exchange_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/peak_memory.h"
#include "tests/support/read_file.h"

namespace {

namespace fs = std::filesystem;
using exchange_testing::Filing;
using exchange_testing::PortalExchangeTest;
using exchange_testing::Utf8;
using gateway_testing::FirstValue;
using gateway_testing::TestGateway;
using tarvelo::testing::CallStrings;

// A refusal closes the call at once; a call that waited on a FIFO or read a huge file would not.
constexpr auto kPrompt = std::chrono::seconds(10);

std::u16string Wide(const fs::path& path) { return platform::text::Utf8ToUtf16(path.string()); }

std::u16string FileNotFound(std::u16string_view path) {
  return u"Nenalezen předaný soubor \"" + std::u16string(path) + u"\"";
}

// ParsesAsXml: whether python's XML parser reads `document` whole (it declares its encoding).
bool ParsesAsXml(const fs::path& folder, const std::string& document, std::string* error) {
  const fs::path file = folder / "received.xml";
  if (!testing_support::WriteFileBytes(file, document)) return false;
  const testing_support::ProcessResult parsed = testing_support::RunProcess(
      {"python3", "-c", "import sys, xml.dom.minidom\nxml.dom.minidom.parse(sys.argv[1])\n",
       file.string()});
  *error = parsed.err;
  return parsed.ok();
}

class InputRefusalTest : public PortalExchangeTest {
 protected:
  void SetUp() override {
    PortalExchangeTest::SetUp();
    if (HasFatalFailure()) return;
    in_ = state_.root() / "in";
    fs::create_directories(in_);
  }

  // ExpectRefused: the call `run` gives `chyba` with `data_out`, no identifier, at once, and
  // the gateway receives nothing.
  void ExpectRefused(const TestGateway& gateway, const std::function<HRESULT(CallStrings&)>& run,
                     const char* chyba, std::u16string_view data_out) {
    const std::size_t before = gateway.Requests().size();
    CallStrings out;
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(run(out), S_FALSE);
    EXPECT_LT(std::chrono::steady_clock::now() - began, kPrompt);
    EXPECT_EQ(Utf8(out.chyba.view()), chyba);
    EXPECT_EQ(Utf8(out.data_out.view()), Utf8(data_out));
    EXPECT_EQ(out.id_podani, 0);
    EXPECT_TRUE(out.xml_vyzva.view().empty()) << "no request was built";
    EXPECT_EQ(gateway.Requests().size(), before) << "nothing reached the gateway";
  }

  HRESULT RunData(const TestGateway& gateway, std::u16string_view data_in, CallStrings& out) {
    Filing filing;
    filing.data_in = data_in;
    return RunNonVis(gateway, filing, out);
  }

  fs::path in_;
};

// Every DataIn path that would not name the caller's own regular file is -1003 naming the
// caller's path, also where the code page's "?" would name a file that exists; through the
// exports and the COM class alike.
TEST_F(InputRefusalTest, DataInNamesOnlyTheCallersRegularFile) {
  for (const char* twin : {"?.xml", "??.xml", "a.xml", "a\x01" "b.xml"}) {
    ASSERT_TRUE(testing_support::WriteFileBytes(in_ / twin, "<data>twin</data>"));
  }
  ASSERT_EQ(::mkfifo((in_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((in_ / "fifo-written").c_str(), 0600), 0);
  // Held open for reading and writing: the FIFO has a writer, and what it wrote waits there.
  const int writer = ::open((in_ / "fifo-written").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "<data/>", 7), 7);
  fs::create_directories(in_ / "slozka");
  const std::u16string dir = Wide(in_);
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);

  struct Case {
    const char* what;
    std::u16string data_in;
    std::u16string named;  // the path the message names
  } cases[] = {
      {"a letter Windows-1250 lacks, beside its \"?\" twin", dir + u"/ж.xml", dir + u"/ж.xml"},
      {"a character outside the BMP, beside its \"?\" and \"??\" twins", dir + u"/\U0001F600.xml",
       dir + u"/\U0001F600.xml"},
      {"a NUL after the name of a file that exists",
       dir + u"/a.xml" + std::u16string(1, u'\0') + u".xml",
       dir + u"/a.xml" + std::u16string(1, u'\0') + u".xml"},
      {"a control character in the name of a file that exists", dir + u"/a\u0001b.xml",
       dir + u"/a\u0001b.xml"},
      {"a FIFO without a writer", dir + u"/fifo", dir + u"/fifo"},
      {"a FIFO with a writer", dir + u"/fifo-written", dir + u"/fifo-written"},
      {"a folder", dir + u"/slozka", dir + u"/slozka"},
      {"a character device", u"/dev/zero", u"/dev/zero"},
      {"the second file, after the first was found", Wide(file_) + u" | " + dir + u"/ж.xml",
       dir + u"/ж.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(gateway, [&](CallStrings& out) { return RunData(gateway, c.data_in, out); },
                  "-1003", FileNotFound(c.named));
  }
  ::close(writer);

  // Through the COM class the same: the caller's path, not its "?" twin.
  {
    SCOPED_TRACE("COM");
    ASSERT_TRUE(tarvelo::testing::RegisterModule(tarvelo::testing::BuiltModule("libTarvelo.so")));
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ITVLDLL* portal = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TVLDLL, nullptr, CLSCTX_INPROC_SERVER, IID_ITVLDLL,
                               reinterpret_cast<void**>(&portal)),
              S_OK);
    ::setenv("TARVELO_GATEWAY_HOST_PILOT", gateway.HostPort().c_str(), 1);
    const std::u16string path = dir + u"/ж.xml";
    ExpectRefused(
        gateway,
        [&](CallStrings& out) {
          platform::Bstr zp(u"PILOT"), sluzba(u"VYU"), data(path);
          return portal->RunNonVis(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(),
                                   sluzba.get(), data.get(), 30, software_.rec(), &out.id_podani,
                                   out.chyba.slot(), out.varovani.slot(), out.data_out.slot(),
                                   out.internal_warning.slot(), out.xml_vyzva.slot(),
                                   out.xml_odpoved.slot());
        },
        "-1003", FileNotFound(path));
    portal->Release();
    CoUninitialize();
  }

  // The "?" file itself, named as it is, is filed and signed.
  CallStrings out;
  EXPECT_EQ(RunData(gateway, dir + u"/?.xml", out), S_OK);
  EXPECT_EQ(Utf8(out.chyba.view()), "0");
  const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 2u) << "the filing and the certificate's download";
  EXPECT_EQ(FirstValue(requests[0], "signature"), "verified");
  EXPECT_NE(gateway.RequestText(1).find("<Soubor Jmeno=\"?.xml\" Format=\"TEXT\">"
                                        "&lt;data&gt;twin&lt;/data&gt;</Soubor>"),
            std::string::npos);
}

// Files whose sizes alone make the request longer than it can be carried are refused from
// their sizes, before a byte of them is read (sparse files, made by the truncate tool).
TEST_F(InputRefusalTest, FilesTooLongToCarryAreRefusedBeforeTheyAreRead) {
  for (const char* size : {"5G", "600M"}) {
    const fs::path file = in_ / (std::string("sparse-") + size);
    const testing_support::ProcessResult made =
        testing_support::RunProcess({"truncate", "-s", size, file.string()});
    ASSERT_TRUE(made.ok()) << made.err;
  }
  const std::u16string dir = Wide(in_);
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  struct Case {
    const char* what;
    std::u16string data_in;
  } cases[] = {
      {"a 5 GiB file", dir + u"/sparse-5G"},
      {"two files of 600 MiB, each short enough alone",
       dir + u"/sparse-600M|" + dir + u"/sparse-600M"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testing_support::PeakMemory memory;
    ExpectRefused(gateway, [&](CallStrings& out) { return RunData(gateway, c.data_in, out); },
                  "-1099", u"Interní chyba knihovny Tarvelo - request too long");
    EXPECT_LT(memory.GrowthMiB(), 200.0) << "nothing of the files was read";
  }
}

// A control character in a value of the software record or in the SMS code cannot stand in
// the document's attributes: the call is refused before the request is signed or sent, naming
// the value. Markup characters and DEL are written so that an XML parser reads the document.
TEST_F(InputRefusalTest, ControlCharactersInTheRequestsTextsAreRefused) {
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  struct Case {
    const char* what;
    std::function<void(tarvelo::testing::SoftwareInfo&)> software;
    std::u16string sms_code;  // empty: a signed filing
    const char* message;
  } cases[] = {
      {"Sw with 0x01", [](auto& s) { s.nazev = platform::Bstr(u"A\u0001B"); }, u"",
       "Údaj SWInfo.Nazev obsahuje řídicí znak 0x01"},
      {"SwVerze with CR LF", [](auto& s) { s.verze = platform::Bstr(u"1.0\r\nX"); }, u"",
       "Údaj SWInfo.Verze obsahuje řídicí znak 0x0D"},
      {"SwVyrobce with an escape sequence",
       [](auto& s) { s.vyrobce = platform::Bstr(u"\u001B[31mFirma"); }, u"",
       "Údaj SWInfo.Vyrobce obsahuje řídicí znak 0x1B"},
      {"SwHelpline with a TAB", [](auto& s) { s.helpline = platform::Bstr(u"000\t111"); }, u"",
       "Údaj SWInfo.Helpline obsahuje řídicí znak 0x09"},
      {"an SMS code with 0x01 inside", [](auto&) {}, u"12\u00013",
       "Údaj SMSKod obsahuje řídicí znak 0x01"},
      {"an SMS code with LF inside", [](auto&) {}, u"12\n34",
       "Údaj SMSKod obsahuje řídicí znak 0x0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    software_ = {};
    c.software(software_);
    ExpectRefused(
        gateway,
        [&](CallStrings& out) {
          if (c.sms_code.empty()) return RunData(gateway, u"", out);
          return SMSRunNonVis(gateway, u"novak", c.sms_code, out);
        },
        "-1099",
        u"Interní chyba knihovny Tarvelo - " + platform::text::Utf8ToUtf16(c.message) +
            u", který požadavek XML nepřenese");
  }

  // What the attributes can carry arrives, and the document reads as XML.
  software_ = {};
  software_.nazev = platform::Bstr(u"Účetnictví & \"Mzdy\" <2024> it's\u007F");
  CallStrings out;
  EXPECT_EQ(RunData(gateway, u"", out), S_OK);
  EXPECT_EQ(Utf8(out.chyba.view()), "0");
  const std::vector<gateway_testing::RecordedRequest> requests = gateway.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(FirstValue(requests[0], "signature"), "verified");
  std::string error;
  EXPECT_TRUE(ParsesAsXml(in_, gateway.RequestText(1), &error)) << error;
}

// A mailbox identifier that would not reach the gateway as the caller wrote it (a NUL, a
// character Windows-1250 lacks, a control character) is -1034, nothing sent.
TEST_F(InputRefusalTest, MailboxIdentifiersThatWouldChangeAreRefused) {
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  struct Case {
    const char* what;
    std::u16string ids;
  } cases[] = {
      {"a letter Windows-1250 lacks", u"box1|ж"},
      {"a character outside the BMP", u"\U0001F600"},
      {"a NUL inside", u"box" + std::u16string(1, u'\0') + u"2"},
      {"a control character inside", u"box\u00012"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(
        gateway,
        [&](CallStrings& out) { return SchrOper(gateway, u"ZPRAVY_VSE", c.ids, out); }, "-1034",
        u"Operaci schránek \"ZPRAVY_VSE\" byl předán nevalidní seznam identifikátorů.");
  }
}

// A gateway host setting of the wrong form disables its insurer: the call says which setting
// is malformed, in its output and its log, and nothing is sent, also when the post is
// redirected (the certificate would still come from that host).
TEST_F(InputRefusalTest, MalformedGatewayHostSettingIsNamed) {
  EnableLog();
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  struct Case {
    const char* what;
    std::u16string zp;
    const char* variable;
    std::string value;
    std::u16string redirection;
  } cases[] = {
      {"a port that is no number", u"PILOT", "TARVELO_GATEWAY_HOST_PILOT", "localhost:abc", u""},
      {"a URL instead of a host", u"PILOT", "TARVELO_GATEWAY_HOST_PILOT",
       "https://" + gateway.HostPort(), u""},
      {"a URL, with the post redirected to the gateway", u"PILOT", "TARVELO_GATEWAY_HOST_PILOT",
       "https://" + gateway.HostPort(),
       u"DEBUG:" + platform::text::Utf8ToUtf16(gateway.Url("/kom_brana.phtml"))},
      {"a path after the host, of the second pilot", u"PILOT-TVL", "TARVELO_GATEWAY_HOST_PILOT_TVL",
       gateway.HostPort() + "/kom_brana.phtml", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::setenv(c.variable, c.value.c_str(), 1);
    const std::u16string message = u"Interní chyba knihovny Tarvelo - Nastavení " +
                                   platform::text::Utf8ToUtf16(c.variable) +
                                   u" nemá platný tvar (host nebo host:port)";
    ExpectRefused(
        gateway,
        [&](CallStrings& out) {
          out.xml_vyzva.Set(c.redirection);
          Filing filing;
          filing.zp = c.zp;
          return RunFiling(filing, out);
        },
        "-1099", message);
    ::unsetenv(c.variable);
    const std::vector<std::string> lines = WorkerLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ERROR !!! -1099: " + Utf8(message));
  }
}

// A caller's text quoted in a log line (here the path a refusal names) has its line ends shown
// as escapes: it cannot write a stamped line of its own, such as a forged result.
TEST_F(InputRefusalTest, ALineEndInACallersPathWritesNoLogLineOfItsOwn) {
  EnableLog();
  TestGateway gateway;
  ASSERT_GT(gateway.port(), 0);
  const std::u16string path = Wide(in_) + u"/a\r\nERROR !!! 0: forged.xml";
  const std::u16string shown = Wide(in_) + u"/a\\x0D\\x0AERROR !!! 0: forged.xml";
  ExpectRefused(
      gateway, [&](CallStrings& out) { return RunData(gateway, path, out); }, "-1003",
      FileNotFound(path));
  const std::vector<std::string> lines = WorkerLogLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "ERROR !!! -1003: " + Utf8(FileNotFound(shown)));
  for (const std::string& line : lines) EXPECT_NE(line.rfind("ERROR !!! 0", 0), 0u) << line;
}

}  // namespace
