// The test in-process server: one class with a dual interface, its class factory, the module
// lock count, and self-registration under HKEY_CLASSES_ROOT.
#include "tests/com/test_server.h"

#include <dlfcn.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/module.h"
#include "platform/com/runtime.h"
#include "platform/registry/registry.h"
#include "platform/text/code_page.h"

namespace {

// One count shared by the module: every TestCalc builds its lock_ from it, the class factory is
// given it, and DllCanUnloadNow reads it.
platform::com::ModuleLockCount g_module;

class TestCalc final : public ITestCalc {
 public:
  TestCalc() : lock_(g_module) {}

  // All three IIDs get the same pointer, as ITestCalc derives from IDispatch and IUnknown; each
  // success adds a reference, and a failure nulls *ppv.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ITestCalc) {
      *ppv = static_cast<ITestCalc*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // refs_ starts at 1, so the creator owns the first reference; it is atomic so references may be
  // dropped on any thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is taken before the delete, so nothing reads a member of a destroyed object.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // No type information is offered (count 0, GetTypeInfo fails); names are resolved by kDispatch
  // instead.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo == nullptr) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) override {
    if (ppTInfo != nullptr) *ppTInfo = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO*, UINT* arg_err) override;

  HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) override {
    if (sum == nullptr) return E_POINTER;
    *sum = a + b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Label(BSTR* value) override {
    // The caller gets its own copy of the label and frees it; InvokeLabel either hands it on in
    // the result or frees it.
    if (value == nullptr) return E_POINTER;
    *value = label_.copy().release();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Label(BSTR value) override {
    // A null BSTR counts as empty: SysStringLen gives 0 for null and the view points at u"".
    // Taking the length from SysStringLen keeps embedded zeros.
    label_ = platform::Bstr(std::u16string_view(value ? value : u"", SysStringLen(value)));
    return S_OK;
  }

 private:
  // Private, so an object ends only through Release reaching zero.
  ~TestCalc() = default;

  platform::com::ModuleLock lock_;
  std::atomic<ULONG> refs_{1};
  platform::Bstr label_;
};

// Either argument failing to arrive as VT_I4 returns that HRESULT without calling Add; the result
// is written only if the caller asked for one.
HRESULT InvokeAdd(void* object, WORD, const platform::com::DispatchArgs& args, VARIANT* result) {
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  HRESULT hr = args.Get(0, VT_I4, &a);
  if (SUCCEEDED(hr)) hr = args.Get(1, VT_I4, &b);
  if (FAILED(hr)) return hr;
  LONG sum = 0;
  hr = static_cast<TestCalc*>(object)->Add(a.lVal, b.lVal, &sum);
  if (SUCCEEDED(hr) && result != nullptr) {
    result->vt = VT_I4;
    result->lVal = sum;
  }
  return hr;
}

HRESULT InvokeLabel(void* object, WORD kind, const platform::com::DispatchArgs& args,
                    VARIANT* result) {
  auto* self = static_cast<TestCalc*>(object);
  // A put sets the label from the first argument; any other flag is treated as a get.
  if (kind == DISPATCH_PROPERTYPUT) {
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = args.Get(0, VT_BSTR, &v);
    if (FAILED(hr)) return hr;
    hr = self->put_Label(v.bstrVal);
    // put_Label makes its own Bstr, so the argument's string is freed here.
    VariantClear(&v);
    return hr;
  }
  BSTR value = nullptr;
  HRESULT hr = self->get_Label(&value);
  if (SUCCEEDED(hr) && result != nullptr) {
    result->vt = VT_BSTR;
    result->bstrVal = value;
  } else {
    // On failure, or when no result is wanted, the fetched string is freed instead of leaked; a
    // null one is ignored.
    SysFreeString(value);
  }
  return hr;
}

// Each entry binds a name and DISPID to a handler that gets the object as void*; Label allows both
// get and put and InvokeLabel tells them apart by the flag.
constexpr platform::com::DispatchMember kMembers[] = {
    {"Add", 1, DISPATCH_METHOD, 2, &InvokeAdd},
    {"Label", 2, DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, 0, &InvokeLabel},
};
// Built once from kMembers and shared by every object; GetIDsOfNames and Invoke forward to it,
// dropping the locale and exception details.
const platform::com::DispatchTable kDispatch(kMembers);

HRESULT TestCalc::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return kDispatch.GetIDsOfNames(riid, names, count, ids);
}

