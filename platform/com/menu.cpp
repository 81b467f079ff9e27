// The menu model: items in position order, submenus owned through their items.
#include "platform/com/menu.h"

#include <new>

// HMENU points at this struct. `owned` lets a menu be inserted as a submenu only once, so
// DestroyMenu frees each submenu through a single parent.
struct MenuModel {
  std::vector<platform::com::MenuItem> items;
  bool owned = false;  // inserted as another menu's submenu
};

extern "C" {

// The nothrow form makes an allocation failure return null instead of throwing across the C
// interface.
HMENU CreatePopupMenu() { return new (std::nothrow) MenuModel(); }

BOOL DestroyMenu(HMENU hMenu) {
  if (hMenu == nullptr) return FALSE;
  for (platform::com::MenuItem& item : hMenu->items) {
    // Submenus are freed depth first before the menu itself.
    if (item.submenu != nullptr) DestroyMenu(item.submenu);
  }
  delete hMenu;
  return TRUE;
}

BOOL InsertMenuItemA(HMENU hmenu, UINT item, BOOL fByPosition, const MENUITEMINFOA* lpmi) {
  if (hmenu == nullptr || lpmi == nullptr || lpmi->cbSize != sizeof(MENUITEMINFOA) ||
      !fByPosition) {
    return FALSE;
  }
  try {
    platform::com::MenuItem inserted;
    if (lpmi->fMask & MIIM_ID) inserted.id = lpmi->wID;
    if (lpmi->fMask & MIIM_STATE) inserted.state = lpmi->fState;
    if ((lpmi->fMask & MIIM_STRING) && lpmi->dwTypeData != nullptr) {
      inserted.text = lpmi->dwTypeData;
    }
    if ((lpmi->fMask & MIIM_SUBMENU) && lpmi->hSubMenu != nullptr) {
      // Refuses a submenu that already has an owner, and the menu itself, which DestroyMenu would
      // otherwise recurse into.
      if (lpmi->hSubMenu->owned || lpmi->hSubMenu == hmenu) return FALSE;
      inserted.submenu = lpmi->hSubMenu;
    }
    auto& items = hmenu->items;
    // Positions past the end append; for example, 99 in a two-item menu inserts at end().
    const auto at = item < items.size() ? items.begin() + item : items.end();
    HMENU inserted_submenu = inserted.submenu;
    items.insert(at, std::move(inserted));
    // `owned` is set only after the insert succeeds, so if insert throws, the submenu stays with
    // the caller.
    if (inserted_submenu != nullptr) inserted_submenu->owned = true;
    return TRUE;
  } catch (...) {
    return FALSE;  // the item could not be held
  }
}

int GetMenuItemCount(HMENU hMenu) {
  return hMenu == nullptr ? -1 : static_cast<int>(hMenu->items.size());
}

}  // extern "C"

namespace platform::com {

const std::vector<MenuItem>& MenuItems(HMENU menu) {
  // A static empty vector gives null menus a reference that stays valid.
  static const std::vector<MenuItem> kNone;
  return menu == nullptr ? kNone : menu->items;
}

}  // namespace platform::com
