// The crypto submenu the shell shows for a selection of files: "Vardec2" with its commands and
// submenus, texts in Windows-1250, ids as offsets from the first id the shell grants.
#pragma once

#include "platform/com/menu.h"

namespace vardec {

// kContextMenuIds: the number of command ids the menu uses (offsets 0 to 9).
inline constexpr UINT kContextMenuIds = 10;

// AddContextMenu: inserts "Vardec2" and its submenus into `menu` before position `index`, with
// ids `first` + offset, every item enabled. The insertions' results are not looked at; a submenu
// that could not be inserted is freed.
void AddContextMenu(HMENU menu, UINT index, UINT first);

}  // namespace vardec
