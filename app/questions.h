// The question procedures: GET_TYPE, GET_TECH and GET_COUNT. Each opens its screen,
// accepts it, stores its answer in the session and returns with the screen closed what the
// accept was answered with (its key and choice); KEYCODE and CHOICE hold the same (Esc 256:
// the user wants to go back).
#pragma once

#include "app/session.h"
#include "runtime/accept.h"

namespace kx::app {

// "What is the Input Voltage type?": want_type "AC" or "DC" (unchanged after Esc) and
// type_choice the kind of the menu's choice (kNone after Esc).
runtime::Accepted get_type(Session& s);

// "What technology desired?": want_tech "Switcher" or "Linear", blank padded to 8.
runtime::Accepted get_tech(Session& s);

// "How many outputs?": want_count from 1 to 5 (AC/DC) or 1 to 3 (DC/DC). A count out of
// range beeps and is asked again, also when the field was ended by Esc, so that Esc only
// goes back with a valid count.
runtime::Accepted get_count(Session& s);

}  // namespace kx::app
