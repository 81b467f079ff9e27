// A late-bound client of the crypto module that knows only its ProgID: after the module is
// registered (by the admin tool, in a child process) it reads the type library VARDECLib through
// the object's IDispatch and the platform's type-library calls, checks the enumerations and
// members against their tables, and calls members by name with VARIANT arguments; once the module
// is unregistered, late binding fails while an early-bound call still works.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "crypto/com/ipalvex.h"
#include "platform/com/runtime.h"
#include "platform/com/typeinfo.h"
#include "platform/text/code_page.h"
#include "tests/support/fresh_module.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_user_state.h"

namespace {

// Copies a BSTR into a u16string using SysStringLen, so embedded null characters are kept. A null
// BSTR gives empty text. The BSTR is not freed, so callers still own it.
std::u16string Text(BSTR text) { return text == nullptr ? u"" : std::u16string(text, SysStringLen(text)); }

// UTF-16 to UTF-8 through the platform's converter. It lets library names be compared with the
// narrow names in the tables and shown in SCOPED_TRACE.
std::string Utf8(const std::u16string& text) { return platform::text::Utf16ToUtf8(text); }

// TakeText: the text of a BSTR handed out, which is then freed.
std::u16string TakeText(BSTR text) {
  // The text is copied before the BSTR is freed. Reversing the two steps would read freed memory.
  std::u16string result = Text(text);
  SysFreeString(text);
  return result;
}

// Regsvr: runs the admin tool on the module, as a person registering it would; its exit code.
int Regsvr(const char* verb) {
  // Runs the admin tool in a separate child process with the verb and the module path. Callers
  // expect exit code 0 for both "register" and "unregister".
  return testing_support::RunProcess({NODRIM_REGSVR, verb, NODRIM_VARDEC_MODULE}).exit_code;
}

// Documentation of a member or type: name and help string.
struct Doc {
  // The name of the member or type, or of the library's constant.
  std::u16string name;
  // The help string, compared with the Czech texts in the tables exactly as they stand.
  std::u16string help;
  // Help context; it stays 0 unless GetDocumentation writes it. The members test derives the
  // expected value from the member id.
  DWORD context = 0;
};

// Asks GetDocumentation for the name, help string and help context, but not the help file
// (nullptr). Passing MEMBERID_NIL gives the type's own documentation. A failed call is only an
// EXPECT, so the Doc still comes back, with empty texts.
Doc Document(ITypeInfo* info, MEMBERID memid) {
  BSTR name = nullptr;
  BSTR help = nullptr;
  Doc doc;
  EXPECT_EQ(info->GetDocumentation(memid, &name, &help, &doc.context, nullptr), S_OK);
  doc.name = TakeText(name);
  doc.help = TakeText(help);
  return doc;
}

// Each test gets a freshly loaded module, registers it and creates one object through its ProgID.
// From that object it keeps the object's IDispatch, its single type info and the library
// containing it. TearDown undoes these steps in reverse.
class VardecTypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module is loaded afresh before registration, so each test starts from a newly loaded
    // module.
    fresh_.emplace(NODRIM_VARDEC_MODULE);
    // Registration must come before CLSIDFromProgID. Without it the ProgID "Vardec.Palvex" cannot
    // be resolved and SetUp stops here.
    ASSERT_EQ(Regsvr("register"), 0);
    // COM is initialised before any COM call; TearDown pairs this with CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    CLSID clsid{};
    // Only the ProgID is known to the client; the CLSID is looked up from it, as a late-bound
    // caller would.
    ASSERT_EQ(CLSIDFromProgID(u"Vardec.Palvex", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object_)),
              S_OK);
    UINT count = 0;
    ASSERT_EQ(object_->GetTypeInfoCount(&count), S_OK);
    // The object offers exactly one type info, its dispatch interface, which is index 0 below.
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(object_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &interface_), S_OK);
    // The library is reached through the interface's containing library. The index within it is
    // not requested (nullptr).
    ASSERT_EQ(interface_->GetContainingTypeLib(&library_, nullptr), S_OK);
  }
  void TearDown() override {
    // Each release is guarded because an ASSERT in SetUp may have stopped before the pointer was
    // set.
    if (library_ != nullptr) library_->Release();
    if (interface_ != nullptr) interface_->Release();
    if (object_ != nullptr) object_->Release();
    // CoUninitialize runs only after all three interfaces are released.
    CoUninitialize();
    // The module is dropped last, after every object it served has been released.
    fresh_.reset();
  }

  // CallByName: finds `name` through IDispatch and invokes it with `args` in call order.
  HRESULT CallByName(const char16_t* name, WORD flags, std::vector<VARIANT> args, VARIANT* result,
                     EXCEPINFO* error = nullptr, UINT* arg_err = nullptr) {
    // Stays DISPID_UNKNOWN if the name lookup fails; the HRESULT is then returned without invoking
    // anything.
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // Only the member's name is looked up, no parameter names.
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;
    // IDispatch takes arguments last-first. For example, args {a, b} become rgvarg[0] = b and
    // rgvarg[1] = a. The vector copies the VARIANT structs, not what they point to, so callers
    // keep ownership of their strings and arrays and clear them themselves.
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // Kept in this frame so the pointer stored in params stays valid until Invoke returns.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    // A property put needs its value as the single named argument DISPID_PROPERTYPUT. With
    // cNamedArgs = 1 that is rgvarg[0], the last argument in call order.
    if (flags == DISPATCH_PROPERTYPUT) {
      params.rgdispidNamedArgs = &put;
      params.cNamedArgs = 1;
    }
    return object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, error,
                           arg_err);
  }

  // Declared before fresh_, so the user state is built before the module is loaded and destroyed
  // after it is unloaded.
  testing_support::ScopedUserState state_;
  std::optional<testing_support::FreshModule> fresh_;
  IDispatch* object_ = nullptr;
  ITypeInfo* interface_ = nullptr;
  ITypeLib* library_ = nullptr;
};

