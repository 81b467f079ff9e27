// The menu model: insertion by position, submenus owned by the item that carries them.
#include "platform/com/menu.h"

#include <gtest/gtest.h>

namespace {

MENUITEMINFOA Item(const char* text, UINT id, HMENU submenu = nullptr) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | (submenu ? MIIM_SUBMENU : 0);
  info.fState = MFS_ENABLED;
  info.wID = id;
  info.hSubMenu = submenu;
  info.dwTypeData = const_cast<char*>(text);
  return info;
}

TEST(MenuTest, ItemsGoWherePositionsSayAndSubmenusPassToTheirItem) {
  platform::com::OwnedMenu menu(CreatePopupMenu());
  HMENU submenu = CreatePopupMenu();
  MENUITEMINFOA a = Item("a", 1), b = Item("b", 2), c = Item("c", 3, submenu);
  ASSERT_TRUE(InsertMenuItemA(menu.get(), 0, TRUE, &a));
  ASSERT_TRUE(InsertMenuItemA(menu.get(), 0, TRUE, &b));    // before "a"
  ASSERT_TRUE(InsertMenuItemA(menu.get(), 99, TRUE, &c));   // beyond the end: appended
  EXPECT_FALSE(InsertMenuItemA(menu.get(), 0, TRUE, &c));   // that submenu has its owner
  EXPECT_FALSE(InsertMenuItemA(menu.get(), 1, FALSE, &a));  // by id: not supported
  MENUITEMINFOA short_info = a;
  short_info.cbSize = 4;
  EXPECT_FALSE(InsertMenuItemA(menu.get(), 0, TRUE, &short_info));

  const auto& items = platform::com::MenuItems(menu.get());
  ASSERT_EQ(GetMenuItemCount(menu.get()), 3);
  EXPECT_EQ(items[0].text, "b");
  EXPECT_EQ(items[1].text, "a");
  EXPECT_EQ(items[1].id, 1u);
  EXPECT_EQ(items[2].submenu, submenu);
  EXPECT_EQ(GetMenuItemCount(nullptr), -1);
  // The submenu goes with the menu (the sanitizer reports it otherwise).
}

}  // namespace
