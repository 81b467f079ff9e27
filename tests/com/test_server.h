// The test in-process server: its class, ProgIDs and its one interface, shared by the module
// and the tests that load it.
#pragma once

#include "platform/com/dispatch.h"
#include "platform/com/guid.h"

// {6F1B2C3D-4E5F-4A6B-9C7D-8E9FA0B1C2D3}
inline constexpr CLSID CLSID_TestCalc = {
    0x6F1B2C3D, 0x4E5F, 0x4A6B, {0x9C, 0x7D, 0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3}};
// {6F1B2C3E-4E5F-4A6B-9C7D-8E9FA0B1C2D3}
inline constexpr IID IID_ITestCalc = {
    0x6F1B2C3E, 0x4E5F, 0x4A6B, {0x9C, 0x7D, 0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3}};

inline constexpr const char16_t* kTestCalcProgId = u"Nodrim.TestCalc.1";
inline constexpr const char16_t* kTestCalcIndependentProgId = u"Nodrim.TestCalc";

// Makes DllRegisterServer fail with SELFREG_E_CLASS when set, so the tool's failure path can
// be seen.
inline constexpr const char* kTestServerFailRegisterEnv = "NODRIM_TEST_SERVER_FAIL_REGISTER";

// A dual interface: the three members after IDispatch, reachable by vtable and by name ("Add"
// DISPID 1, "Label" DISPID 2).
struct ITestCalc : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Add(LONG a, LONG b, LONG* sum) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Label(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Label(BSTR value) = 0;

 protected:
  ~ITestCalc() = default;
};
