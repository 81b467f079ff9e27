// A late-bound client of the portal library that knows only its ProgID: after registration it
// reads Tarvelo_Library through the platform's type-library calls (ITVLDLL derives from
// IUnknown, so there is no IDispatch: the client goes to the registered library by the class's
// "TypeLib" entry), finds the members and their parameters by name and calls a member through
// ITypeInfo::Invoke; unregistered, the library is not found while early-bound calls still work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/com/runtime.h"
#include "platform/com/typeinfo.h"
#include "platform/text/code_page.h"
#include "portal/interface/ITVLDLL.h"
#include "portal/testing/portal_test_support.h"
#include "tests/support/scoped_user_state.h"

namespace {

// Copies the BSTR by its stored length, so embedded zeros survive, then frees it, so each BSTR out
// of GetDocumentation or GetNames is released exactly once; a null BSTR gives empty text.
std::u16string TakeText(BSTR text) {
  std::u16string result = text == nullptr ? u"" : std::u16string(text, SysStringLen(text));
  SysFreeString(text);
  return result;
}

std::string Utf8(const std::u16string& text) { return platform::text::Utf16ToUtf8(text); }

// Each test starts from a scoped user state, registers the built module and creates the object by
// ProgID alone, as a late-bound client would; the object is held only as IUnknown and each test
// queries the face it needs.
class TarveloTypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = tarvelo::testing::BuiltModule("libTarvelo.so");
    // Registration must come before CLSIDFromProgID and CoCreateInstance, which read the ProgID
    // and class entries it writes.
    ASSERT_TRUE(tarvelo::testing::RegisterModule(module_));
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Tarvelo_Library.TVLDLL", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object_)),
              S_OK);
  }
  // A failed SetUp assertion can leave object_ null, hence the check; the object is released
  // before COM is uninitialized.
  void TearDown() override {
    if (object_ != nullptr) object_->Release();
    CoUninitialize();
  }

  // As a member it is constructed before SetUp and destroyed only after TearDown, so it spans
  // everything the test registers.
  testing_support::ScopedUserState state_;
  std::filesystem::path module_;
  IUnknown* object_ = nullptr;
};