// Builds an integer VARIANT. VT_I2 stores the value truncated to 16 bits in iVal; every other type
// writes lVal. For example, Int(VT_I2, 2) gives vt = VT_I2, iVal = 2.
VARIANT Int(VARTYPE vt, LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  if (vt == VT_I2) {
    v.iVal = static_cast<SHORT>(value);
  } else {
    v.lVal = value;
  }
  return v;
}

// Checks the library's documentation and version, the kind of each of its 17 types, the dual
// interface behind IDispatch, the coclass, and name lookup.
TEST_F(VardecTypeLibrary, LibraryIsDocumentedAndHoldsItsSeventeenTypesInOrder) {
  BSTR name = nullptr;
  BSTR help = nullptr;
  BSTR help_file = nullptr;
  // Index -1 asks for the library's own documentation rather than a type's. The help context is
  // not requested.
  ASSERT_EQ(library_->GetDocumentation(-1, &name, &help, nullptr, &help_file), S_OK);
  EXPECT_EQ(TakeText(name), u"VARDECLib");
  EXPECT_EQ(TakeText(help), u"Kryptografický modul Vardec verze 5.2");
  EXPECT_EQ(TakeText(help_file), u"VardecHelp.chm");
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(library_->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == LIBID_VARDECLib);
  EXPECT_EQ(attr->wMajorVerNum, 5);
  EXPECT_EQ(attr->wMinorVerNum, 2);
  // 0x409 is the LCID for English (United States); it is also the LCID passed to LoadRegTypeLib at
  // the end of the file.
  EXPECT_EQ(attr->lcid, 0x409u);
  library_->ReleaseTLibAttr(attr);

  // The 15 enumerations, the interface, the coclass.
  ASSERT_EQ(library_->GetTypeInfoCount(), 17u);
  // Indexes 0 to 14 must be enumerations, 15 the dispatch interface and 16 the coclass. The
  // enumeration test relies on the first 15.
  for (UINT i = 0; i < 17; ++i) {
    TYPEKIND kind{};
    ASSERT_EQ(library_->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, i < 15 ? TKIND_ENUM : i == 15 ? TKIND_DISPATCH : TKIND_COCLASS) << i;
  }
  TYPEKIND kind{};
  // One past the last index is refused rather than answered.
  EXPECT_EQ(library_->GetTypeInfoType(17, &kind), TYPE_E_ELEMENTNOTFOUND);

  // The interface IDispatch hands out is the library's dual interface.
  TYPEATTR* type = nullptr;
  ASSERT_EQ(interface_->GetTypeAttr(&type), S_OK);
  EXPECT_TRUE(type->guid == IID_IPalvex);
  EXPECT_EQ(type->typekind, TKIND_DISPATCH);
  // A dual interface is callable both through IDispatch and through its vtable. The last test
  // relies on that after unregistering.
  EXPECT_NE(type->wTypeFlags & TYPEFLAG_FDUAL, 0);
  EXPECT_NE(type->wTypeFlags & TYPEFLAG_FOLEAUTOMATION, 0);
  EXPECT_EQ(type->cFuncs, 316);
  // The vtable holds the 3 IUnknown and 4 IDispatch slots before the 316 entries: 7 + 316 = 323
  // pointers, or 2584 bytes with 8-byte pointers.
  EXPECT_EQ(type->cbSizeVft, (7 + 316) * sizeof(void*));
  interface_->ReleaseTypeAttr(type);
  EXPECT_EQ(Document(interface_, MEMBERID_NIL).help, u"IPalvex Interface");
  HREFTYPE base = 0;
  // For a dispatch interface, implemented type 0 is its base, here expected to be IDispatch.
  ASSERT_EQ(interface_->GetRefTypeOfImplType(0, &base), S_OK);
  ITypeInfo* dispatch = nullptr;
  ASSERT_EQ(interface_->GetRefTypeInfo(base, &dispatch), S_OK);
  EXPECT_EQ(Document(dispatch, MEMBERID_NIL).name, u"IDispatch");
  dispatch->Release();

  // The coclass is creatable and has IPalvex as its default interface.
  ITypeInfo* coclass = nullptr;
  // The coclass is found by its CLSID, not by its index.
  ASSERT_EQ(library_->GetTypeInfoOfGuid(CLSID_Palvex, &coclass), S_OK);
  EXPECT_EQ(Document(coclass, MEMBERID_NIL).name, u"Palvex");
  EXPECT_EQ(Document(coclass, MEMBERID_NIL).help, u"Kryptografický modul Vardec verze 5.2");
  ASSERT_EQ(coclass->GetTypeAttr(&type), S_OK);
  EXPECT_NE(type->wTypeFlags & TYPEFLAG_FCANCREATE, 0);
  EXPECT_EQ(type->cImplTypes, 1);
  coclass->ReleaseTypeAttr(type);
  INT flags = 0;
  ASSERT_EQ(coclass->GetImplTypeFlags(0, &flags), S_OK);
  // Exactly the default flag, with no source or restricted flags.
  EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
  ASSERT_EQ(coclass->GetRefTypeOfImplType(0, &base), S_OK);
  ITypeInfo* implemented = nullptr;
  ASSERT_EQ(coclass->GetRefTypeInfo(base, &implemented), S_OK);
  EXPECT_EQ(Document(implemented, MEMBERID_NIL).name, u"IPalvex");
  implemented->Release();
  coclass->Release();

  // Names are known to the library whatever their case, and found where they are defined.
  char16_t asked[] = u"vdregupper";
  BOOL known = FALSE;
  // IsName rewrites the buffer with the library's own spelling, which is why the name is a
  // writable array and is checked again afterwards.
  ASSERT_EQ(library_->IsName(asked, 0, &known), S_OK);
  EXPECT_TRUE(known);
  EXPECT_EQ(std::u16string(asked), u"vdRegUpper");
  char16_t member[] = u"About";
  // Room for two matches. count goes in as 2 and comes back as the number found, here 1.
  ITypeInfo* found[2] = {};
  MEMBERID ids[2] = {};
  USHORT count = 2;
  ASSERT_EQ(library_->FindName(member, 0, found, ids, &count), S_OK);
  ASSERT_EQ(count, 1);
  // 136 is the id of About in the member table of the next test.
  EXPECT_EQ(ids[0], 136);
  // The match is reported in the interface that defines the member, not in the coclass.
  EXPECT_EQ(Document(found[0], MEMBERID_NIL).name, u"IPalvex");
  found[0]->Release();
}

