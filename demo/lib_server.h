// LibServer's class: the demo's client-side hold on the portal library's COM object, connected
// on first use through the running object table or COM activation, as the portal's callers do.
#pragma once

#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/com_ptr.h"
#include "portal/interface/ITVLDLL.h"

namespace tarvelo_demo {

// TTVLDLL: holds one ITVLDLL of the class TVLDLL for the window's lifetime. The calling thread
// is in a COM apartment from construction to destruction.
class TTVLDLL {
 public:
  TTVLDLL();
  ~TTVLDLL();
  TTVLDLL(const TTVLDLL&) = delete;
  TTVLDLL& operator=(const TTVLDLL&) = delete;

  // DefaultInterface: the interface, connected on the first call: the running object of
  // TVLDLL when there is one, else a new object made through COM. Null when neither works; then
  // *error (when given) says why as the system's error text. The object keeps the reference.
  ITVLDLL* DefaultInterface(std::u16string* error = nullptr);

 private:
  platform::com::ComPtr<ITVLDLL> server_;
  bool com_entered_ = false;
};

// InOutString: an [in, out] BSTR the caller owns: it passes in its value, the call frees it and
// stores a new one, the last value is freed at the end.
class InOutString {
 public:
  explicit InOutString(std::u16string_view text = {}) : value_(platform::Bstr(text).release()) {}
  ~InOutString() { SysFreeString(value_); }
  InOutString(const InOutString&) = delete;
  InOutString& operator=(const InOutString&) = delete;

  BSTR* slot() { return &value_; }
  std::u16string_view view() const {
    return value_ == nullptr ? std::u16string_view()
                             : std::u16string_view(value_, SysStringLen(value_));
  }

 private:
  BSTR value_ = nullptr;
};

// CallResults: the expected gateway certificate going in and the seven results of one call.
struct CallResults {
  CallResults(std::u16string_view cert_sn, std::u16string_view cert_idn)
      : ZP_Cert_SN(cert_sn), ZP_Cert_IDN(cert_idn) {}
  InOutString ZP_Cert_SN;
  InOutString ZP_Cert_IDN;
  INT ID_Podani = 0;
  InOutString Chyba;
  InOutString Varovani;
  InOutString DataOut;
  InOutString Debug_internal_warning;
  InOutString Debug_XML_vyzva;
  InOutString Debug_XML_odpoved;
  HRESULT result = S_FALSE;
};

// ComErrorText: the text an error box shows for a failed COM activation.
std::u16string ComErrorText(HRESULT hr);

}  // namespace tarvelo_demo
