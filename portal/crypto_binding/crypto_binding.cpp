// The binding to the crypto module: layout table, registered-version check, the connecting
// wrapper and the probe.
#include "portal/crypto_binding/crypto_binding.h"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/runtime.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"

namespace tarvelo {

// Byte offsets of the members the portal calls, per layout.
const std::array<PalvexLayout, 2> kPalvexLayouts = {{
    // version, type library, SignDetached, VerifyDetached, ...CertSN, ...CertIssuerStrX500,
    // About, LastErrorNumber, LastErrorStr, CfgSignatureHash..., CfgSigningCertificateHash...,
    // CfgCodePageNumber
    {50, 5, 0, 60, 248, 352, 368, 568, 588, 592, 1036, 1052, 1240},
    {42, 4, 2, 60, 232, 336, 352, 548, 568, 572, 960, 976, 1144},
}};

// Walks the two entries in table order and returns a pointer into the static table, valid for the
// whole run; any other version, such as the probe's 0, gives null.
const PalvexLayout* FindPalvexLayout(int version) {
  for (const PalvexLayout& layout : kPalvexLayouts) {
    if (layout.version == version) return &layout;
  }
  return nullptr;
}

namespace {

// ReadDefaultValue: the default (unnamed) REG_SZ value of HKCR `path`, or empty.
std::string ReadDefaultValue(const std::string& path) {
  platform::RegKey key;
  // A missing key or a failure to open it gives the same empty result as an empty value, so
  // callers test only for empty.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    return {};
  }
  // A value that does not fit in 256 bytes makes the query fail, and then the result is empty.
  char buffer[256];
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  if (RegQueryValueExA(key.get(), "", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ || size == 0) {
    return {};
  }
  // `size` counts the terminating null, so a braced GUID of 38 characters arrives as 39 bytes and
  // is returned as 38.
  return std::string(buffer, size - 1);
}

// ParseVersion: "major.minor" in hexadecimal digits, as type-library versions are written.
bool ParseVersion(std::string_view text, unsigned* major, unsigned* minor) {
  std::size_t dot = text.find('.');
  // Rejects text with no dot, a dot first (".5") or a dot last ("5."); anything after the first
  // dot goes to the minor part.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size()) return false;
  auto parse = [](std::string_view part, unsigned* out) {
    // Base 16 with no prefix, so "4.a" gives minor 10 and "4.10" gives minor 16; the end check
    // rejects trailing characters such as "5.0x".
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), *out, 16);
    return ec == std::errc() && end == part.data() + part.size();
  };
  return parse(text.substr(0, dot), major) && parse(text.substr(dot + 1), minor);
}

// The module's object is reached only by vtable position, its IUnknown entries included.
constexpr int kQueryInterfaceOffset = 0;
// Release is the third IUnknown entry: entry index 8 / 4 = 2.
constexpr int kReleaseOffset = 8;

// Entry: the function at byte offset `offset` (4 bytes per entry) of the vtable of `object`.
template <typename Fn>
Fn* Entry(IUnknown* object, int offset) {
  // The first word of a COM object is its vtable pointer; `offset / 4` then picks the entry, e.g.
  // 248 selects entry 62.
  void* const* vtable = *reinterpret_cast<void* const* const*>(object);
  return reinterpret_cast<Fn*>(vtable[offset / 4]);
}

}  // namespace

