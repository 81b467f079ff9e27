// The portal library through its two front doors, loaded as a built module: the exported
// DllTVL_* functions and the COM class registered with nodrim-regsvr. Every check before the
// exchange fails with its code and message, nothing is sent, and the out-parameters are set.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"
#include "portal/interface/ITVLDLL.h"
#include "portal/testing/portal_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace tarvelo::testing {
namespace {

using platform::Bstr;

// The loaded portal module (loaded once, kept for the process).
void* Portal() {
  // The function-local static runs dlopen once, on first use, and keeps the handle for the rest of
  // the process with no dlclose. RTLD_NOW resolves every symbol at load, so a missing dependency
  // fails here and not in the middle of a test. RTLD_LOCAL keeps the module's symbols out of the
  // global namespace. A null handle is never retried, so each later test sees the same failure
  // through SetUp's assertion.
  static void* module = ::dlopen(BuiltModule("libTarvelo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  return module;
}

template <typename Fn>
Fn* Export(const char* name) {
  // Looks up an exported name in the loaded module and casts it to Fn, whose signature the caller
  // must match to the real export. An unknown name gives null.
  return reinterpret_cast<Fn*>(::dlsym(Portal(), name));
}

// Results are compared as UTF-8, so a gtest failure prints readable text instead of UTF-16 code
// units.
std::string Utf8(std::u16string_view text) { return platform::text::Utf16ToUtf8(text); }

class PortalExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp stops the test before its body runs, so no test calls into a module that
    // failed to load or uses a listener without a port.
    ASSERT_NE(Portal(), nullptr) << ::dlerror();
    ASSERT_GT(gateway_.port(), 0);
    // Every insurer used here points at the loopback listener, so a request would show.
    std::string host = "127.0.0.1:" + std::to_string(gateway_.port());
    ::setenv("TARVELO_GATEWAY_HOST_PILOT", host.c_str(), 1);
    ::setenv("TARVELO_GATEWAY_HOST_PILOT_TVL", host.c_str(), 1);
    // The filing file sits under the root held by this fixture's user state. Tests that need a
    // present file get one containing "<data/>".
    file_ = state_.root() / "podani.xml";
    ASSERT_TRUE(testing_support::WriteFileBytes(file_, "<data/>"));
  }
  // Both host variables are removed so no later test inherits this fixture's loopback address.
  void TearDown() override {
    ::unsetenv("TARVELO_GATEWAY_HOST_PILOT");
    ::unsetenv("TARVELO_GATEWAY_HOST_PILOT_TVL");
  }

  // Calls the hidden filing export with a timeout of 30 and the fixture's software record, writing
  // every result into the slots of out. The Bstr locals own the input strings only for the length
  // of the call.
  HRESULT RunNonVis(std::u16string_view zp, std::u16string_view sluzba, std::u16string_view data_in,
                    CallStrings& out) {
    auto* run = Export<DllTVL_RunNonVisFn>("DllTVL_RunNonVis");
    EXPECT_NE(run, nullptr);
    Bstr zp_b(zp), sluzba_b(sluzba), data_b(data_in);
    return run(zp_b.get(), out.cert_sn.slot(), out.cert_idn.slot(), sluzba_b.get(), data_b.get(),
               30, software_.rec(), &out.id_podani, out.chyba.slot(), out.varovani.slot(),
               out.data_out.slot(), out.internal_warning.slot(), out.xml_vyzva.slot(),
               out.xml_odpoved.slot());
  }

  // The insurer is fixed to pilot, the login and SMS code are empty, the timeout is 0, and NonVis
  // is 1. The failures these rows expect come from the operation and identifier checks.
  HRESULT SchrOper(std::u16string_view operace, std::u16string_view ids, CallStrings& out) {
    auto* oper = Export<DllTVL_SchrOperFn>("DllTVL_SchrOper");
    EXPECT_NE(oper, nullptr);
    Bstr zp(u"pilot"), op(operace), id(ids), login(u""), code(u"");
    return oper(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), op.get(), id.get(), login.get(),
                code.get(), 0, software_.rec(), 1, &out.id_podani, out.chyba.slot(),
                out.varovani.slot(), out.data_out.slot(), out.internal_warning.slot(),
                out.xml_vyzva.slot(), out.xml_odpoved.slot());
  }

