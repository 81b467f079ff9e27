// The shell-extension interfaces a context-menu handler implements: IShellExtInit (the
// selection handed over as a data object) and IContextMenu (the handler adds its items to the
// shell's menu, and is told of the command chosen).
#pragma once

#include <cstdint>

#include "platform/com/data_object.h"
#include "platform/com/menu.h"
#include "platform/registry/registry.h"

// IID_IShellExtInit {000214E8-0000-0000-C000-000000000046}.
inline constexpr IID IID_IShellExtInit = {
    0x000214E8, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// IID_IContextMenu {000214E4-0000-0000-C000-000000000046}.
inline constexpr IID IID_IContextMenu = {
    0x000214E4, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using UINT_PTR = std::uintptr_t;

// The folder of the selection, as the shell names it; handlers here only pass it on.
struct ITEMIDLIST;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// QueryContextMenu flags: CMF_DEFAULTONLY asks for the default item alone.
inline constexpr UINT CMF_NORMAL = 0x00000000;
inline constexpr UINT CMF_DEFAULTONLY = 0x00000001;

// GetCommandString kinds.
inline constexpr UINT GCS_VERBA = 0x00000000;
inline constexpr UINT GCS_HELPTEXTA = 0x00000001;
inline constexpr UINT GCS_VALIDATEA = 0x00000002;

struct HWND__;  // the window type of the UI seam

// CMINVOKECOMMANDINFO: the command chosen (lpVerb's low word is the offset of its id when its
// high bits are zero) and where it was chosen.
struct CMINVOKECOMMANDINFO {
  DWORD cbSize;
  DWORD fMask;
  HWND__* hwnd;
  const char* lpVerb;
  const char* lpParameters;
  const char* lpDirectory;
  int nShow;
  DWORD dwHotKey;
  void* hIcon;
};

struct IShellExtInit : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj,
                                               HKEY hkeyProgID) = 0;

 protected:
  ~IShellExtInit() = default;
};

struct IContextMenu : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst,
                                                     UINT idCmdLast, UINT uFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE InvokeCommand(CMINVOKECOMMANDINFO* pici) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCommandString(UINT_PTR idCmd, UINT uType, UINT* pReserved,
                                                     char* pszName, UINT cchMax) = 0;

 protected:
  ~IContextMenu() = default;
};
