// Activation through the registry: the test server registered by nodrim-regsvr, created by
// ProgID and by CLSID, called early and late bound, unloaded when unused; and the refusals.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "tests/com/test_server.h"
#include "tests/com/tool_runner.h"
#include "tests/support/read_file.h"
#include "tests/support/scoped_user_state.h"

namespace {

using platform::com::ComPtr;

// Whether the module file is mapped in this process, asked without loading it.
bool ModuleLoaded(const std::string& path) {
  // RTLD_NOLOAD makes dlopen return a handle only when the library is already mapped, and it
  // raises the reference count when it does. The dlclose below must follow a successful probe, or
  // the raised count would keep the module from being unmapped by CoFreeUnusedLibraries and later
  // probes would go on reporting it loaded.
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  ::dlclose(h);
  return true;
}

// The module's own DllCanUnloadNow, reached while it is loaded.
HRESULT ModuleCanUnloadNow(const std::string& path) {
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  // The same probe as ModuleLoaded. A module that is not mapped yields E_UNEXPECTED, so S_FALSE or
  // S_OK also tells the caller the module was loaded.
  if (h == nullptr) return E_UNEXPECTED;
  auto fn = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(h, "DllCanUnloadNow"));
  // A module without the export also yields E_UNEXPECTED rather than calling through a null
  // pointer.
  HRESULT hr = fn ? fn() : E_UNEXPECTED;
  ::dlclose(h);
  return hr;
}

// Copies each char into one char16_t with no UTF-8 decoding. The strings passed here are GUID text
// and file paths.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Writes HKCR "CLSID\{clsid}\InprocServer32" = path.
void RegisterServerPath(const CLSID& clsid, const std::string& path) {
  // For example `CLSID\{…}\InprocServer32` under HKCR, whose default value activation reads as the
  // server's file.
  std::u16string key = u"CLSID\\" + Wide(platform::GuidToString(clsid)) + u"\\InprocServer32";
  HKEY h = nullptr;
  // Creates the key, or opens it when it already exists, so re-registering a CLSID overwrites its
  // path.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  std::u16string value = Wide(path);
  // The null value name writes the key's default value. The size is in bytes and counts the
  // terminating null: a 10-unit path gives (10 + 1) * 2 = 22.
  ASSERT_EQ(RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

// Like RegisterServerPath, but for any HKCR subkey. The tests use it to overwrite a ProgID's CLSID
// or CurVer.
void SetDefault(const std::u16string& subkey, const std::u16string& value) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_WRITE, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * 2)),
            ERROR_SUCCESS);
  RegCloseKey(h);
}

// Each test runs inside an apartment on its thread, with the test server freshly registered
// through the external tool.
class ActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK, not S_FALSE, proves this thread had no apartment before the test.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    const testing_support::ProcessResult r =
        com_test::RunRegsvr({"register", com_test::TestServerPath()});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // The tool's output is matched exactly: the HRESULT DllRegisterServer returned, printed as
    // eight hex digits.
    ASSERT_EQ(r.out, "DllRegisterServer: 0x00000000\n");
  }
  void TearDown() override {
    // Runs before CoUninitialize so a module with no live objects or locks can be unloaded while
    // the apartment still exists.
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  testing_support::ScopedUserState state_;
  // canonical gives the absolute, resolved path, which the RTLD_NOLOAD probes and the not-absolute
  // cases below compare against.
  const std::string module_ = std::filesystem::canonical(com_test::TestServerPath()).string();
};

TEST_F(ActivationTest, ProgIdsResolveToTheClass) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kTestCalcProgId, &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_TestCalc);
  clsid = CLSID_NULL;
  ASSERT_EQ(CLSIDFromProgID(kTestCalcIndependentProgId, &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_TestCalc);

  LPOLESTR prog_id = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(CLSID_TestCalc, &prog_id), S_OK);
  EXPECT_EQ(std::u16string(prog_id), kTestCalcProgId);
  CoTaskMemFree(prog_id);

  // A failed lookup leaves clsid at the CLSID_NULL set just above, which the next line checks. A
  // name containing a backslash is refused, not followed as a registry path.
  EXPECT_EQ(CLSIDFromProgID(u"Nodrim.NoSuchClass", &clsid), CO_E_CLASSSTRING);
  EXPECT_TRUE(clsid == CLSID_NULL);
  EXPECT_EQ(CLSIDFromProgID(u"", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(u"CLSID\\x", &clsid), CO_E_CLASSSTRING);
}

