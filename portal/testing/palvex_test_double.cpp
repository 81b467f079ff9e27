// A stand-in for the crypto module in the portal's tests: an in-process server of the crypto
// module's class whose object has a vtable of the size of one interface layout (built with
// PALVEX_DOUBLE_LAYOUT 50 or 42), answering only the members the probe calls. Its registration
// names a type library of that layout's version. Built as a plain C-style vtable, so it does
// not share the portal's view of the layouts.
//
// Knobs (environment, read on each call): PALVEX_DOUBLE_ABOUT_FAILS=1 makes About fail;
// PALVEX_DOUBLE_SIGN_ERROR=n makes SignDetached fail with message number n, and
// PALVEX_DOUBLE_SHA256_ERROR=n only while the signature hash number is 6 (SHA-256).
// palvex_double_last_code_page() tells the last CfgCodePageNumber put (-1 before any);
// palvex_double_sign_log() the hash numbers of every SignDetached call ("sig/cert;" each);
// palvex_double_last_message() the bytes of the last message signed, in the code page set.
// A signature is "  SIG<hash>-<bytes>\r\n" (padded, so the caller's trimming shows).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/sys/module_path.h"
#include "platform/text/code_page.h"

#ifndef PALVEX_DOUBLE_LAYOUT
#error "PALVEX_DOUBLE_LAYOUT must be 50 or 42"
#endif

#define DOUBLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr CLSID kClsid = {
    0x4ADC518E, 0xB607, 0x11D4, {0xB3, 0x95, 0x00, 0x01, 0x02, 0x0F, 0x45, 0x19}};
constexpr IID kIid = {0x4ADC518D, 0xB607, 0x11D4, {0xB3, 0x95, 0x00, 0x01, 0x02, 0x0F, 0x45, 0x19}};
constexpr const char* kClsidText = "{4ADC518E-B607-11D4-B395-0001020F4519}";
constexpr const char* kLibidText = "{4ADC5181-B607-11D4-B395-0001020F4519}";

#if PALVEX_DOUBLE_LAYOUT == 50
// Seven IUnknown and IDispatch entries and 316 members.
constexpr int kEntries = 7 + 316;
constexpr int kAboutEntry = 568 / 4;
constexpr int kCodePageEntry = 1240 / 4;
constexpr int kSignDetachedEntry = 60 / 4;
constexpr int kLastErrorNumberEntry = 588 / 4;
constexpr int kLastErrorStrEntry = 592 / 4;
constexpr int kSignatureHashEntry = 1036 / 4;
constexpr int kCertificateHashEntry = 1052 / 4;
constexpr const char* kTypeLibVersion = "5.2";
#else
// The older, shorter interface.
constexpr int kEntries = 290;
constexpr int kAboutEntry = 548 / 4;
constexpr int kCodePageEntry = 1144 / 4;
constexpr int kSignDetachedEntry = 60 / 4;
constexpr int kLastErrorNumberEntry = 568 / 4;
constexpr int kLastErrorStrEntry = 572 / 4;
constexpr int kSignatureHashEntry = 960 / 4;
constexpr int kCertificateHashEntry = 976 / 4;
constexpr const char* kTypeLibVersion = "4.2";
#endif

std::atomic<int> g_last_code_page{-1};
std::atomic<int> g_objects{0};

struct Object {
  void* const* vtable;
  std::atomic<ULONG> refs;
};

HRESULT QueryInterfaceEntry(Object* self, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == kIid) {
    *ppv = self;
    self->refs.fetch_add(1);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}
ULONG AddRefEntry(Object* self) { return self->refs.fetch_add(1) + 1; }
ULONG ReleaseEntry(Object* self) {
  ULONG left = self->refs.fetch_sub(1) - 1;
  if (left == 0) {
    delete self;
    g_objects.fetch_sub(1);
  }
  return left;
}
HRESULT NotImplementedEntry(Object*) { return E_NOTIMPL; }
HRESULT AboutEntry(Object*, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  const char* fails = std::getenv("PALVEX_DOUBLE_ABOUT_FAILS");
  if (fails != nullptr && std::strcmp(fails, "1") == 0) return E_FAIL;
  *text = SysAllocString(u"Palvex test double");
  return S_OK;
}
HRESULT PutCodePageEntry(Object*, SHORT value) {
  g_last_code_page = value;
  return S_OK;
}

// What the signing members share; the module's state is per process, as the real one's.
std::mutex g_sign_mutex;
int g_signature_hash = 0;
int g_certificate_hash = 0;
LONG g_last_error = 0;
std::string g_sign_log;
std::string g_last_message;

int EnvNumber(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::atoi(value) : 0;
}