bool LayoutRegistered(const PalvexLayout& layout) {
  const std::string clsid = platform::GuidToString(CLSID_Palvex);
  // The class's TypeLib default value holds the LIBID; the version keys are then looked up under
  // that LIBID.
  const std::string libid = ReadDefaultValue("CLSID\\" + clsid + "\\TypeLib");
  if (libid.empty() || !platform::ParseGuid(libid)) return false;
  platform::RegKey key;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, ("TypeLib\\" + libid).c_str(), 0, KEY_READ, key.put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  // Each subkey of the LIBID is a version such as "4.3"; the first one that matches ends the
  // search.
  for (DWORD index = 0;; ++index) {
    char name[64];
    DWORD length = sizeof(name);
    if (RegEnumKeyExA(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      // Enumeration ends with an error code, so running out of subkeys, or any other enumeration
      // failure, means no matching version.
      return false;
    }
    unsigned major = 0;
    unsigned minor = 0;
    if (ParseVersion(std::string_view(name, length), &major, &minor) &&
        major == layout.typelib_major && minor >= layout.typelib_min_minor) {
      return true;
    }
  }
}

PalvexObject::~PalvexObject() {
  // Releases through the vtable like every other call; `object_` is non-null only after a
  // successful Connect.
  if (object_ != nullptr) Entry<ULONG(IUnknown*)>(object_, kReleaseOffset)(object_);
  // Balances only a CoInitialize that succeeded (S_OK, or S_FALSE when the thread had already
  // entered COM); a failed one is not undone.
  if (com_entered_) CoUninitialize();
}

HRESULT PalvexObject::Connect() {
  // Every path below sets `connect_result_`, so the work runs once per wrapper and later calls
  // return the stored result.
  if (connect_result_ != S_FALSE) return connect_result_;
  // The calling thread may not have entered COM yet; an apartment of the other kind is fine.
  HRESULT init = CoInitialize(nullptr);
  // An apartment of the other kind makes CoInitialize fail; COM is still usable, but the
  // destructor then leaves it alone.
  com_entered_ = SUCCEEDED(init);
  if (!LayoutRegistered(layout_)) {
    connect_result_ = REGDB_E_CLASSNOTREG;
    return connect_result_;
  }
  IUnknown* running = nullptr;
  // A running instance of the class is preferred, so calls reach the object that other clients
  // already use.
  HRESULT hr = GetActiveObject(CLSID_Palvex, nullptr, &running);
  if (SUCCEEDED(hr) && running != nullptr) {
    // The QueryInterface adds its own reference to `object_`, so the reference from
    // GetActiveObject is released just after.
    hr = Entry<HRESULT(IUnknown*, REFIID, void**)>(running, kQueryInterfaceOffset)(
        running, IID_IPalvex, reinterpret_cast<void**>(&object_));
    Entry<ULONG(IUnknown*)>(running, kReleaseOffset)(running);
  } else {
    // Only an in-process server is accepted when no instance is running.
    hr = CoCreateInstance(CLSID_Palvex, nullptr, CLSCTX_INPROC_SERVER, IID_IPalvex,
                          reinterpret_cast<void**>(&object_));
  }
  // A success that yields no pointer still counts as a failure (E_FAIL), and `object_` is cleared
  // so the destructor releases nothing.
  if (FAILED(hr) || object_ == nullptr) {
    object_ = nullptr;
    connect_result_ = FAILED(hr) ? hr : E_FAIL;
  } else {
    connect_result_ = S_OK;
  }
  return connect_result_;
}

HRESULT PalvexObject::About(std::u16string* text) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  platform::Bstr value;
  hr = Entry<HRESULT(IUnknown*, BSTR*)>(object_, layout_.about)(object_, value.out());
  // `text` may be null; the probe calls About only for its HRESULT.
  if (SUCCEEDED(hr) && text != nullptr) *text = std::u16string(value.view());
  return hr;
}

HRESULT PalvexObject::SignDetached(BSTR message, LONG addCerts, std::u16string* signature) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  platform::Bstr value;
  hr = Entry<HRESULT(IUnknown*, BSTR, LONG, BSTR*)>(object_, layout_.sign_detached)(
      object_, message, addCerts, value.out());
  if (SUCCEEDED(hr) && signature != nullptr) *signature = std::u16string(value.view());
  return hr;
}

HRESULT PalvexObject::VerifyDetached(BSTR signature, BSTR message, INT* ret) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  // `*ret` is written by the module itself; the wrapper passes the pointer through unchanged.
  return Entry<HRESULT(IUnknown*, BSTR, BSTR, INT*)>(object_, layout_.verify_detached)(
      object_, signature, message, ret);
}

namespace {

// SignerQuery: one of the members that read a signature's certificate (message, index, out text).
HRESULT SignerQuery(IUnknown* object, int offset, BSTR signedMessage, INT index,
                    std::u16string* text) {
  // Shared by the two certificate readers, which differ only in the vtable offset they pass.
  platform::Bstr value;
  const HRESULT hr = Entry<HRESULT(IUnknown*, BSTR, INT, BSTR*)>(object, offset)(
      object, signedMessage, index, value.out());
  if (SUCCEEDED(hr) && text != nullptr) *text = std::u16string(value.view());
  return hr;
}

}  // namespace

