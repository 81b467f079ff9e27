// The items of the crypto submenu and their insertion.
#include "crypto/com/context_menu.h"

#include <span>
#include <string>
#include <string_view>

#include "platform/text/code_page.h"

namespace vardec {
namespace {

constexpr UINT kWindows1250 = 1250;

// MenuEntry: an item: its id offset, its text, and the items of its submenu (none: a command).
struct MenuEntry {
  UINT offset;
  std::u16string_view text;
  std::span<const MenuEntry> submenu;
};

constexpr MenuEntry kMiniatura[] = {{0, u"Výpočet miniatury", {}}};
constexpr MenuEntry kBase64[] = {{1, u"Kódování", {}}, {2, u"Dekódování", {}}};
constexpr MenuEntry kPodpis[] = {{3, u"Podepsat externě", {}}, {4, u"Ověřit externí podpis", {}}};
constexpr MenuEntry kVardec2[] = {
    {5, u"Info", {}},
    {6, u"Miniatura", kMiniatura},
    {7, u"Base64", kBase64},
    {8, u"Podpis", kPodpis},
};
constexpr MenuEntry kTop = {9, u"Vardec2", kVardec2};

// Insert: `entry` (with its submenu built first) into `menu` at `position`.
void Insert(HMENU menu, UINT position, const MenuEntry& entry, UINT first) {
  platform::com::OwnedMenu submenu;
  if (!entry.submenu.empty()) {
    submenu.reset(CreatePopupMenu());
    UINT at = 0;
    for (const MenuEntry& child : entry.submenu) Insert(submenu.get(), at++, child, first);
  }
  std::string text = platform::text::FromUtf16(entry.text, kWindows1250);
  MENUITEMINFOA item{};
  item.cbSize = sizeof item;
  item.fMask = MIIM_STRING | MIIM_ID | MIIM_STATE | (submenu ? MIIM_SUBMENU : 0);
  item.fState = MFS_ENABLED;
  item.wID = first + entry.offset;
  item.hSubMenu = submenu.get();
  item.dwTypeData = text.data();
  item.cch = static_cast<UINT>(text.size());
  // The menu takes the submenu only when the item went in.
  if (InsertMenuItemA(menu, position, TRUE, &item)) submenu.release();
}

}  // namespace

void AddContextMenu(HMENU menu, UINT index, UINT first) { Insert(menu, index, kTop, first); }

}  // namespace vardec
