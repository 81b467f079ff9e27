// TTVLDLL: binding to the portal library through COM.
#include "demo/lib_server.h"

#include <cstdio>

#include "platform/com/runtime.h"
#include "platform/text/code_page.h"

namespace tarvelo_demo {

// CoInitializeEx returns S_FALSE when this thread was already in a single-threaded apartment; that
// call still counts and must be balanced, so both codes set com_entered_. Any failure, such as the
// thread being in another apartment mode, leaves it false and the destructor then skips
// CoUninitialize.
TTVLDLL::TTVLDLL() {
  const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  com_entered_ = hr == S_OK || hr == S_FALSE;
}

TTVLDLL::~TTVLDLL() {
  server_.reset();  // the interface goes before the apartment
  if (com_entered_) CoUninitialize();
}

ITVLDLL* TTVLDLL::DefaultInterface(std::u16string* error) {
  // Once connected, the same pointer is returned without asking COM again; a failed attempt leaves
  // server_ empty, so the next call tries again.
  if (server_) return server_.get();
  platform::com::ComPtr<IUnknown> running;
  // The running object table is looked up first, so an object of TVLDLL already running is shared
  // rather than a second one being made.
  HRESULT hr = GetActiveObject(CLSID_TVLDLL, nullptr, running.put());
  if (SUCCEEDED(hr) && running) {
    hr = running->QueryInterface(IID_ITVLDLL, server_.put_void());
  } else {
    hr = CoCreateInstance(CLSID_TVLDLL, nullptr, CLSCTX_INPROC_SERVER, IID_ITVLDLL,
                          server_.put_void());
  }
  // A call can succeed yet leave no pointer; E_NOINTERFACE then stands in, so the error text is
  // never built from a success code.
  if (FAILED(hr) || !server_) {
    server_.reset();
    if (error != nullptr) *error = ComErrorText(FAILED(hr) ? hr : E_NOINTERFACE);
    return nullptr;
  }
  return server_.get();
}

std::u16string ComErrorText(HRESULT hr) {
  char code[16];
  // For example, REGDB_E_CLASSNOTREG gives the text "Třída není registrována (0x80040154)".
  std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
  const std::u16string suffix = u" (" + platform::text::Utf8ToUtf16(code) + u")";
  switch (hr) {
    case REGDB_E_CLASSNOTREG:
      return u"Třída není registrována" + suffix;
    case CO_E_DLLNOTFOUND:
    case CO_E_ERRORINDLL:
      return u"Knihovnu DLL se nepodařilo načíst" + suffix;
    case E_NOINTERFACE:
      return u"Rozhraní není podporováno" + suffix;
    default:
      return u"Chyba COM" + suffix;
  }
}

}  // namespace tarvelo_demo