  // The path is handed to the module as DataIn, so it is converted to UTF-16 for the BSTR.
  std::u16string FilePath() const { return platform::text::Utf8ToUtf16(file_.string()); }

  testing_support::ScopedUserState state_;
  LoopbackListener gateway_;
  SoftwareInfo software_;
  std::filesystem::path file_;
};

// Failed checks of a filing: the code as text in Chyba, the message in DataOut.
TEST_F(PortalExportsTest, FilingChecksFailWithTheirCodeAndMessage) {
  const std::u16string present = FilePath();
  // This path is never written, so in the last row the module finds the first file and fails on
  // the second.
  const std::u16string missing = present + u".missing";
  struct Case {
    std::u16string zp, sluzba, data_in;
    std::u16string chyba, data_out;
    const char* why;
  } cases[] = {
      {u"XXX", u"VYU", u"", u"-1001", u"Neznámá zkratka ZP - \"XXX\"", "unknown insurer"},
      {u" PILOT", u"VYU", u"", u"-1001", u"Neznámá zkratka ZP - \" PILOT\"",
       "the insurer code is not trimmed"},
      {u"pilot", u"nic", u"", u"-1002", u"Neznámá služba - \"NIC\"",
       "lower-case insurer accepted; the service is trimmed and upper-cased in the message"},
      {u"Pilot-Tvl", u"  vyu ", present + u" | " + missing + u" |", u"-1003",
       u"Nenalezen předaný soubor \"" + missing + u"\"",
       "second file missing after the first was found; service trimmed and upper-cased"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CallStrings out;
    // The slots are pre-filled so the checks can tell what the module does with each one. The
    // certificate fields come back unchanged, while xml_vyzva is replaced by a new empty string.
    out.cert_sn.Set(u"01 AB");
    out.cert_idn.Set(u"CN=Brana");
    out.xml_vyzva.Set(u"DEBUG:https://127.0.0.1:1/");
    // S_FALSE is what a member returns when the exchange did not end normally. It is not an error
    // HRESULT, so callers read Chyba to learn why.
    EXPECT_EQ(RunNonVis(c.zp, c.sluzba, c.data_in, out), S_FALSE);
    EXPECT_EQ(Utf8(out.chyba.view()), Utf8(c.chyba));
    EXPECT_EQ(Utf8(out.data_out.view()), Utf8(c.data_out));
    EXPECT_EQ(out.id_podani, 0);
    EXPECT_EQ(Utf8(out.cert_sn.view()), "01 AB") << "the caller's values come back";
    EXPECT_EQ(Utf8(out.cert_idn.view()), "CN=Brana");
    EXPECT_TRUE(out.xml_vyzva.view().empty()) << "no request was built";
    // Tells an empty BSTR from a null one: the caller's string was freed and a new one handed
    // back.
    EXPECT_FALSE(out.xml_vyzva.is_null()) << "a new (empty) string is handed back";
  }
  // Connected reports whether the loopback listener took any connection during the test. None of
  // the rows may get as far as the network.
  EXPECT_FALSE(gateway_.Connected()) << "nothing was sent";
}

// Failed checks of a mailbox operation.
TEST_F(PortalExportsTest, MailboxChecksFailWithTheirCodeAndMessage) {
  struct Case {
    std::u16string operace, ids;
    std::u16string chyba, data_out;
    const char* why;
  } cases[] = {
      {u"SCHRANKY", u"1", u"-1032",
       u"Operace schránek \"SCHRANKY\" nepřijímá na vstupu seznam identifikátorů.",
       "SCHRANKY takes no identifiers"},
      {u"ZPRAVY_VSE", u"   ", u"-1033",
       u"Operaci schránek \"ZPRAVY_VSE\" byl předán prázdný seznam identifikátorů.",
       "blank identifiers count as none"},
      {u"ZPRAVA_SMAZ", u"5|abc", u"-1034",
       u"Operaci schránek \"ZPRAVA_SMAZ\" byl předán nevalidní seznam identifikátorů.",
       "a number followed by a non-numeric item"},
      {u"ZPRAVA_DETAIL", u"0", u"-1034",
       u"Operaci schránek \"ZPRAVA_DETAIL\" byl předán nevalidní seznam identifikátorů.",
       "message numbers start at 1"},
      {u"zpravy_vse", u"x||", u"-1031", u"Neznámá operace schránek - \"zpravy_vse\"",
       "operations are compared exactly, before the identifiers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CallStrings out;
    // Each row fails in the checks and returns S_FALSE with Chyba and DataOut set and id_podani
    // left at 0.
    EXPECT_EQ(SchrOper(c.operace, c.ids, out), S_FALSE);
    EXPECT_EQ(Utf8(out.chyba.view()), Utf8(c.chyba));
    EXPECT_EQ(Utf8(out.data_out.view()), Utf8(c.data_out));
    EXPECT_EQ(out.id_podani, 0);
  }
  EXPECT_FALSE(gateway_.Connected()) << "nothing was sent";
}

// Every export reaches its own operation: an unknown insurer fails in each, and with valid
// inputs each gets as far as the probe of the (absent) crypto module. Visible and hidden alike.
TEST_F(PortalExportsTest, EveryExportRunsItsOperation) {
  struct Inputs {
    std::u16string zp;
    std::u16string chyba;
  } inputs[] = {{u"xxx", u"-1001"}, {u"pilot", u"-1005"}};
  const std::u16string file = FilePath();
  for (const Inputs& in : inputs) {
    SCOPED_TRACE(Utf8(in.zp));
    // The lambdas below capture these Bstrs by reference, so they are declared outside the calls
    // array and outlive every call in the inner loop.
    Bstr zp(in.zp), sluzba(u"vyu"), data(file), jmeno(u"uzivatel"), heslo(u" tajne "),
        kod(u"123456"), schranky(u"SCHRANKY"), empty(u"");
    // Pairs a label with a std::function over the out-strings, so one loop can drive exports whose
    // signatures differ.
    struct Call {
      const char* name;
      std::function<HRESULT(CallStrings&)> call;
    } calls[] = {
        {"DllTVL_Run",
         [&](CallStrings& o) {
           return Export<DllTVL_RunFn>("DllTVL_Run")(
               zp.get(), o.cert_sn.slot(), o.cert_idn.slot(), sluzba.get(), data.get(), 0,
               software_.rec(), &o.id_podani, o.chyba.slot(), o.varovani.slot(), o.data_out.slot(),
               o.internal_warning.slot(), o.xml_vyzva.slot(), o.xml_odpoved.slot());
         }},
        {"DllTVL_RunNonVis",
         [&](CallStrings& o) {
           return Export<DllTVL_RunNonVisFn>("DllTVL_RunNonVis")(
               zp.get(), o.cert_sn.slot(), o.cert_idn.slot(), sluzba.get(), data.get(), 0,
               software_.rec(), &o.id_podani, o.chyba.slot(), o.varovani.slot(), o.data_out.slot(),
               o.internal_warning.slot(), o.xml_vyzva.slot(), o.xml_odpoved.slot());
         }},
        {"DllTVL_SMSAuth",
         [&](CallStrings& o) {
           return Export<DllTVL_SMSAuthFn>("DllTVL_SMSAuth")(
               zp.get(), o.cert_sn.slot(), o.cert_idn.slot(), jmeno.get(), heslo.get(), 0,
               software_.rec(), &o.id_podani, o.chyba.slot(), o.varovani.slot(), o.data_out.slot(),
               o.internal_warning.slot(), o.xml_vyzva.slot(), o.xml_odpoved.slot());
         }},
        {"DllTVL_SMSAuthNonVis",
         [&](CallStrings& o) {
           return Export<DllTVL_SMSAuthNonVisFn>("DllTVL_SMSAuthNonVis")(
               zp.get(), o.cert_sn.slot(), o.cert_idn.slot(), jmeno.get(), heslo.get(), 0,
               software_.rec(), &o.id_podani, o.chyba.slot(), o.varovani.slot(), o.data_out.slot(),
               o.internal_warning.slot(), o.xml_vyzva.slot(), o.xml_odpoved.slot());
         }},
        {"DllTVL_SMSRun",
         [&](CallStrings& o) {
           return Export<DllTVL_SMSRunFn>("DllTVL_SMSRun")(
               zp.get(), o.cert_sn.slot(), o.cert_idn.slot(), sluzba.get(), data.get(), jmeno.get(),
               kod.get(), 0, software_.rec(), &o.id_podani, o.chyba.slot(), o.varovani.slot(),
               o.data_out.slot(), o.internal_warning.slot(), o.xml_vyzva.slot(),
               o.xml_odpoved.slot());
         }},
        {"DllTVL_SMSRunNonVis",
         [&](CallStrings& o) {
           return Export<DllTVL_SMSRunNonVisFn>("DllTVL_SMSRunNonVis")(
               zp.get(), o.cert_sn.slot(), o.cert_idn.slot(), sluzba.get(), data.get(), jmeno.get(),
               kod.get(), 0, software_.rec(), &o.id_podani, o.chyba.slot(), o.varovani.slot(),
               o.data_out.slot(), o.internal_warning.slot(), o.xml_vyzva.slot(),
               o.xml_odpoved.slot());
         }},
        {"DllTVL_SchrOper (shown)",
         [&](CallStrings& o) {
           // SCHRANKY with empty identifiers and NonVis 0 drives the mailbox export in visible
           // mode. SCHRANKY takes no identifiers, so with a known insurer this call also reaches
           // the crypto probe.
           return Export<DllTVL_SchrOperFn>("DllTVL_SchrOper")(
               zp.get(), o.cert_sn.slot(), o.cert_idn.slot(), schranky.get(), empty.get(),
               empty.get(), empty.get(), 0, software_.rec(), 0, &o.id_podani, o.chyba.slot(),
               o.varovani.slot(), o.data_out.slot(), o.internal_warning.slot(), o.xml_vyzva.slot(),
               o.xml_odpoved.slot());
         }},
    };
    for (const Call& c : calls) {
      SCOPED_TRACE(c.name);
      // A new CallStrings for each call keeps one export's results out of the next one's checks.
      CallStrings out;
      EXPECT_EQ(c.call(out), S_FALSE);
      EXPECT_EQ(Utf8(out.chyba.view()), Utf8(in.chyba));
      EXPECT_EQ(out.id_podani, 0);
    }
  }
  EXPECT_FALSE(gateway_.Connected()) << "nothing was sent";
}

// A mailbox call without an operation is a filing: its identifiers are taken as file paths.
TEST_F(PortalExportsTest, MailboxCallWithoutOperationChecksIdentifiersAsFiles) {
  CallStrings out;
  // With an empty operation the identifiers go through the filing's file check. The expected
  // message shows them trimmed from "  42 " to "42" and taken as a path.
  EXPECT_EQ(SchrOper(u"", u"  42 ", out), S_FALSE);
  EXPECT_EQ(Utf8(out.chyba.view()), "-1003");
  EXPECT_EQ(Utf8(out.data_out.view()), "Nenalezen předaný soubor \"42\"");
}

// A known insurer, a known service and an existing file pass every check. The exchange then stops
// at the crypto module probe, with the message in DataOut and no connection made.
TEST_F(PortalExportsTest, WithoutTheCryptoModuleTheExchangeFailsWith1005) {
  CallStrings out;
  EXPECT_EQ(RunNonVis(u"pilot", u"vyu", FilePath(), out), S_FALSE);
  EXPECT_EQ(Utf8(out.chyba.view()), "-1005");
  EXPECT_EQ(Utf8(out.data_out.view()),
            "Nastala chyba ActiveX komponenty Vardec - Knihovna Vardec verze 4.2 nebo vyšší není "
            "pravděpodobně nainstalována v systému.");
  EXPECT_FALSE(gateway_.Connected());
}

TEST_F(PortalExportsTest, LogHoldsTheHeaderTheCheckAndTheError) {
  std::filesystem::path folder = state_.root() / "logs" / "Tarvelo_Log";
  // The log folder is created before the call, and the test then expects TvlDll.log to appear in
  // it.
  std::filesystem::create_directories(folder);
  CallStrings out;
  EXPECT_EQ(RunNonVis(u"XXX", u"VYU", u"", out), S_FALSE);
  const std::string log = testing_support::ReadFileText(folder / "TvlDll.log");
  // The log is ANSI text; iconv is the oracle for its bytes.
  auto ansi = [](const std::string& utf8) {
    testing_support::ProcessOptions options;
    options.input = utf8;
    const testing_support::ProcessResult iconv =
        testing_support::RunProcess({"iconv", "-f", "UTF-8", "-t", "CP1250"}, options);
    EXPECT_TRUE(iconv.ok()) << iconv.err;
    return iconv.out;
  };
  std::size_t header = log.find("------------------------------\r\n");
  std::size_t version = log.find("Verze knihovny: 3.0.1.47\r\n");
  std::size_t check = log.find(ansi("MAIN ::: Kontrola vstupních parametrů\r\n"));
  std::size_t error = log.find(ansi("ERROR !!! -1001: Neznámá zkratka ZP - \"XXX\"\r\n"));
  ASSERT_NE(header, std::string::npos) << log;
  ASSERT_NE(version, std::string::npos) << log;
  ASSERT_NE(check, std::string::npos) << log;
  ASSERT_NE(error, std::string::npos) << log;
  // The first occurrences must come in this order: separator, library version, parameter check,
  // then the error.
  EXPECT_LT(header, version);
  EXPECT_LT(version, check);
  EXPECT_LT(check, error);
}

TEST_F(PortalExportsTest, NullResultPointersAreRefused) {
  auto* run = Export<DllTVL_RunFn>("DllTVL_Run");
  ASSERT_NE(run, nullptr);
  CallStrings out;
  Bstr zp(u"XXX");
  // Only Chyba, an [in, out] pointer, is null. Sluzba and DataIn are [in] strings and may be null,
  // so the refusal comes from the result pointer alone.
  EXPECT_EQ(run(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), nullptr, nullptr, 0,
                software_.rec(), &out.id_podani, nullptr, out.varovani.slot(), out.data_out.slot(),
                out.internal_warning.slot(), out.xml_vyzva.slot(), out.xml_odpoved.slot()),
            E_POINTER);
  // id_podani still holding -7 shows that it was not written: the pointer check comes before any
  // other work.
  EXPECT_EQ(out.id_podani, -7) << "nothing ran";
}

// The whole road through COM: registration, activation by ProgID, the members, unloading.
TEST_F(PortalExportsTest, ComClassIsRegisteredActivatedAndUnregistered) {
  const std::filesystem::path module = BuiltModule("libTarvelo.so");
  // The second argument false at the end of the test unregisters with the same helper.
  ASSERT_TRUE(RegisterModule(module));

  // Reads a string value under HKEY_CLASSES_ROOT. An unopenable key gives "<missing>" and an
  // absent value gives "<no value>", so a mismatch shows which step failed.
  auto read = [](const std::string& key, const char* name) {
    platform::RegKey handle;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, handle.put()) != ERROR_SUCCESS) {
      return std::string("<missing>");
    }
    char buffer[1024];
    DWORD size = sizeof(buffer);
    if (RegQueryValueExA(handle.get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                         &size) != ERROR_SUCCESS) {
      return std::string("<no value>");
    }
    // The size returned counts the terminating NUL, which is dropped. A size of 0 gives an empty
    // string instead of underflowing.
    return std::string(buffer, size > 0 ? size - 1 : 0);
  };
  const std::string clsid = "CLSID\\{1C5A5C35-1409-40C5-8EDF-40AC6913E794}";
  struct Entry {
    std::string key;
    const char* name;
    std::string value;
  } entries[] = {
      {clsid + "\\InprocServer32", "", std::filesystem::canonical(module).string()},
      {clsid + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {clsid + "\\ProgID", "", "Tarvelo_Library.TVLDLL"},
      {"Tarvelo_Library.TVLDLL\\CLSID", "", "{1C5A5C35-1409-40C5-8EDF-40AC6913E794}"},
      {"TypeLib\\{B2036E86-9742-45D8-BEF7-DFF0264B3608}\\3.0", "", "Tarvelo Library version 3.0"},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.key + " " + e.name);
    EXPECT_EQ(read(e.key, e.name), e.value);
  }

  // COM must be initialized on this thread before CLSIDFromProgID and CoCreateInstance.
  // CoUninitialize below balances it after the inner scope has released the object and its
  // strings.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    CLSID found{};
    ASSERT_EQ(CLSIDFromProgID(u"Tarvelo_Library.TVLDLL", &found), S_OK);
    EXPECT_TRUE(found == CLSID_TVLDLL);
    ITVLDLL* portal = nullptr;
    ASSERT_EQ(CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, IID_ITVLDLL,
                               reinterpret_cast<void**>(&portal)),
              S_OK);
    EXPECT_EQ(portal->Init(), S_OK);
    CallStrings out;
    Bstr zp(u"pilot"), op(u"SCHRANKY"), ids(u"7"), empty(u"");
    // The identifier 7 with SCHRANKY fails at -1032, which shows the COM member reaches the same
    // checks as the export.
    EXPECT_EQ(
        portal->SchrOper(zp.get(), out.cert_sn.slot(), out.cert_idn.slot(), op.get(), ids.get(),
                         empty.get(), empty.get(), 0, software_.rec(), 5, &out.id_podani,
                         out.chyba.slot(), out.varovani.slot(), out.data_out.slot(),
                         out.internal_warning.slot(), out.xml_vyzva.slot(), out.xml_odpoved.slot()),
        S_FALSE);
    EXPECT_EQ(Utf8(out.chyba.view()), "-1032");
    auto* can_unload = Export<HRESULT()>("DllCanUnloadNow");
    ASSERT_NE(can_unload, nullptr);
    // A live TVLDLL holds a module lock through lock_, so the module refuses to unload. Its
    // reference count starts at 1, so one Release destroys it, and the expected S_OK means no
    // other lock is left either.
    EXPECT_EQ(can_unload(), S_FALSE) << "an object is alive";
    portal->Release();
    EXPECT_EQ(can_unload(), S_OK) << "no object is alive";
  }
  CoUninitialize();

  ASSERT_TRUE(RegisterModule(module, false));
  // Unregistering must remove the CLSID, ProgID and TypeLib keys entirely, not just their values.
  EXPECT_EQ(read(clsid, ""), "<missing>");
  EXPECT_EQ(read("Tarvelo_Library.TVLDLL", ""), "<missing>");
  EXPECT_EQ(read("TypeLib\\{B2036E86-9742-45D8-BEF7-DFF0264B3608}", ""), "<missing>");
}

