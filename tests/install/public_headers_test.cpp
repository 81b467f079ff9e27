// The public C headers against the platform's C++ declarations: a C11 program and a C++ program
// built on the public headers alone print the layouts and vtable slots they rely on, which must
// be those of the types and interfaces the modules are built with. The C++ slot of a virtual
// entry is read from its pointer to member (Itanium C++ ABI: vtable offset + 1).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/com/ipalvex.h"
#include "platform/com/typeinfo.h"
#include "portal/interface/ITVLDLL.h"
#include "portal/tables/error_codes.h"
#include "portal/tables/portal_tables.h"
#include "tests/support/child_process.h"
#include "tests/support/read_file.h"

namespace {

template <typename Member>
int Slot(Member member) {
  std::ptrdiff_t raw = 0;
  static_assert(sizeof(member) >= sizeof(raw));
  std::memcpy(&raw, &member, sizeof(raw));
  return static_cast<int>((raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*)));
}

// The number of IPalvex entries in the member table, after IDispatch's seven.
constexpr int kPalvexEntries = 0
#define VD_ENTRY(...) +1
#include "crypto/com/palvex_members.inc"
#undef VD_ENTRY
    ;

std::string Expected() {
  std::string e;
  auto line = [&](const char* name, long value) {
    e += std::string(name) + "=" + std::to_string(value) + "\n";
  };
  line("GUID", sizeof(GUID));
  line("VARIANT", sizeof(VARIANT));
  line("VARIANT.lVal", offsetof(VARIANT, lVal));
  line("SAFEARRAY", sizeof(SAFEARRAY));
  line("SAFEARRAY.pvData", offsetof(SAFEARRAY, pvData));
  line("SAFEARRAY.rgsabound", offsetof(SAFEARRAY, rgsabound));
  line("DISPPARAMS", sizeof(DISPPARAMS));
  line("EXCEPINFO", sizeof(EXCEPINFO));
  line("EXCEPINFO.scode", offsetof(EXCEPINFO, scode));
  line("SWInfoRec", sizeof(SWInfoRec));
  line("IDispatch.Invoke", Slot(&IDispatch::Invoke));
  line("IPalvex.Encode", Slot(&IPalvex::Encode));
  line("IPalvex.About", Slot(&IPalvex::About));
  line("IPalvex.put_CfgCodePageNumber", Slot(&IPalvex::put_CfgCodePageNumber));
  line("IPalvex.entries", 7 + kPalvexEntries);
  line("ITVLDLL.Init", Slot(&ITVLDLL::Init));
  line("ITVLDLL.SchrOper", Slot(&ITVLDLL::SchrOper));
  line("vdToFile", 0x400000);
  line("vdFileDer", 1);
  line("vdHashAlgSha256", 6);
  line("vdMsgUntrustedRoot", 1007);
  line("TYPEATTR", sizeof(TYPEATTR));
  line("TYPEATTR.typekind", offsetof(TYPEATTR, typekind));
  line("TYPEATTR.cFuncs", offsetof(TYPEATTR, cFuncs));
  line("FUNCDESC", sizeof(FUNCDESC));
  line("FUNCDESC.oVft", offsetof(FUNCDESC, oVft));
  line("FUNCDESC.wFuncFlags", offsetof(FUNCDESC, wFuncFlags));
  line("VARDESC", sizeof(VARDESC));
  line("VARDESC.lpvarValue", offsetof(VARDESC, lpvarValue));
  line("ELEMDESC", sizeof(ELEMDESC));
  line("ELEMDESC.paramdesc", offsetof(ELEMDESC, paramdesc));
  line("TLIBATTR", sizeof(TLIBATTR));
  line("ITypeInfo.Invoke", Slot(&ITypeInfo::Invoke));
  line("ITypeInfo.ReleaseVarDesc", Slot(&ITypeInfo::ReleaseVarDesc));
  line("ITypeLib.FindName", Slot(&ITypeLib::FindName));
  line("ITypeLib.ReleaseTLibAttr", Slot(&ITypeLib::ReleaseTLibAttr));
  line("SysStringLen", 6);
  line("AboutW", 0);
  line("about_filled", 1);
  line("elo_initialize", 1);
  return e;
}

TEST(PublicHeaders, CAndCxxCallersSeeTheModulesLayoutsAndSlots) {
  for (const char* probe : {NODRIM_PUBLIC_HEADERS_C, NODRIM_PUBLIC_HEADERS_CXX}) {
    SCOPED_TRACE(probe);
    const testing_support::ProcessResult run = testing_support::RunProcess({probe});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, Expected());
  }
}

TEST(PublicHeaders, VardecDeclaresExactlyTheFunctionsTheModuleExports) {
  std::set<std::string> declared;
  const std::string header = testing_support::ReadFileText(NODRIM_VARDEC_HEADER);
  const std::regex declaration(R"(\nLONG WINAPI (\w+)\()");
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it) {
    EXPECT_TRUE(declared.insert((*it)[1]).second) << "declared twice: " << (*it)[1];
  }
  std::set<std::string> exported;
  std::istringstream names(testing_support::ReadFileText(NODRIM_EXPORTED_NAMES));
  for (std::string name; std::getline(names, name);) {
    // The COM entry points are reached through the run-time, not declared for callers.
    if (!name.empty() && name[0] != '#' && name.rfind("Dll", 0) != 0) exported.insert(name);
  }
  EXPECT_EQ(declared, exported);
}