HRESULT PalvexObject::GetSignedMessageSenderSignatureCertSN(BSTR signedMessage, INT index,
                                                            std::u16string* serial) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  return SignerQuery(object_, layout_.get_signed_message_sender_signature_cert_sn, signedMessage,
                     index, serial);
}

HRESULT PalvexObject::GetSignedMessageSenderSignatureCertIssuerStrX500(BSTR signedMessage,
                                                                       INT index,
                                                                       std::u16string* issuer) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  return SignerQuery(object_, layout_.get_signed_message_sender_signature_cert_issuer_str_x500,
                     signedMessage, index, issuer);
}

HRESULT PalvexObject::PutCertStorePemByName(std::u16string_view pem) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  IDispatch* dispatch = nullptr;
  // CertStorePem has no offset in the layouts, so it is reached late-bound; the IDispatch
  // reference taken here is released on every path after this check.
  hr = Entry<HRESULT(IUnknown*, REFIID, void**)>(object_, kQueryInterfaceOffset)(
      object_, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  if (FAILED(hr) || dispatch == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
  // GetIDsOfNames takes an array of non-const name pointers, hence the writable array.
  char16_t name[] = u"CertStorePem";
  LPOLESTR names[] = {name};
  DISPID dispid = DISPID_UNKNOWN;
  hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
  if (SUCCEEDED(hr)) {
    platform::Bstr text(pem);
    VARIANTARG value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = text.get();  // still owned by `text`
    // A property put needs its single argument named DISPID_PROPERTYPUT: one argument, one named
    // argument, no result, no exception info.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &named, 1, 1};
    hr = dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                          nullptr, nullptr, nullptr);
  }
  dispatch->Release();
  return hr;
}

HRESULT PalvexObject::PutCfgCodePageNumber(SHORT value) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  // The code page is set before any conversion the module does; the probe sets it first for that
  // reason.
  return Entry<HRESULT(IUnknown*, SHORT)>(object_, layout_.put_cfg_code_page_number)(object_,
                                                                                     value);
}

HRESULT PalvexObject::PutCfgSignatureHashAlgorithmNumber(SHORT value) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  return Entry<HRESULT(IUnknown*, SHORT)>(object_, layout_.put_cfg_signature_hash_algorithm_number)(
      object_, value);
}

HRESULT PalvexObject::PutCfgSigningCertificateHashAlgorithmNumber(SHORT value) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  return Entry<HRESULT(IUnknown*, SHORT)>(
      object_, layout_.put_cfg_signing_certificate_hash_algorithm_number)(object_, value);
}

HRESULT PalvexObject::GetLastErrorNumber(LONG* value) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  return Entry<HRESULT(IUnknown*, LONG*)>(object_, layout_.get_last_error_number)(object_, value);
}

HRESULT PalvexObject::GetLastErrorStr(std::u16string* text) {
  HRESULT hr = Connect();
  if (FAILED(hr)) return hr;
  platform::Bstr value;
  hr = Entry<HRESULT(IUnknown*, BSTR*)>(object_, layout_.get_last_error_str)(object_, value.out());
  if (SUCCEEDED(hr) && text != nullptr) *text = std::u16string(value.view());
  return hr;
}

std::string CallFailedMessage(const char* member, HRESULT hr) {
  char text[96];
  // Truncates to 95 characters; for example "About" with E_FAIL gives "Vardec About: 0x80004005".
  std::snprintf(text, sizeof text, "Vardec %s: 0x%08X", member, static_cast<unsigned>(hr));
  return text;
}

int ProbeCryptoModule(USHORT codePageNo) {
  for (const PalvexLayout& layout : kPalvexLayouts) {
    // A fresh wrapper per layout: its Connect rechecks that layout's registration, and its
    // destructor releases the object before the next layout is tried.
    PalvexObject object(layout);
    // A USHORT above 32767 wraps to a negative SHORT, e.g. 65001 becomes -535.
    if (SUCCEEDED(object.PutCfgCodePageNumber(static_cast<SHORT>(codePageNo))) &&
        SUCCEEDED(object.About(nullptr))) {
      return layout.version;
    }
  }
  // Neither layout both connected and answered.
  return 0;
}

}  // namespace tarvelo