// Every enumeration in the library's order: GUID, help string and each value with its help.
TEST_F(VardecTypeLibrary, EnumerationsHoldTheirValues) {
  struct Value {
    const char* name;
    LONG value;
    const char16_t* help;
  };
  struct Enumeration {
    const char* name;
    const char* guid;
    const char16_t* help;
    std::vector<Value> values;
  };
  // Rows must follow the library's index order, because row i is compared with type info i. Names
  // are written as the library spells them, including the lower-case "vdToFile".
  const Enumeration enumerations[] = {
      {"VdAddSenderCertOptions", "{80E60590-03F7-11D5-8B07-00104B0B4BAE}", u"Volby připojení certifikátů odesílatele",
       {{"vdAddCertNone", 0, u"Žádný certifikát"},
        {"vdAddCertSignature", 1, u"Podepisovací certifikát"},
        {"vdAddCertSignatureAndKeyExchange", 2, u"Podepisovací a šifrovací certifikát"}}},
      {"VdCertTypeOptions", "{46061140-29B6-11D5-8B18-00104B0B4BAE}", u"Seznam použitých certifikátů",
       {{"vdCertNone", 0, u""}, {"vdCertSenderSignature", 1, u""},
        {"vdCertSenderKeyExchange", 2, u""}, {"vdCertReceiverKeyExchange", 4, u""},
        {"vdCertTimeStampSignature", 8, u""}, {"vdCertSenderAuthentication", 16, u""},
        {"vdCertDefault", 32, u""}, {"vdCertTimeStampingAuthority", 64, u""}}},
      {"VdWarningDialogOptions", "{CBA5632C-6F43-4285-ADCF-CAA64C026E4F}", u"Volby zobrazování upozorňovacího dialogu",
       {{"vdHideWarningDlg", 0, u""}, {"vdShowWarningDlg", 1, u""}, {"vdHideNoActions", 2, u""},
        {"vdHideEncrypt", 4, u""}}},
      {"VdSignOptions", "{6A4CFACB-DA15-494F-8A7F-BF3B1BB911BA}", u"Volby vytváření podpisu",
       {{"vdCreateSignature", 0, u""}, {"vdCreateSignatureWithTimeStamp", 1, u""},
        {"vdCreateSignatureWithCompleteValidationDataReferences", 2, u""},
        {"vdCreateSignatureEXtendedLong", 4, u""}, {"vdCreateSignatureEXtendedType1", 8, u""},
        {"vdCreateSignatureEXtendedType2", 16, u""}, {"vdCreateSignatureArchival", 32, u""},
        {"vdCreateSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature", 64, u""},
        {"vdCreateSignatureAddEXtendedLongToPreviousTimeStampSignature", 128, u""},
        {"vdCreateSignatureWithHashAlgorithmInSignatureAlgorithm", 0x100, u""}}},
      {"VdTimeStampOptions", "{2729DB69-56CA-4DD3-9D82-BFBE7765A0D4}", u"Volby vytváření časového razítka",
       {{"vdCreateTimeStamp", 0, u""}, {"vdCreateTimeStampSignatureWithTimeStamp", 1, u""},
        {"vdCreateTimeStampSignatureWithCompleteValidationDataReferences", 2, u""},
        {"vdCreateTimeStampSignatureEXtendedLong", 4, u""},
        {"vdCreateTimeStampSignatureEXtendedType1", 8, u""},
        {"vdCreateTimeStampSignatureEXtendedType2", 16, u""},
        {"vdCreateTimeStampSignatureArchival", 32, u""},
        {"vdCreateTimeStampSignatureAddCompleteValidationDataReferencesToPreviousTimeStampSignature", 64, u""},
        {"vdCreateTimeStampSignatureAddEXtendedLongToPreviousTimeStampSignature", 128, u""}}},
      {"VdVerifyOptions", "{9D9CC37E-DEE9-46D2-910A-6817F146D5EF}", u"Volby ověřování podpisu",
       {{"vdVerifySignature", 0, u""}, {"vdVerifyCertChain", 1, u""},
        {"vdVerifyCertChainAndRevocation", 2, u""}, {"vdVerifySigningCertificate", 4, u""},
        {"vdVerifySignatureDlg", 8, u""}, {"vdVerifySignatureWithTimeStamp", 16, u""},
        {"vdVerifySignatureWithCompleteValidationDataReferences", 32, u""},
        {"vdVerifySignatureEXtendedLong", 64, u""}, {"vdVerifySignatureEXtendedType1", 128, u""},
        {"vdVerifySignatureEXtendedType2", 0x100, u""},
        {"vdVerifySignatureArchival", 0x200, u""}}},
      {"VdVerifyTimeStampOptions", "{8D7B052C-F4D4-4787-BB46-0B163CD1C7D2}", u"Volby ověřování časového razítka",
       {{"vdVerifyTimeStamp", 0, u""}, {"vdVerifyTimeStampCertChain", 1, u""},
        {"vdVerifyTimeStampCertChainAndRevocation", 2, u""},
        {"vdVerifyTimeStampSigningCertificate", 4, u""}, {"vdVerifyTimeStampDlg", 8, u""},
        {"vdVerifyTimeStampWithCompleteValidationDataReferences", 16, u""},
        {"vdVerifyTimeStampEXtendedLong", 32, u""},
        {"vdVerifyTimeStampNoCAndXLForLastArchiveTimeStamp", 64, u""}}},
      {"VdAction", "{70E41DB0-333A-11D5-8B18-00104B0B4BAE}", u"Seznam kryptografických akcí",
       {{"vdEncode", 1, u""}, {"vdSign", 2, u""}, {"vdEncrypt", 4, u""}, {"vdDetached", 8, u""},
        {"vdAuthenticate", 16, u""}, {"vdFile", 32, u""}, {"vdMessage", 64, u""},
        {"vdUseLastCerts", 128, u""}, {"vdCertCount", 0x100, u""},
        {"vdSenderSignatureCount", 0x200, u""}, {"vdSenderSignature", 0x400, u""},
        {"vdSenderSignatureHashAlgorithm", 0x800, u""},
        {"vdSenderSignatureHashEncryptionAlgorithm", 0x1000, u""},
        {"vdSenderSignatureCert", 0x2000, u""}, {"vdSenderKeyExchangeCert", 0x4000, u""},
        {"vdSenderSignatureCertSN", 0x8000, u""},
        {"vdSenderSignatureCertIssuerCN", 0x10000, u""},
        {"vdSenderSignatureCertIssuerStrSimple", 0x20000, u""},
        {"vdSenderSignatureCertIssuerStrOID", 0x40000, u""},
        {"vdSenderSignatureCertIssuerStrX500", 0x80000, u""}, {"vdMessageType", 0x100000, u""},
        {"vdMessageOID", 0x200000, u""}, {"vdToFile", 0x400000, u""},
        {"vdFromFile", 0x800000, u""}, {"vdSignatureDataAttach", 0x1000000, u""},
        {"vdSignatureDataDetach", 0x2000000, u""}, {"vdTimeStamp", 0x4000000, u""},
        {"vdSignTSTInfo", 0x8000000, u""}, {"vdDer", 0x10000000, u""}}},
      {"VdHashAlgorithms", "{A0C8A2A0-4B5A-11D5-8B1D-00104B0B4BAE}", u"Algoritmy výpočtu miniatury (hash)",
       {{"vdHashAlgMd2", 1, u""}, {"vdHashAlgMd4", 2, u""}, {"vdHashAlgMd5", 3, u""},
        {"vdHashAlgSha1", 4, u""}, {"vdHashAlgSha224", 5, u""}, {"vdHashAlgSha256", 6, u""},
        {"vdHashAlgSha384", 7, u""}, {"vdHashAlgSha512", 8, u""}}},
      {"VdLastTimeStamp", "{34350780-0B42-4FA3-A933-F0AD135B9F04}", u"Obsah posledního časového razítka",
       {{"vdLastTimeStampDataOrSignature", 0, u""}, {"vdLastTimeStampArchival", 1, u""}}},
      {"VdContentEncryptionAlgorithms", "{DA9C9669-FA73-454A-B5AA-0B67B3B85CFA}", u"Algoritmy šifrování obsahu",
       {{"vdConEncAlgDes", 1, u""}, {"vdConEncAlg3Des", 2, u""}, {"vdConEncAlgRc2", 3, u""},
        {"vdConEncAlgRc4", 4, u""}, {"vdConEncAlgAes128Cbc", 5, u""},
        {"vdConEncAlgAes192Cbc", 6, u""}, {"vdConEncAlgAes256Cbc", 7, u""},
        {"vdConEncAlgAes128Wrap", 8, u""}, {"vdConEncAlgAes192Wrap", 9, u""},
        {"vdConEncAlgAes256Wrap", 10, u""}}},
      {"VdGuidForm", "{D60DFE6C-61F2-423B-BE3A-D4CA57CF19AD}", u"Formát čísla GUID",
       {{"vdRegUpper", 1, u"Formát registrů s velkými písmeny"},
        {"vdRegLower", 2, u"Formát registrů s malými písmeny"}}},
      {"VdFileSeparator", "{82FCC815-DD97-467F-B360-7399FA81A3C9}", u"Příznak samostatného zpracování souborů a oddelovače výsledků",
       {{"vdSeparateFileProcessing", 1, u""}, {"vdResultSeparator", 2, u""}}},
      {"vdToFile", "{06845D4A-C9D8-442A-9AF5-66D39AED8CAF}", u"Příznak zápisu a načítání souborů",
       {{"vdFileDer", 1, u""}, {"vdAddIntoPkcs7", 2, u""}, {"vdOverwrite", 4, u""}}},
      {"VdGetFileNameDlg", "{87BAFE70-C739-4B7F-A569-40BAB5B81261}", u"Příznak dialogového okna výběru souborů",
       {{"vdOpen", 0, u"Zobrazení dialogového okna Otevřít"},
        {"vdSave", 1, u"Zobrazení dialogového okna Uložit jako"},
        {"vdAllowMultiselect", 2, u"Povolení výběru více souborů"}}},
  };
  // Fifteen rows for indexes 0 to 14, which the first test found to be enumerations.
  ASSERT_EQ(std::size(enumerations), 15u);
  for (UINT i = 0; i < std::size(enumerations); ++i) {
    const Enumeration& e = enumerations[i];
    SCOPED_TRACE(e.name);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(library_->GetTypeInfo(i, &info), S_OK);
    const Doc doc = Document(info, MEMBERID_NIL);
    EXPECT_EQ(Utf8(doc.name), e.name);
    EXPECT_EQ(doc.help, e.help);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // GuidToString's form must match the table: braces and upper-case hex digits.
    EXPECT_EQ(platform::GuidToString(attr->guid), e.guid);
    // The constant count must match before GetVarDesc(v) is called for each row; otherwise v could
    // run past the last constant.
    ASSERT_EQ(attr->cVars, e.values.size());
    info->ReleaseTypeAttr(attr);
    for (UINT v = 0; v < e.values.size(); ++v) {
      SCOPED_TRACE(e.values[v].name);
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(v, &var), S_OK);
      EXPECT_EQ(var->varkind, VAR_CONST);
      // A constant of another width would stop here before lVal is read.
      ASSERT_EQ(var->lpvarValue->vt, VT_I4);  // each value a 32-bit constant
      EXPECT_EQ(var->lpvarValue->lVal, e.values[v].value);
      // Each constant's name and help are read through its memid from the VARDESC.
      const Doc value = Document(info, var->memid);
      EXPECT_EQ(Utf8(value.name), e.values[v].name);
      EXPECT_EQ(value.help, e.values[v].help);
      info->ReleaseVarDesc(var);
    }
    info->Release();
  }
}

