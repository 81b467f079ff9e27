// The public C headers against the platform's C++ declarations: a C11 program and a C++ program
// built on the public headers alone print the layouts and vtable slots they rely on, which must
// be those of the types and interfaces the modules are built with. The C++ slot of a virtual
// entry is read from its pointer to member (Itanium C++ ABI: vtable offset + 1).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "crypto/com/ipalvex.h"
#include "platform/com/typeinfo.h"
#include "platform/crypt/test_pki.h"
#include "portal/ITVLDLL.h"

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
    int status = -1;
    const std::string out = crypt_testing::Run({probe}, "", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, Expected());
  }
}

std::string ReadText(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(PublicHeaders, VardecDeclaresExactlyTheFunctionsTheModuleExports) {
  std::set<std::string> declared;
  const std::string header = ReadText(NODRIM_VARDEC_HEADER);
  const std::regex declaration(R"(\nLONG WINAPI (\w+)\()");
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end; ++it) {
    EXPECT_TRUE(declared.insert((*it)[1]).second) << "declared twice: " << (*it)[1];
  }
  std::set<std::string> exported;
  std::istringstream names(ReadText(NODRIM_EXPORTED_NAMES));
  for (std::string name; std::getline(names, name);) {
    // The COM entry points are reached through the run-time, not declared for callers.
    if (!name.empty() && name[0] != '#' && name.rfind("Dll", 0) != 0) exported.insert(name);
  }
  EXPECT_EQ(declared, exported);
}

}  // namespace