TEST_F(ActivationTest, VersionIndependentProgIdFollowsCurVer) {
  // The independent ProgID's own CLSID is stale; CurVer names the current version, which wins.
  SetDefault(std::u16string(kTestCalcIndependentProgId) + u"\\CLSID",
             u"{00000000-1111-2222-3333-444444444444}");
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kTestCalcIndependentProgId, &clsid), S_OK);
  EXPECT_TRUE(clsid == CLSID_TestCalc);

  // A CurVer that leads nowhere falls back to the ProgID's own CLSID.
  SetDefault(std::u16string(kTestCalcIndependentProgId) + u"\\CurVer", u"Nodrim.Missing.9");
  ASSERT_EQ(CLSIDFromProgID(kTestCalcIndependentProgId, &clsid), S_OK);
  EXPECT_EQ(platform::GuidToString(clsid), "{00000000-1111-2222-3333-444444444444}");

  // A CurVer naming itself does not loop.
  SetDefault(std::u16string(kTestCalcIndependentProgId) + u"\\CurVer", kTestCalcIndependentProgId);
  // Only the result is checked: resolution ends with S_OK instead of following CurVer forever.
  EXPECT_EQ(CLSIDFromProgID(kTestCalcIndependentProgId, &clsid), S_OK);
}

TEST_F(ActivationTest, CreatedByProgIdAndByClsidAndCalled) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(kTestCalcIndependentProgId, &clsid), S_OK);
  ComPtr<ITestCalc> calc;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalc, calc.put_void()),
            S_OK);
  LONG sum = 0;
  ASSERT_EQ(calc->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);

  ComPtr<IUnknown> unk;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_ALL, IID_IUnknown, unk.put_void()),
            S_OK);
  ComPtr<ITestCalc> second;
  ASSERT_EQ(unk->QueryInterface(IID_ITestCalc, second.put_void()), S_OK);
  EXPECT_NE(second.get(), calc.get());  // every creation is a new object

  ComPtr<IUnknown> none;
  // The created object itself does not implement IClassFactory, and the out pointer is left null
  // on failure.
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                             none.put_void()),
            E_NOINTERFACE);
  EXPECT_EQ(none.get(), nullptr);
  // A non-null outer unknown asks for aggregation, which this class refuses.
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, unk.get(), CLSCTX_INPROC_SERVER, IID_IUnknown,
                             none.put_void()),
            CLASS_E_NOAGGREGATION);
  // Only an in-process server is registered, so a local-server-only context finds no class.
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, none.put_void()),
      REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
            E_POINTER);
}

TEST_F(ActivationTest, EarlyBindingByVtablePosition) {
  // Callers bind by entry position: IUnknown 0-2, IDispatch 3-6, then the interface's own
  // members. No destructor or other hidden entry may shift them.
  ComPtr<ITestCalc> calc;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalc,
                             calc.put_void()),
            S_OK);
  // The first pointer-sized word of the object is its vtable. Each entry is called with the object
  // as the explicit first argument, as a member call would pass it.
  void** vtable = *reinterpret_cast<void***>(calc.get());
  using GetTypeInfoCountFn = HRESULT (*)(void*, UINT*);
  using AddFn = HRESULT (*)(void*, LONG, LONG, LONG*);
  using PutLabelFn = HRESULT (*)(void*, BSTR);
  // Starts at 99 so a call that left count untouched would fail the check for 0.
  UINT count = 99;
  ASSERT_EQ(reinterpret_cast<GetTypeInfoCountFn>(vtable[3])(calc.get(), &count), S_OK);
  EXPECT_EQ(count, 0u);
  LONG sum = 0;
  ASSERT_EQ(reinterpret_cast<AddFn>(vtable[7])(calc.get(), 20, 22, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  platform::Bstr label(u"by slot");
  // Slot 9, two past Add at 7, is called as put_Label. The early-bound get_Label then confirms
  // which member the slot reached.
  ASSERT_EQ(reinterpret_cast<PutLabelFn>(vtable[9])(calc.get(), label.get()), S_OK);
  platform::Bstr got;
  ASSERT_EQ(calc->get_Label(got.out()), S_OK);
  EXPECT_EQ(got.view(), u"by slot");
}

TEST_F(ActivationTest, PropertyPutByNameReachesTheEarlyBoundGet) {
  ComPtr<ITestCalc> calc;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalc,
                             calc.put_void()),
            S_OK);
  ComPtr<IDispatch> disp;
  ASSERT_EQ(calc->QueryInterface(IID_IDispatch, disp.put_void()), S_OK);
  // Upper-case spelling: the lookup is expected to succeed regardless of case, returning dispatch
  // id 2.
  std::u16string name = u"LABEL";
  LPOLESTR names[] = {name.data()};
  DISPID id = DISPID_UNKNOWN;
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, 2);

  platform::Bstr text =
      platform::Bstr::from_utf8("P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEluou\xC4\x8Dk\xC3\xBD");
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_BSTR;
  arg.bstrVal = text.get();  // borrowed: the caller keeps ownership
  // A property put must name its single argument DISPID_PROPERTYPUT. The initialiser is
  // {arguments, named ids, 1 argument, 1 named}.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  ASSERT_EQ(disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                         nullptr, nullptr),
            S_OK);
  platform::Bstr got;
  ASSERT_EQ(calc->get_Label(got.out()), S_OK);
  EXPECT_EQ(got.view(), text.view());
  EXPECT_EQ(got.to_utf8(), "P\xC5\x99\xC3\xADli\xC5\xA1 \xC5\xBEluou\xC4\x8Dk\xC3\xBD");

  // And the method by name, with the result as automation returns it.
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[0].lVal = 5;
  args[1].vt = VT_I4;
  args[1].lVal = 7;
  // IDispatch passes arguments in reverse, args[0] being the last. 5 + 7 = 12 either way, so this
  // call checks the count and types, not the order.
  DISPPARAMS call{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(disp->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &call, &result, nullptr,
                         nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 12);
}

