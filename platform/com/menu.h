// Menus as a shell extension fills them: a menu is a list of items, each with a Windows-1250
// text, a command id, a state and optionally a submenu that it owns. Whoever shows the menu reads
// the items back through MenuItems.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win_types.h"

struct MenuModel;
using HMENU = MenuModel*;

// The parts of MENUITEMINFOA that an insertion sets.
inline constexpr UINT MIIM_STATE = 0x0001;
inline constexpr UINT MIIM_ID = 0x0002;
inline constexpr UINT MIIM_SUBMENU = 0x0004;
inline constexpr UINT MIIM_STRING = 0x0040;
inline constexpr UINT MFS_ENABLED = 0x0000;
inline constexpr UINT MFS_DISABLED = 0x0003;

// MENUITEMINFOA: an item to insert; fMask says which of the fields are given. dwTypeData is the
// zero-terminated Windows-1250 text.
struct MENUITEMINFOA {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  char* dwTypeData;
  UINT cch;
};

extern "C" {

// CreatePopupMenu: a new empty menu, owned by the caller until it is inserted as a submenu;
// null when memory runs out.
HMENU CreatePopupMenu();
// DestroyMenu: frees the menu with its submenus; FALSE for a null menu.
BOOL DestroyMenu(HMENU hMenu);
// InsertMenuItemA: inserts the item before position `item` (at the end when beyond the last;
// only by position here); a submenu given passes to the menu. FALSE, nothing taken, for a null
// menu or item, a wrong cbSize, a lookup by id, or a submenu that already has an owner.
BOOL InsertMenuItemA(HMENU hmenu, UINT item, BOOL fByPosition, const MENUITEMINFOA* lpmi);
// GetMenuItemCount: the number of items, -1 for a null menu.
int GetMenuItemCount(HMENU hMenu);

}  // extern "C"

namespace platform::com {

// MenuItem: an item as inserted; `submenu` is owned by the menu that holds the item.
struct MenuItem {
  UINT id = 0;
  UINT state = MFS_ENABLED;
  std::string text;  // Windows-1250 bytes
  HMENU submenu = nullptr;
};

// MenuItems: the items of `menu` in position order (empty for null). Valid while the menu is.
const std::vector<MenuItem>& MenuItems(HMENU menu);

// MenuDeleter / OwnedMenu: a menu destroyed when its owner goes.
struct MenuDeleter {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};
using OwnedMenu = std::unique_ptr<MenuModel, MenuDeleter>;

}  // namespace platform::com