TEST_F(TarveloTypeLibrary, RegisteredLibraryDescribesTheInterfaceAndIsCalledThrough) {
  ITypeLib* library = nullptr;
  // Found through the registry by LIBID and version, not from the module path.
  ASSERT_EQ(LoadRegTypeLib(LIBID_Tarvelo_Library, 3, 0, LOCALE_USER_DEFAULT, &library), S_OK);
  BSTR name = nullptr;
  BSTR help = nullptr;
  // Index -1 asks for the library's own name and help string rather than those of one of its
  // types.
  ASSERT_EQ(library->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(TakeText(name), u"Tarvelo_Library");
  EXPECT_EQ(TakeText(help), u"Tarvelo Library version 3.0");
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library->GetLibAttr(&attr), S_OK);
  EXPECT_EQ(attr->wMajorVerNum, 3);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0x409u);
  library->ReleaseTLibAttr(attr);

  // The record, the interface and the coclass, each with its identity and help string.
  struct Type {
    const GUID* guid;
    TYPEKIND kind;
    const char16_t* name;
    const char16_t* help;
  };
  const Type types[] = {
      {&GUID_SWInfoRec, TKIND_RECORD, u"SWInfoRec", u""},
      {&IID_ITVLDLL, TKIND_INTERFACE, u"ITVLDLL", u"Interface for TVLDLL Object version 3.0"},
      {&CLSID_TVLDLL, TKIND_COCLASS, u"TVLDLL", u"TVLDLL version 3.0"},
  };
  // The table follows the library's index order: i is used both as the type index and as the table
  // index.
  ASSERT_EQ(library->GetTypeInfoCount(), std::size(types));
  for (UINT i = 0; i < std::size(types); ++i) {
    SCOPED_TRACE(Utf8(types[i].name));
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library->GetTypeInfo(i, &info), S_OK);
    TYPEATTR* type = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
    EXPECT_TRUE(type->guid == *types[i].guid);
    EXPECT_EQ(type->typekind, types[i].kind);
    info->ReleaseTypeAttr(type);
    // MEMBERID_NIL gives the type's own name and help rather than a member's.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(TakeText(name), types[i].name);
    EXPECT_EQ(TakeText(help), types[i].help);
    info->Release();
  }

  // The record's four text fields, in order.
  ITypeInfo* record = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(GUID_SWInfoRec, &record), S_OK);
  std::vector<std::u16string> fields;
  // The fields are read by index; oInst of i * sizeof(BSTR) means they are packed with no padding,
  // e.g. Vyrobce at offset 2 * 8 = 16 on a 64-bit build.
  for (UINT i = 0; i < 4; ++i) {
    VARDESC* var = nullptr;
    ASSERT_EQ(record->GetVarDesc(i, &var), S_OK);
    EXPECT_EQ(var->elemdescVar.tdesc.vt, VT_BSTR);
    EXPECT_EQ(var->oInst, i * sizeof(BSTR));
    UINT count = 0;
    // A one-slot array takes just the field's own name for its memid.
    ASSERT_EQ(record->GetNames(var->memid, &name, 1, &count), S_OK);
    fields.push_back(TakeText(name));
    record->ReleaseVarDesc(var);
  }
  EXPECT_EQ(fields, (std::vector<std::u16string>{u"Nazev", u"Verze", u"Vyrobce", u"Helpline"}));
  record->Release();

  // Each member by name: its memid, its place after IUnknown's entries, its parameter count.
  ITypeInfo* iface = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ITVLDLL, &iface), S_OK);
  struct Member {
    const char16_t* name;
    MEMBERID memid;
    SHORT params;
  };
  // The order must match the interface's function index order, since GetFuncDesc(i) is paired with
  // members[i]; the memids themselves are not consecutive.
  const Member members[] = {{u"Run", 112, 14},          {u"Init", 101, 0},
                            {u"SMSAuth", 102, 14},      {u"SMSRun", 113, 16},
                            {u"RunNonVis", 150, 14},    {u"SMSAuthNonVis", 151, 14},
                            {u"SMSRunNonVis", 152, 16}, {u"SchrOper", 160, 17}};
  for (UINT i = 0; i < std::size(members); ++i) {
    SCOPED_TRACE(Utf8(members[i].name));
    LPOLESTR names[] = {const_cast<LPOLESTR>(members[i].name)};
    MEMBERID memid = MEMBERID_NIL;
    ASSERT_EQ(iface->GetIDsOfNames(names, 1, &memid), S_OK);
    EXPECT_EQ(memid, members[i].memid);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(iface->GetFuncDesc(i, &f), S_OK);
    EXPECT_EQ(f->memid, members[i].memid);
    // The vtable offset counts IUnknown's three entries first: e.g. Init at index 1 sits at (3 +
    // 1) * 8 = 32 bytes on a 64-bit build.
    EXPECT_EQ(f->oVft, static_cast<SHORT>((3 + i) * sizeof(void*)));
    EXPECT_EQ(f->cParams, members[i].params);
    iface->ReleaseFuncDesc(f);
  }

  // Parameter names, and the kinds of the parameters: in, in-out, the record by value.
  BSTR got[18] = {};
  UINT count = 0;
  ASSERT_EQ(iface->GetNames(160, got, 18, &count), S_OK);
  std::vector<std::u16string> names;
  for (UINT i = 0; i < count; ++i) names.push_back(TakeText(got[i]));
  EXPECT_EQ(names, (std::vector<std::u16string>{
                       u"SchrOper", u"ZP", u"ZP_Cert_SN", u"ZP_Cert_IDN", u"Operace",
                       u"Identifikatory", u"SMSJmeno", u"SMSKod", u"TimeOut", u"SWInfo", u"NonVis",
                       u"ID_Podani", u"Chyba", u"Varovani", u"DataOut", u"Debug_internal_warning",
                       u"Debug_XML_vyzva", u"Debug_XML_odpoved"}));
  // The lookup ignores case: "nonvis" finds NonVis; parameter ids are 0-based positions after the
  // method name, and NonVis is the tenth parameter, so 9.
  LPOLESTR lookup[] = {const_cast<LPOLESTR>(u"SchrOper"), const_cast<LPOLESTR>(u"nonvis")};
  MEMBERID ids[2] = {};
  ASSERT_EQ(iface->GetIDsOfNames(lookup, 2, ids), S_OK);
  EXPECT_EQ(ids[1], 9);
  FUNCDESC* oper = nullptr;
  // Index 7 is SchrOper, the last entry of the member table.
  ASSERT_EQ(iface->GetFuncDesc(7, &oper), S_OK);
  EXPECT_EQ(oper->lprgelemdescParam[0].paramdesc.wParamFlags, PARAMFLAG_FIN);
  EXPECT_EQ(oper->lprgelemdescParam[1].tdesc.vt, VT_PTR);
  EXPECT_EQ(oper->lprgelemdescParam[1].paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
  EXPECT_EQ(oper->lprgelemdescParam[7].tdesc.vt, VT_I2);
  // Parameter 8 is SWInfo, the record itself rather than a pointer to it; the hreftype is only
  // meaningful for VT_USERDEFINED, so this is an ASSERT.
  ASSERT_EQ(oper->lprgelemdescParam[8].tdesc.vt, VT_USERDEFINED);
  ITypeInfo* by_value = nullptr;
  ASSERT_EQ(iface->GetRefTypeInfo(oper->lprgelemdescParam[8].tdesc.hreftype, &by_value), S_OK);
  ASSERT_EQ(by_value->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(TakeText(name), u"SWInfoRec");
  by_value->Release();
  iface->ReleaseFuncDesc(oper);

  // A call by name through the description, on the object's ITVLDLL face.
  ITVLDLL* portal = nullptr;
  // ITypeInfo::Invoke needs the pointer whose vtable the description lays out, not the bare
  // IUnknown.
  ASSERT_EQ(object_->QueryInterface(IID_ITVLDLL, reinterpret_cast<void**>(&portal)), S_OK);
  LPOLESTR init_name[] = {const_cast<LPOLESTR>(u"Init")};
  MEMBERID init = MEMBERID_NIL;
  ASSERT_EQ(iface->GetIDsOfNames(init_name, 1, &init), S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  // Init has no parameters, so an empty DISPPARAMS suffices; having no retval parameter, it leaves
  // result VT_EMPTY.
  EXPECT_EQ(iface->Invoke(portal, init, DISPATCH_METHOD, &none, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_EMPTY);
  // A call with the wrong number of VARIANT arguments is refused before the entry runs.
  VARIANT zp;
  VariantInit(&zp);
  zp.vt = VT_BSTR;
  zp.bstrVal = SysAllocString(u"pilot");
  DISPPARAMS one{&zp, nullptr, 1, 0};
  // Memid 112 is Run, which takes 14 parameters; no result or error slots are passed because the
  // call is refused on the count alone.
  EXPECT_EQ(iface->Invoke(portal, 112, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
  // Frees the BSTR allocated for the argument.
  VariantClear(&zp);
  portal->Release();
  iface->Release();

  // The interface is not a dispatch interface.
  IUnknown* dispatch = nullptr;
  // E_NOINTERFACE is why the client reaches the library through the class's registry entry and not
  // through IDispatch.
  EXPECT_EQ(object_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)),
            E_NOINTERFACE);
  library->Release();
}

TEST_F(TarveloTypeLibrary, UnregisteredTheLibraryIsNotFoundAndEarlyBindingWorks) {
  // With false the module is unregistered; the object created in SetUp stays alive across it.
  ASSERT_TRUE(tarvelo::testing::RegisterModule(module_, false));
  ITypeLib* library = nullptr;
  EXPECT_EQ(LoadRegTypeLib(LIBID_Tarvelo_Library, 3, 0, LOCALE_USER_DEFAULT, &library),
            TYPE_E_LIBNOTREGISTERED);
  // The out pointer must stay null on failure.
  EXPECT_EQ(library, nullptr);
  ITVLDLL* portal = nullptr;
  ASSERT_EQ(object_->QueryInterface(IID_ITVLDLL, reinterpret_cast<void**>(&portal)), S_OK);
  // An early-bound call goes straight through the vtable and needs no registered type library.
  EXPECT_EQ(portal->Init(), S_OK);
  portal->Release();
}

}  // namespace