TEST_F(ActivationTest, UnloadedOnlyWhenUnused) {
  ComPtr<ITestCalc> calc;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalc,
                             calc.put_void()),
            S_OK);
  ASSERT_TRUE(ModuleLoaded(module_));
  // S_FALSE: the live object keeps the module from agreeing to unload.
  EXPECT_EQ(ModuleCanUnloadNow(module_), S_FALSE);
  CoFreeUnusedLibraries();
  ASSERT_TRUE(ModuleLoaded(module_));  // an object lives

  // A class-factory lock keeps it too.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(CLSID_TestCalc, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.put_void()),
            S_OK);
  // The lock counts apart from objects, so releasing both the factory and the object below still
  // leaves S_FALSE.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory.reset();
  calc.reset();
  EXPECT_EQ(ModuleCanUnloadNow(module_), S_FALSE);
  CoFreeUnusedLibraries();
  ASSERT_TRUE(ModuleLoaded(module_));

  // The lock belongs to the module, not to a factory instance, so a newly fetched class object can
  // release it.
  ASSERT_EQ(CoGetClassObject(CLSID_TestCalc, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             factory.put_void()),
            S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.reset();
  EXPECT_EQ(ModuleCanUnloadNow(module_), S_OK);
  CoFreeUnusedLibraries();
  // With no object and no lock, the module is gone from the process, not merely willing to go.
  EXPECT_FALSE(ModuleLoaded(module_));

  // It loads again on the next creation.
  ASSERT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalc,
                             calc.put_void()),
            S_OK);
  LONG sum = 0;
  EXPECT_EQ(calc->Add(1, 1, &sum), S_OK);
  EXPECT_EQ(sum, 2);
}