// The module exports exactly its seven operations and the four COM entry points.
TEST(PortalModuleTest, ExportsExactlyItsEntryPoints) {
  const testing_support::ProcessResult nm = testing_support::RunProcess(
      {"nm", "-D", "--defined-only", BuiltModule("libTarvelo.so").string()});
  ASSERT_TRUE(nm.ok()) << nm.err;
  // Each line of nm is "<address> <kind> <name>": the names of code and data, without the
  // linker's own markers, in byte order.
  std::vector<std::string> defined;
  std::istringstream lines(nm.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // Lines with fewer than three fields are skipped, and so are kinds outside these nm letters:
    // text, data, bss, read-only, weak object, weak, indirect function and unique global.
    if (!(fields >> address >> kind >> name) || kind.size() != 1 ||
        std::string_view("TDBRVWiu").find(kind[0]) == std::string_view::npos) {
      continue;
    }
    // These linker-made markers appear in every shared object and are not exports of the code.
    if (name == "_edata" || name == "_end" || name == "__bss_start") continue;
    defined.push_back(name);
  }
  // The sort is by byte value, so uppercase sorts before lowercase. DllTVL_SMSRunNonVis comes
  // before DllTVL_SchrOper because 'M' (0x4D) is less than 'c' (0x63).
  std::sort(defined.begin(), defined.end());
  std::string names;
  for (const std::string& name : defined) names += name + "\n";
  // The exact match means any extra exported symbol also fails the test, not just a missing one.
  EXPECT_EQ(names,
            "DllCanUnloadNow\nDllGetClassObject\nDllRegisterServer\nDllTVL_Run\n"
            "DllTVL_RunNonVis\nDllTVL_SMSAuth\nDllTVL_SMSAuthNonVis\nDllTVL_SMSRun\n"
            "DllTVL_SMSRunNonVis\nDllTVL_SchrOper\nDllUnregisterServer\n");
}

}  // namespace
}  // namespace tarvelo::testing