// Members by name through ITypeInfo and through IDispatch, with their kinds, help and parameters.
TEST_F(VardecTypeLibrary, MembersAreFoundByNameWithTheirDescriptions) {
  // One row per member: its expected id, the kind of its first entry, whether a put follows,
  // whether it is hidden, its help, and the names GetNames returns.
  struct Member {
    const char16_t* name;
    DISPID id;
    INVOKEKIND first;  // the kind of the member's first entry
    bool has_put;
    bool hidden;
    const char16_t* help;  // null: not checked here
    std::vector<std::u16string> names;  // the member's name and its parameters' names
  };
  // Lookup names such as "about" and "VERSIONMINOR" differ in case from the definitions. Lookup
  // ignores case, while GetNames returns the defined spelling ("About", "VersionMinor").
  const Member members[] = {
      {u"Encode", 1, INVOKE_FUNC, false, false, u"Kóduje zprávu Base64",
       {u"Encode", u"bstrMessage", u"pbstrEncodedMessage"}},
      {u"EncodeToFile", 2, INVOKE_FUNC, false, false,
       u"Kóduje zprávu Base64, výsledek uloží do souboru",
       {u"EncodeToFile", u"bstrMessage", u"bstrEncodedMessageFile"}},
      {u"SignDetached", 9, INVOKE_FUNC, false, false, u"Vytvoří externí podpis zprávy",
       {u"SignDetached", u"bstrMessage", u"eAddCerts", u"pbstrDetachedSignature"}},
      {u"VerifyDetached", 56, INVOKE_FUNC, false, false, u"Ověří externí podpis zprávy",
       {u"VerifyDetached", u"bstrDetachedSignature", u"bstrMessage", u"piRet"}},
      {u"SendMail", 131, INVOKE_FUNC, false, false, nullptr,
       {u"SendMail", u"bstrServer", u"uiPort", u"bstrFrom", u"bstrTo", u"bstrReplyTo",
        u"bstrSubject", u"bstrMessage", u"piRet"}},
      {u"about", 136, INVOKE_FUNC, false, false, u"Vrátí informace o modulu Vardec",
       {u"About", u"pbstrAbout"}},
      {u"Unregister", 137, INVOKE_FUNC, false, false, u"Odregistruje COM rozhraní modulu Vardec",
       {u"Unregister", u"plVal"}},
      {u"LastMessageStatus", 138, INVOKE_PROPERTYGET, false, false, nullptr,
       {u"LastMessageStatus", u"pVal"}},
      {u"LastErrorNumber", 141, INVOKE_PROPERTYGET, false, false, u"Číslo poslední chyby",
       {u"LastErrorNumber", u"pVal"}},
      {u"CertStorePem", 237, INVOKE_PROPERTYGET, true, false, nullptr, {u"CertStorePem", u"pVal"}},
      {u"CfgVerifyTimeStampArchivalNumber", 258, INVOKE_PROPERTYGET, false, false, nullptr,
       {u"CfgVerifyTimeStampArchivalNumber", u"pVal"}},
      {u"CfgCodePageNumber", 267, INVOKE_PROPERTYGET, true, false, u"Číslo znakové sady",
       {u"CfgCodePageNumber", u"pVal"}},
      {u"VERSIONMINOR", 274, INVOKE_PROPERTYGET, false, false, nullptr, {u"VersionMinor", u"pVal"}},
      // The four hidden members: no help string, no help context.
      {u"CreateTimeStampRespInit", 275, INVOKE_FUNC, false, true, u"",
       {u"CreateTimeStampRespInit", u"nLanguage", u"nSignatureHashAlgorithm",
        u"nSigningCertificateHashAlgorithm", u"piRet"}},
      {u"CreateTimeStampResp", 276, INVOKE_FUNC, false, true, u"",
       {u"CreateTimeStampResp", u"saTimeStampReq", u"ullSn", u"bstrTsaPolicyOid",
        u"psaTimeStampResp", u"piRet"}},
      {u"SetCertTsa", 277, INVOKE_FUNC, false, true, u"", {u"SetCertTsa"}},
      {u"ShowCertTsa", 278, INVOKE_FUNC, false, true, u"", {u"ShowCertTsa"}},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(Utf8(m.name));
    LPOLESTR names[] = {const_cast<LPOLESTR>(m.name)};
    MEMBERID by_type = MEMBERID_NIL;
    // The type info's own GetIDsOfNames (no IID, no locale) and IDispatch's must agree on each id.
    ASSERT_EQ(interface_->GetIDsOfNames(names, 1, &by_type), S_OK);
    EXPECT_EQ(by_type, m.id);
    DISPID by_dispatch = DISPID_UNKNOWN;
    ASSERT_EQ(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &by_dispatch), S_OK);
    EXPECT_EQ(by_dispatch, m.id);

    // Twelve slots are more than any row needs; SendMail has the most names, nine. count tells how
    // many were filled.
    BSTR got[12] = {};
    UINT count = 0;
    ASSERT_EQ(interface_->GetNames(m.id, got, 12, &count), S_OK);
    std::vector<std::u16string> names_read;
    // Each name handed out is freed as it is read.
    for (UINT i = 0; i < count; ++i) names_read.push_back(TakeText(got[i]));
    EXPECT_EQ(names_read, m.names);

    const Doc doc = Document(interface_, m.id);
    if (m.help != nullptr) {
      EXPECT_EQ(doc.help, m.help);
    }
    // Hidden members have context 0. Ids below 138 map to 1000 + id, for example About 136 gives
    // 1136. From 138 on the value is 2000 + (id - 137), for example LastErrorNumber 141 gives 2004
    // and CfgCodePageNumber 267 gives 2130.
    const DWORD context = m.hidden ? 0 : m.id < 138 ? 1000 + m.id : 2000 + (m.id - 137);
    EXPECT_EQ(doc.context, context);

    // The member's entries: kinds, the hidden flag, and the put right after the get.
    TYPEATTR* attr = nullptr;
    // Every entry is scanned, because a property's get and put are separate entries sharing one
    // memid.
    ASSERT_EQ(interface_->GetTypeAttr(&attr), S_OK);
    std::vector<INVOKEKIND> kinds;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* f = nullptr;
      ASSERT_EQ(interface_->GetFuncDesc(i, &f), S_OK);
      if (f->memid == m.id) {
        kinds.push_back(f->invkind);
        // The hidden flag must hold on each entry of the member, not only on its first.
        EXPECT_EQ((f->wFuncFlags & FUNCFLAG_FHIDDEN) != 0, m.hidden);
      }
      interface_->ReleaseFuncDesc(f);
    }
    interface_->ReleaseTypeAttr(attr);
    // The vector compare is ordered, so a put is accepted only right after the get.
    std::vector<INVOKEKIND> expected = {m.first};
    if (m.has_put) expected.push_back(INVOKE_PROPERTYPUT);
    EXPECT_EQ(kinds, expected);
  }

  // A parameter whose values are an enumeration names it; the value out of a method is its
  // return value.
  LPOLESTR sign_names[] = {const_cast<LPOLESTR>(u"SignDetached"), const_cast<LPOLESTR>(u"eAddCerts")};
  MEMBERID sign_ids[2] = {};
  // With more than one name, the ids after the first are parameter positions counted from 0.
  // eAddCerts is therefore 1.
  ASSERT_EQ(interface_->GetIDsOfNames(sign_names, 2, sign_ids), S_OK);
  EXPECT_EQ(sign_ids[1], 1);  // the second parameter
  FUNCDESC* sign = nullptr;
  // Entry index 8 is SignDetached (memid 9), so its vtable offset is (7 + 8) pointers.
  ASSERT_EQ(interface_->GetFuncDesc(8, &sign), S_OK);
  EXPECT_EQ(sign->memid, 9);
  EXPECT_EQ(sign->oVft, static_cast<SHORT>((7 + 8) * sizeof(void*)));
  ASSERT_EQ(sign->cParams, 3);
  // VT_USERDEFINED means the parameter type is reached through hreftype, here the enumeration.
  ASSERT_EQ(sign->lprgelemdescParam[1].tdesc.vt, VT_USERDEFINED);
  ITypeInfo* options = nullptr;
  ASSERT_EQ(interface_->GetRefTypeInfo(sign->lprgelemdescParam[1].tdesc.hreftype, &options), S_OK);
  EXPECT_EQ(Document(options, MEMBERID_NIL).name, u"VdAddSenderCertOptions");
  options->Release();
  // The third parameter is out and retval, which is why a late-bound call returns it as the call's
  // result.
  EXPECT_EQ(sign->lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
  interface_->ReleaseFuncDesc(sign);

  // 141 methods, 137 gets and 38 puts, each at its place in the vtable.
  int methods = 0, gets = 0, puts = 0;
  // 141 + 137 + 38 = 316. Each entry's offset must be (7 + i) pointers, so the entries follow the
  // vtable with no gap or reordering.
  for (UINT i = 0; i < 316; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(interface_->GetFuncDesc(i, &f), S_OK);
    methods += f->invkind == INVOKE_FUNC;
    gets += f->invkind == INVOKE_PROPERTYGET;
    puts += f->invkind == INVOKE_PROPERTYPUT;
    EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << i;
    interface_->ReleaseFuncDesc(f);
  }
  EXPECT_EQ(methods, 141);
  EXPECT_EQ(gets, 137);
  EXPECT_EQ(puts, 38);

  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"NoSuchMember")};
  DISPID none = 0;
  // An unknown name fails and the out id is set to DISPID_UNKNOWN, overwriting the 0 it held.
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &none),
            DISP_E_UNKNOWNNAME);
  EXPECT_EQ(none, DISPID_UNKNOWN);
}