TEST_F(ActivationTest, ClassObjectRefusals) {
  GUID unregistered{};
  // A freshly made GUID has no registry entry.
  ASSERT_EQ(CoCreateGuid(&unregistered), S_OK);
  ComPtr<IUnknown> unk;
  EXPECT_EQ(
      CoCreateInstance(unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.put_void()),
      REGDB_E_CLASSNOTREG);

  // A registered path that is not absolute is refused before anything is loaded, even when it
  // would reach the real module from the current folder.
  std::filesystem::path cwd = std::filesystem::current_path();
  std::string relative = std::filesystem::relative(module_, cwd).string();
  ASSERT_FALSE(relative.empty());
  // Guarantees the path really is relative. Otherwise the first cases would not test refusal of
  // relative paths.
  ASSERT_NE(relative.front(), '/');
  // Named like a module but holds text, so loading it must fail inside the loader.
  std::filesystem::path text_file = state_.root() / "not-a-module.so";
  ASSERT_TRUE(testing_support::WriteFileBytes(text_file, "plain text\n"));

  struct Case {
    const char* comment;
    std::string path;
    HRESULT hr;
  };
  const Case cases[] = {
      {"relative to the current folder", relative, CO_E_DLLNOTFOUND},
      {"dot-relative", "./" + relative, CO_E_DLLNOTFOUND},
      {"bare file name", std::filesystem::path(module_).filename().string(), CO_E_DLLNOTFOUND},
      {"empty", "", CO_E_DLLNOTFOUND},
      {"absolute but missing", (state_.root() / "missing.so").string(), CO_E_DLLNOTFOUND},
      {"a file that is not a module", text_file.string(), CO_E_ERRORINDLL},
      {"a library without DllGetClassObject", com_test::PlatformLibraryPath(), CO_E_ERRORINDLL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    GUID clsid{};
    // A new CLSID per case keeps one case's registration from answering for another.
    ASSERT_EQ(CoCreateGuid(&clsid), S_OK);
    RegisterServerPath(clsid, c.path);
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.put_void()),
              c.hr);
    EXPECT_EQ(unk.get(), nullptr);
    // None of the path forms reached the real module, even those that would resolve to it from the
    // current folder.
    EXPECT_FALSE(ModuleLoaded(module_));
  }

  // The module itself refuses classes it does not serve.
  RegisterServerPath(unregistered, module_);
  EXPECT_EQ(
      CoCreateInstance(unregistered, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.put_void()),
      CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ActivationTest, NeedsAnApartment) {
  std::thread([] {
    ComPtr<IUnknown> unk;
    // The new thread has no apartment, so creation fails until CoInitializeEx below.
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               unk.put_void()),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               unk.put_void()),
              S_OK);
    // Released before CoUninitialize, while the apartment the object was made in still exists.
    unk.reset();
    CoUninitialize();
  }).join();
}

TEST_F(ActivationTest, RunningObjectIsFoundByClass) {
  ComPtr<IUnknown> none;
  // Nothing is registered in the running object table yet.
  EXPECT_EQ(GetActiveObject(CLSID_TestCalc, nullptr, none.put()), MK_E_UNAVAILABLE);

  ComPtr<ITestCalc> calc;
  ASSERT_EQ(CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCalc,
                             calc.put_void()),
            S_OK);
  DWORD cookie = 0;
  // ACTIVEOBJECT_STRONG makes the table hold its own reference to the object.
  ASSERT_EQ(RegisterActiveObject(calc.get(), CLSID_TestCalc, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  ComPtr<IUnknown> running;
  ASSERT_EQ(GetActiveObject(CLSID_TestCalc, nullptr, running.put()), S_OK);
  ComPtr<ITestCalc> same;
  ASSERT_EQ(running->QueryInterface(IID_ITestCalc, same.put_void()), S_OK);
  // GetActiveObject hands back the very object registered, not a new instance.
  EXPECT_EQ(same.get(), calc.get());

  // The table's reference keeps the object, and with it the module, alive.
  same.reset();
  running.reset();
  calc.reset();
  EXPECT_EQ(ModuleCanUnloadNow(module_), S_FALSE);
  ASSERT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  // Revoking drops the table's reference, the last one, so the module may unload.
  EXPECT_EQ(ModuleCanUnloadNow(module_), S_OK);
  EXPECT_EQ(GetActiveObject(CLSID_TestCalc, nullptr, running.put()), MK_E_UNAVAILABLE);
}

TEST_F(ActivationTest, UnregisteredAfterTheTool) {
  // Reverses SetUp's registration through the same tool.
  const testing_support::ProcessResult r =
      com_test::RunRegsvr({"unregister", com_test::TestServerPath()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "DllUnregisterServer: 0x00000000\n");
  CLSID clsid{};
  // Both ProgIDs are gone from the registry after unregistering.
  EXPECT_EQ(CLSIDFromProgID(kTestCalcProgId, &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(kTestCalcIndependentProgId, &clsid), CO_E_CLASSSTRING);
  ComPtr<IUnknown> unk;
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestCalc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, unk.put_void()),
      REGDB_E_CLASSNOTREG);
  LPOLESTR prog_id = nullptr;
  // The CLSID key itself is removed too, not only the ProgID entries.
  EXPECT_EQ(ProgIDFromCLSID(CLSID_TestCalc, &prog_id), REGDB_E_CLASSNOTREG);
}

}  // namespace