HRESULT TestCalc::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO*, UINT* arg_err) {
  return kDispatch.Invoke(this, id, riid, flags, params, result, arg_err);
}

// Registry writing for self-registration; any failure is SELFREG_E_CLASS.
class Writer {
 public:
  // A null value name writes the key's default value.
  bool SetDefault(const std::u16string& subkey, const std::u16string& value) {
    return SetNamed(subkey, nullptr, value);
  }
  bool SetNamed(const std::u16string& subkey, const char16_t* name, const std::u16string& value) {
    HKEY key = nullptr;
    // Opens the key, or creates it if absent, under HKEY_CLASSES_ROOT.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    // The byte count includes the terminator: "Apartment" is 9 units, so 20 bytes.
    LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>((value.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
  }
};

// The key under CLSID that both registration and unregistration use.
std::u16string ClsidKey() {
  std::string text = platform::GuidToString(CLSID_TestCalc, true);
  return u"CLSID\\" + std::u16string(text.begin(), text.end());
}

// The absolute path of this module file.
bool OwnPath(std::u16string* out) {
  Dl_info info{};
  // dladdr on a function of this module finds the file it was loaded from, so the path is this
  // library's, not the tool's.
  if (::dladdr(reinterpret_cast<void*>(&ClsidKey), &info) == 0 || info.dli_fname == nullptr) {
    return false;
  }
  char resolved[PATH_MAX];
  // realpath makes it absolute and resolves links, so a module loaded by a relative path is still
  // registered by its full path.
  if (::realpath(info.dli_fname, resolved) == nullptr) return false;
  *out = platform::text::Utf8ToUtf16(resolved);
  return true;
}

bool DeleteTree(const std::u16string& subkey) {
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, subkey.c_str());
  // A missing tree counts as success, so a first registration or a repeated unregister does not
  // fail.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace

// *ppv is nulled first so that every failure returns a null pointer; only CLSID_TestCalc is
// served.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (rclsid != CLSID_TestCalc) return CLASS_E_CLASSNOTAVAILABLE;
  return platform::com::ClassFactory<TestCalc>::Create(g_module, riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() { return g_module.CanUnloadNow(); }

extern "C" HRESULT DllRegisterServer() {
  // Checked before any registry call, so a forced failure writes nothing.
  if (std::getenv(kTestServerFailRegisterEnv) != nullptr) return SELFREG_E_CLASS;
  std::u16string path;
  if (!OwnPath(&path)) return SELFREG_E_CLASS;
  const std::u16string clsid = ClsidKey();
  std::string clsid_text = platform::GuidToString(CLSID_TestCalc, true);
  const std::u16string clsid_value(clsid_text.begin(), clsid_text.end());
  const std::u16string description = u"Nodrim Test Calc";
  Writer w;
  // Deleting the old tree first means a repeated registration gives the same tree. The chain stops
  // at the first failing write; keys written before it remain. Each ProgID points back to the
  // class, and the version-independent one names the versioned ProgID as CurVer.
  bool ok = DeleteTree(clsid) &&  // written anew each time
            w.SetDefault(clsid, description) && w.SetDefault(clsid + u"\\InprocServer32", path) &&
            w.SetNamed(clsid + u"\\InprocServer32", u"ThreadingModel", u"Apartment") &&
            w.SetDefault(clsid + u"\\ProgID", kTestCalcProgId) &&
            w.SetDefault(clsid + u"\\VersionIndependentProgID", kTestCalcIndependentProgId) &&
            w.SetDefault(kTestCalcProgId, description) &&
            w.SetDefault(std::u16string(kTestCalcProgId) + u"\\CLSID", clsid_value) &&
            w.SetDefault(kTestCalcIndependentProgId, description) &&
            w.SetDefault(std::u16string(kTestCalcIndependentProgId) + u"\\CLSID", clsid_value) &&
            w.SetDefault(std::u16string(kTestCalcIndependentProgId) + u"\\CurVer", kTestCalcProgId);
  return ok ? S_OK : SELFREG_E_CLASS;
}

extern "C" HRESULT DllUnregisterServer() {
  // Removes the class key and both ProgID trees; any that is already missing counts as removed, so
  // unregistering twice gives S_OK.
  bool ok = DeleteTree(ClsidKey()) && DeleteTree(kTestCalcProgId) &&
            DeleteTree(kTestCalcIndependentProgId);
  return ok ? S_OK : SELFREG_E_CLASS;
}
