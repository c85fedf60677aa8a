// Accept: runs a window's active fields (menus, point lists, entry fields; display fields
// are passed over) one at a time, from the first active field or the one given.
//
// A field left forwards hands on to the next active field; after the last the accept ends.
// A field left backwards hands back to the previous active field; with none, the beep sounds
// and the same field is entered again from its start. An alerted key, or the end of a list
// without wrap, ends the accept at once. A field with nothing to do (a list of blank
// entries) is passed over in the direction the accept is going.
//
// Results: KEYCODE (rt().keycode) is the key that ended the accept; CHOICE (rt().choice) the
// item or entry chosen in the last field run, 0 if none; window.current_field() the number of
// the field the accept ended in (0 when the window has no active field). accept() also
// returns the three, so that a caller can write accept(w).choice.
#pragma once

#include "runtime/window.h"

namespace kx::runtime {

struct Accepted {
  int keycode = 0;  // KEYCODE as the accept left it
  int choice = 0;   // CHOICE as the accept left it
  int field = 0;    // the field it ended in, 0 for none
};

Accepted accept(Window& window, int first_field = 0);

// Runs one field once (what accept does for each field it enters).
Leave run_field(Field& field);

}  // namespace kx::runtime