// A caller who writes a decoded content out learns from the header what the destination is: a
// file, or with CfgFileHeader 1 the folder of the bundled files (a folder given as a file is 20).
TEST(PublicHeaders, VardecSaysWhatEachDestinationIs) {
  const std::string header = testing_support::ReadFileText(NODRIM_VARDEC_HEADER);
  // Each exported function's comment, then its declaration.
  const std::regex exported(R"(\n/\* (\w+): ((?:[^*]|\*[^/])*)\*/\nLONG WINAPI \w+\(([^;]*)\);)");
  int destinations = 0;
  for (std::sregex_iterator it(header.begin(), header.end(), exported), end; it != end; ++it) {
    const std::string parameters = (*it)[3];
    if (parameters.find("bstrSaveDestination") == std::string::npos) continue;
    SCOPED_TRACE((*it)[1].str());
    ++destinations;
    const std::string comment = std::regex_replace((*it)[2].str(), std::regex(R"(\s+)"), " ");
    EXPECT_NE(comment.find("bstrSaveDestination"), std::string::npos) << comment;
    EXPECT_NE(comment.find("(a file, not a folder)"), std::string::npos) << comment;
    EXPECT_NE(comment.find("with CfgFileHeader 1"), std::string::npos) << comment;
  }
  // Decode, Verify and DecryptAndVerify File and FileFromFile, DecryptFileFromFile,
  // GetSignedMessageFile and LastMessageSaveAs.
  EXPECT_EQ(destinations, 9);
}

// Constants: name -> value of every `pattern` match (name in group 1, value in group 2).
std::map<std::string, long> Constants(const std::string& text, const std::regex& pattern) {
  std::map<std::string, long> found;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    found[(*it)[1]] = std::stol((*it)[2], nullptr, 0);
  }
  return found;
}

TEST(PublicHeaders, VardecNamesEveryEnumerationValueAndMessageNumberOfTheModule) {
  const std::string header = testing_support::ReadFileText(NODRIM_VARDEC_HEADER);
  const auto published = Constants(header, std::regex(R"(\n  (vd\w+) = (0x[0-9A-F]+|\d+))"));
  // The module's own definitions: the type library's enumerations, by their names in the
  // library, and the named message numbers.
  const std::regex value_row(R"(\nVD_VALUE\(\w+, \w+, (\w+), (0x[0-9A-Fa-f]+|\d+),)");
  std::map<std::string, long> expected = Constants(testing_support::ReadFileText(NODRIM_VD_ENUMS), value_row);
  const std::regex constant(R"(inline constexpr \w+\s+(\w+) = (0x[0-9A-F]+|\d+);)");
  for (const auto& [name, value] : Constants(testing_support::ReadFileText(NODRIM_MESSAGE_NUMBERS), constant)) {
    // kMsgUntrustedRoot -> vdMsgUntrustedRoot; from 8000 on dialog and configuration texts.
    if (value < 8000) expected["vd" + name.substr(1)] = value;
  }
  EXPECT_GE(expected.size(), 112u + 188u);  // the 15 enumerations' values and the numbers
  EXPECT_EQ(published, expected);
  // Every exported function has its one-line description, each message its English text.
  const std::regex undescribed(R"((;|\n)\n(LONG WINAPI \w+W)\()");
  EXPECT_FALSE(std::regex_search(header, undescribed));
  EXPECT_NE(header.find("vdMsgUntrustedRoot = 1007, /* This certificate or certificate chain is "
                        "based on an untrusted root certificate. */"),
            std::string::npos);
}

TEST(PublicHeaders, TarveloNamesEveryInsurerServiceOperationAndErrorCode) {
  const std::string header = testing_support::ReadFileText(NODRIM_TARVELO_HEADER);
  auto quoted = [](std::u16string_view code) {
    std::string ascii = "\"";
    for (char16_t c : code) ascii.push_back(static_cast<char>(c));
    return ascii + "\"";
  };
  std::vector<std::u16string_view> codes(tarvelo::InsurerCodes.begin(),
                                         tarvelo::InsurerCodes.end());
  codes.insert(codes.end(), tarvelo::ServiceCodes.begin(), tarvelo::ServiceCodes.end());
  codes.insert(codes.end(), tarvelo::MailboxOperations.begin(), tarvelo::MailboxOperations.end());
  for (std::u16string_view code : codes) {
    SCOPED_TRACE(quoted(code));
    EXPECT_NE(header.find(quoted(code)), std::string::npos);
  }
  using namespace tarvelo;
  for (int code : {ERR_UNKNOWN_ZP, ERR_UNKNOWN_SLUZBA, ERR_FILE_NOT_FOUND, ERR_CRYPTO_MODULE,
                   ERR_ANSWER_FORMAT, ERR_XML_PARSER, ERR_HTTP_STATUS, ERR_SERVER_UNAVAILABLE,
                   ERR_THREAD_NOT_CREATED, ERR_UNKNOWN_OPERACE, ERR_SCHRANKY_TAKES_NO_IDS,
                   ERR_EMPTY_IDENTIFIKATORY, ERR_INVALID_IDENTIFIKATORY, ERR_THREAD_EXCEPTION,
                   ERR_INTERNAL}) {
    SCOPED_TRACE(code);
    EXPECT_NE(header.find(std::string(" ").append(std::to_string(code)).append(" ")),
              std::string::npos);
  }
}

}  // namespace
