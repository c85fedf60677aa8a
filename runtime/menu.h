// The menu field: a highlight that moves over the items, and a choice by Enter or by the
// first letter of an item.
//
// On entry the highlight goes to the first item whose text, blank-padded to the variable's
// length, equals the variable; to item 1 when none does. Items whose text is all blanks are
// never highlighted: a move that lands on one goes on in the same direction (a menu whose
// items are all blank is skipped). Keys:
//   Left / Right    the neighbour on the same row; at the row's end, the other end of the row
//   Up              the nearest item on a row above; with none, left backwards
//   Down            the nearest item on a row below; with none, the highlighted item is
//                   chosen (wrap), or the menu is left forwards without a choice (no wrap)
//   Tab / Shift+Tab the next / previous item in list order, continuing from the other end
//                   (wrap), or leaving forwards / backwards (no wrap)
//   Home / End      the first / last item
//   Enter           chooses the highlighted item
//   Esc (unalerted) left backwards without a choice
//   an alerted key  left at once (Leave::kExit), the variable unchanged, CHOICE 0
//   any other key   made upper case; the items after the highlighted one (from item 1 on
//                   after the last, ending with the highlighted one) are searched for one
//                   whose text begins with it; found, it is highlighted and, with the
//                   immediate flag, chosen; not found, a beep
// Choosing sets the variable to the item's text (padded to the width), CHOICE to its
// number, writes the text into the display area and leaves forwards. KEYCODE holds the
// last key read.
#pragma once

#include "runtime/layout.h"

namespace kx::runtime {

// Draws every item in the menu's normal colour.
void draw_menu_items(const MenuField& m);

// Runs the menu once, from its entry step, until it is left.
Leave run_menu(MenuField& m);

}  // namespace kx::runtime