TEST_F(VardecTypeLibrary, MembersAreCalledByNameWithVariantArguments) {
  // A method with a text argument; its output is the value of the call.
  VARIANT hex;
  VariantInit(&hex);
  hex.vt = VT_BSTR;
  hex.bstrVal = SysAllocString(u"FF");
  VARIANT dec;
  VariantInit(&dec);
  // "FF" is 0xFF, so the retval is "255".
  EXPECT_EQ(CallByName(u"HexToDec", DISPATCH_METHOD, {hex}, &dec), S_OK);
  ASSERT_EQ(dec.vt, VT_BSTR);
  EXPECT_EQ(Text(dec.bstrVal), u"255");
  // Both VARIANTs are cleared here, because CallByName copied only the struct and not the BSTR.
  VariantClear(&dec);
  VariantClear(&hex);

  // An enumeration argument given as a 16-bit integer is converted to the parameter's type.
  VARIANT guid;
  VariantInit(&guid);
  // The VT_I2 value must be converted to the enumeration parameter for the call to succeed.
  EXPECT_EQ(CallByName(u"CreateGuid", DISPATCH_METHOD, {Int(VT_I2, 2 /* vdRegLower */)}, &guid),
            S_OK);
  ASSERT_EQ(guid.vt, VT_BSTR);
  const std::string text = Utf8(Text(guid.bstrVal));
  // 36 characters is 32 hex digits and 4 hyphens, with no braces. Upper-case hex digits are not
  // allowed in this lower-case form.
  EXPECT_EQ(text.size(), 36u) << text;
  EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos) << text;
  VariantClear(&guid);

  // A property put by name, and its get.
  EXPECT_EQ(CallByName(u"CfgCodePageNumber", DISPATCH_PROPERTYPUT, {Int(VT_I4, 3)}, nullptr), S_OK);
  VARIANT page;
  VariantInit(&page);
  EXPECT_EQ(CallByName(u"CfgCodePageNumber", DISPATCH_PROPERTYGET, {}, &page), S_OK);
  EXPECT_EQ(page.vt, VT_I2);
  EXPECT_EQ(page.iVal, 3);

  // An entry that fails is an exception carrying its HRESULT; the engine has the number.
  EXCEPINFO error{};
  // A rejected put comes back as DISP_E_EXCEPTION, with the entry's HRESULT in scode.
  EXPECT_EQ(CallByName(u"CfgSignatureHashAlgorithmNumber", DISPATCH_PROPERTYPUT, {Int(VT_I2, 99)},
                       nullptr, &error),
            DISP_E_EXCEPTION);
  EXPECT_EQ(error.scode, E_FAIL);
  VARIANT number;
  VariantInit(&number);
  EXPECT_EQ(CallByName(u"LastErrorNumber", DISPATCH_PROPERTYGET, {}, &number), S_OK);
  EXPECT_EQ(number.vt, VT_I4);
  // The number the engine recorded for the refused put is read back by name.
  EXPECT_EQ(number.lVal, 42);

  // Arguments that do not fit are refused before the entry runs.
  EXPECT_EQ(CallByName(u"HexToDec", DISPATCH_METHOD, {}, nullptr), DISP_E_BADPARAMCOUNT);
  VARIANT array;
  VariantInit(&array);
  array.vt = VT_ARRAY | VT_UI1;
  // A one-byte array cannot be converted to the enumeration parameter.
  array.parray = SafeArrayCreateVector(VT_UI1, 0, 1);
  // Preset to 99 so the check below shows that Invoke wrote it. The value 0 is the rgvarg index of
  // the only argument.
  UINT arg_err = 99;
  EXPECT_EQ(CallByName(u"CreateGuid", DISPATCH_METHOD, {array}, nullptr, nullptr, &arg_err),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(arg_err, 0u);
  // VariantClear also destroys the safe array.
  VariantClear(&array);
}