HRESULT PutSignatureHashEntry(Object*, SHORT value) {
  std::lock_guard<std::mutex> lock(g_sign_mutex);
  g_signature_hash = value;
  return S_OK;
}
HRESULT PutCertificateHashEntry(Object*, SHORT value) {
  std::lock_guard<std::mutex> lock(g_sign_mutex);
  g_certificate_hash = value;
  return S_OK;
}
HRESULT SignDetachedEntry(Object*, BSTR message, LONG, BSTR* signature) {
  if (signature == nullptr) return E_POINTER;
  *signature = nullptr;
  std::lock_guard<std::mutex> lock(g_sign_mutex);
  g_sign_log += std::to_string(g_signature_hash) + "/" + std::to_string(g_certificate_hash) + ";";
  const int code_page = g_last_code_page == 8 ? 852 : g_last_code_page == 7 ? 28592 : 1250;
  g_last_message = platform::text::FromUtf16(
      std::u16string_view(message != nullptr ? message : u"", SysStringLen(message)), code_page);
  LONG error = EnvNumber("PALVEX_DOUBLE_SIGN_ERROR");
  if (error == 0 && g_signature_hash == 6) error = EnvNumber("PALVEX_DOUBLE_SHA256_ERROR");
  g_last_error = error;
  if (error != 0) return E_FAIL;
  const std::string text = "  SIG" + std::to_string(g_signature_hash) + "-" +
                           std::to_string(g_last_message.size()) + "\r\n";
  *signature = SysAllocString(std::u16string(text.begin(), text.end()).c_str());
  return S_OK;
}
HRESULT LastErrorNumberEntry(Object*, LONG* value) {
  if (value == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(g_sign_mutex);
  *value = g_last_error;
  return S_OK;
}
HRESULT LastErrorStrEntry(Object*, BSTR* text) {
  if (text == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(g_sign_mutex);
  *text = SysAllocString(g_last_error == 0 ? u"Operace proběhla úspěšně." : u"Chyba podpisu.");
  return S_OK;
}

struct VTable {
  void* entries[kEntries];
  VTable() {
    for (void*& entry : entries) entry = reinterpret_cast<void*>(&NotImplementedEntry);
    entries[0] = reinterpret_cast<void*>(&QueryInterfaceEntry);
    entries[1] = reinterpret_cast<void*>(&AddRefEntry);
    entries[2] = reinterpret_cast<void*>(&ReleaseEntry);
    entries[kAboutEntry] = reinterpret_cast<void*>(&AboutEntry);
    entries[kCodePageEntry] = reinterpret_cast<void*>(&PutCodePageEntry);
    entries[kSignDetachedEntry] = reinterpret_cast<void*>(&SignDetachedEntry);
    entries[kLastErrorNumberEntry] = reinterpret_cast<void*>(&LastErrorNumberEntry);
    entries[kLastErrorStrEntry] = reinterpret_cast<void*>(&LastErrorStrEntry);
    entries[kSignatureHashEntry] = reinterpret_cast<void*>(&PutSignatureHashEntry);
    entries[kCertificateHashEntry] = reinterpret_cast<void*>(&PutCertificateHashEntry);
  }
};
const VTable g_vtable;

struct Factory final : IClassFactory {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new Object{g_vtable.entries, {1}};
    g_objects.fetch_add(1);
    HRESULT hr = QueryInterfaceEntry(object, riid, ppv);
    ReleaseEntry(object);
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};
Factory g_factory;

bool SetDefault(const std::string& key, const std::string& value, const char* name = "") {
  platform::RegKey handle;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, handle.put(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExA(handle.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace

DOUBLE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!(rclsid == kClsid)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

DOUBLE_EXPORT HRESULT DllCanUnloadNow() { return S_FALSE; }

DOUBLE_EXPORT HRESULT DllRegisterServer() {
  const std::string path =
      platform::ModulePath(reinterpret_cast<const void*>(&DllRegisterServer)).string();
  const std::string clsid = std::string("CLSID\\") + kClsidText;
  bool ok = SetDefault(clsid, "Palvex Class") && SetDefault(clsid + "\\InprocServer32", path) &&
            SetDefault(clsid + "\\InprocServer32", "Apartment", "ThreadingModel") &&
            SetDefault(clsid + "\\TypeLib", kLibidText) &&
            SetDefault(std::string("TypeLib\\") + kLibidText + "\\" + kTypeLibVersion, "VARDECLib");
  return ok ? S_OK : SELFREG_E_CLASS;
}

DOUBLE_EXPORT HRESULT DllUnregisterServer() {
  RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kClsidText).c_str());
  RegDeleteTreeA(HKEY_CLASSES_ROOT, (std::string("TypeLib\\") + kLibidText).c_str());
  return S_OK;
}

DOUBLE_EXPORT int palvex_double_last_code_page() { return g_last_code_page; }
DOUBLE_EXPORT int palvex_double_live_objects() { return g_objects; }

// The sign log (NUL-terminated) and the last message's bytes, copied into the caller's buffer
// as far as it holds them; each returns the full length.
DOUBLE_EXPORT int palvex_double_sign_log(char* out, int size) {
  std::lock_guard<std::mutex> lock(g_sign_mutex);
  if (out != nullptr && size > 0) {
    std::snprintf(out, static_cast<std::size_t>(size), "%s", g_sign_log.c_str());
  }
  return static_cast<int>(g_sign_log.size());
}
DOUBLE_EXPORT int palvex_double_last_message(char* out, int size) {
  std::lock_guard<std::mutex> lock(g_sign_mutex);
  if (out != nullptr && size > 0) {
    const std::size_t n = std::min(g_last_message.size(), static_cast<std::size_t>(size));
    std::memcpy(out, g_last_message.data(), n);
  }
  return static_cast<int>(g_last_message.size());
}
DOUBLE_EXPORT void palvex_double_reset_signing() {
  std::lock_guard<std::mutex> lock(g_sign_mutex);
  g_sign_log.clear();
  g_last_message.clear();
  g_last_error = 0;
}
