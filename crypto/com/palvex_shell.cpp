// CPalvex as the shell's context-menu handler: the selected file names taken from the data
// object, and the crypto submenu added to the shell's menu.
#include <new>

#include "crypto/com/context_menu.h"
#include "crypto/com/palvex.h"
#include "platform/com/drop_files.h"

namespace {

// The name buffer of one selected file; longer names are cut to one character less.
constexpr UINT kNameBuffer = 260;

}  // namespace

HRESULT STDMETHODCALLTYPE CPalvex::Initialize(PCIDLIST_ABSOLUTE, IDataObject* pdtobj, HKEY) {
  try {
    selected_files_.clear();
    if (pdtobj == nullptr) return E_INVALIDARG;
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(pdtobj->GetData(&format, &medium))) return E_INVALIDARG;
    if (medium.tymed != TYMED_HGLOBAL || GlobalLock(medium.hGlobal) == nullptr) {
      ReleaseStgMedium(&medium);
      return E_INVALIDARG;
    }
    const HDROP drop = medium.hGlobal;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    try {
      for (UINT i = 0; i < count; ++i) {
        WCHAR name[kNameBuffer];
        const UINT length = DragQueryFileW(drop, i, name, kNameBuffer);
        if (length != 0) selected_files_.emplace_back(name, length);
      }
    } catch (...) {
      GlobalUnlock(medium.hGlobal);
      ReleaseStgMedium(&medium);
      throw;
    }
    GlobalUnlock(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return selected_files_.empty() ? E_INVALIDARG : S_OK;
  } catch (const std::bad_alloc&) {
    selected_files_.clear();
    return E_OUTOFMEMORY;
  } catch (...) {
    selected_files_.clear();
    return E_UNEXPECTED;
  }
}

HRESULT STDMETHODCALLTYPE CPalvex::QueryContextMenu(HMENU hmenu, UINT indexMenu, UINT idCmdFirst,
                                                    UINT idCmdLast, UINT uFlags) {
  if (uFlags & CMF_DEFAULTONLY) return S_OK;  // nothing added: a success code of 0
  // Fewer ids than the menu needs: add nothing rather than ids the shell did not grant.
  if (idCmdLast < idCmdFirst || idCmdLast - idCmdFirst < vardec::kContextMenuIds - 1) return S_OK;
  try {
    vardec::AddContextMenu(hmenu, indexMenu, idCmdFirst);
  } catch (...) {
    // The items that went in stay, as with any insertion whose result is not looked at.
  }
  return static_cast<HRESULT>(vardec::kContextMenuIds);  // the ids used, as a success code
}

HRESULT STDMETHODCALLTYPE CPalvex::InvokeCommand(CMINVOKECOMMANDINFO*) { return S_OK; }

HRESULT STDMETHODCALLTYPE CPalvex::GetCommandString(UINT_PTR, UINT, UINT*, char*, UINT) {
  return E_INVALIDARG;
}