TEST_F(VardecTypeLibrary, UnregisteredLateBindingFailsAndEarlyBindingWorks) {
  // Unregistering in a child process while this object is still alive.
  ASSERT_EQ(Regsvr("unregister"), 0);
  ITypeInfo* info = nullptr;
  // Once unregistered, the type info can no longer be handed out, and the out pointer is left
  // null.
  EXPECT_EQ(object_->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(info, nullptr);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"About")};
  DISPID id = 0;
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id),
            TYPE_E_LIBNOTREGISTERED);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // Invoking About's DISPID 136 directly, with no name lookup, fails the same way.
  EXPECT_EQ(object_->Invoke(136, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                            nullptr, nullptr),
            TYPE_E_LIBNOTREGISTERED);
  ITypeLib* library = nullptr;
  // The library cannot be loaded by its LIBID, version 5.2 and LCID 0x409 either.
  EXPECT_EQ(LoadRegTypeLib(LIBID_VARDECLib, 5, 2, 0x409, &library), TYPE_E_LIBNOTREGISTERED);

  IPalvex* palvex = nullptr;
  // The vtable interface does not need the registered library. QueryInterface and the About call
  // through it still succeed.
  ASSERT_EQ(object_->QueryInterface(IID_IPalvex, reinterpret_cast<void**>(&palvex)), S_OK);
  BSTR about = nullptr;
  EXPECT_EQ(palvex->About(&about), S_OK);
  // TakeText frees the returned BSTR after copying it.
  EXPECT_FALSE(TakeText(about).empty());
  palvex->Release();
}

}  // namespace
