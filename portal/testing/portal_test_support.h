// Helpers of the portal's tests that load the built modules: the module paths, registration
// through nodrim-regsvr, a call's [in, out] strings, and a loopback listener that tells whether
// anything tried to connect.
#pragma once

#include <filesystem>
#include <string>

#include "platform/com/bstr.h"
#include "portal/interface/ITVLDLL.h"

namespace tarvelo::testing {

// BuiltModule: the path of `file_name` in the build's library folder.
std::filesystem::path BuiltModule(const std::string& file_name);

// RegisterModule: runs "nodrim-regsvr register|unregister <module>"; true on exit status 0.
bool RegisterModule(const std::filesystem::path& module, bool registering = true);

// InOut: an [in, out] string slot owned by the test: it holds the value passed in, the call
// replaces it, and the last value is freed at the end.
class InOut {
 public:
  InOut() = default;
  ~InOut() { SysFreeString(value_); }
  InOut(const InOut&) = delete;
  InOut& operator=(const InOut&) = delete;
  void Set(std::u16string_view text) {
    SysFreeString(value_);
    value_ = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  BSTR* slot() { return &value_; }
  bool is_null() const { return value_ == nullptr; }
  std::u16string_view view() const {
    return value_ == nullptr ? std::u16string_view()
                             : std::u16string_view(value_, SysStringLen(value_));
  }

 private:
  BSTR value_ = nullptr;
};

// CallStrings: the result parameters of one call.
struct CallStrings {
  InOut cert_sn;
  InOut cert_idn;
  INT id_podani = -7;  // input is ignored; any failure must leave 0
  InOut chyba;
  InOut varovani;
  InOut data_out;
  InOut internal_warning;
  InOut xml_vyzva;
  InOut xml_odpoved;
};

// SoftwareInfo: a filled SWInfoRec whose strings live as long as the object.
struct SoftwareInfo {
  platform::Bstr nazev{u"Test"};
  platform::Bstr verze{u"1.0"};
  platform::Bstr vyrobce{u"Tester"};
  platform::Bstr helpline{u"000"};
  SWInfoRec rec() const { return {nazev.get(), verze.get(), vyrobce.get(), helpline.get()}; }
};

// LoopbackListener: a TCP socket listening on 127.0.0.1 (a free port); Connected tells
// whether any client has connected since. Closed when it goes.
class LoopbackListener {
 public:
  LoopbackListener();
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  int port() const { return port_; }
  bool Connected();

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace tarvelo::testing
