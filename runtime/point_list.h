// The point list field: a bar that moves over a grid of entries drawn on the screen, and a
// choice of the entry under it.
//
// On entry the bar goes to the entry the index names (1 when it is 0 or beyond the last
// entry); when that entry's bar cells are all blank, to the first entry that is not; when
// every entry is blank the field is skipped. The bar gives the entry's cells the reverse of
// the panel colour without intensity; their own colours come back when it moves on and when
// the field is left. With R rows, C columns and T = R * C entries:
//   Up / Down       n - 1 / n + 1 within the column, wrapping from top to bottom / bottom to
//                   top of the same column
//   Left / Right    n - R / n + R, wrapping from the first column to the last / the last to
//                   the first, on the same row
//   Tab / Shift+Tab n + 1 / n - 1, from T to 1 / from 1 to T
//   Home / End      1 / T
// Up and Left that leave the bar where it was act as Shift+Tab, Down and Right as Tab; a
// move that lands on a blank entry is repeated in the same direction (Home then looks
// forward, End backward).
//
// Without the wrap flag, Up on the first row and Down on the last row (or a Down that finds
// only blank entries below) end the accept at once (Leave::kExit) with the index at the
// column's first or last row, whether that entry is blank or not. Every other key moves as
// with the flag: Tab from T to 1, Shift+Tab from 1 to T, Left and Right wrap across the
// columns (and so act as Shift+Tab and Tab in one column), blank entries skipped.
//
// Choosing keys: Enter, Backspace, PgUp, PgDn, Ins, Del, Ctrl+PgUp, Ctrl+PgDn and every
// character 32-255: the index and CHOICE = n, left forwards. Esc (unalerted): left
// backwards, the index unchanged. An alerted key: the index = n, CHOICE 0, Leave::kExit.
// Any other key: a beep. KEYCODE holds the last key read.
#pragma once

#include <string>

#include "runtime/layout.h"

namespace kx::runtime {

// Runs the list once, from its entry step, until it is left.
Leave run_point_list(PointListField& p);

// Whether entry k's bar cells on the screen are all blank.
bool entry_blank(const PointListField& p, int k);

// The text of entry k's value field on the screen, and the whole number it holds
// (text_to_int: " 5" gives 5).
std::string entry_value_text(const PointListField& p, int k);
long entry_value(const PointListField& p, int k);

}  // namespace kx::runtime
