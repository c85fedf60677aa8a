// The model-number lookup: GET_MODEL asks for a model number and looks it up in the table
// of the chosen type; FIND_MODEL, when the number is not there, explains this and offers
// the catalog's numbers from where the typed one would sort.
#pragma once

#include <cstdint>

#include "app/session.h"

namespace kx::app {

// GET_MODEL. Leaves entered_model blank (the questions are to be asked; also after Esc,
// with KEYCODE 256) or holding a number of the table of type_choice, with the criteria
// taken from that model: want_count and want_output from its outputs, and for AC/DC the
// first letter of want_tech from its technology, for DC/DC the requested input voltage
// (the DC/DC record buffer holds the model). The table stays positioned on the model's
// entry for the search.
void get_model(Session& s);

// FIND_MODEL: called right after a failed look-up, with the table of type_choice
// positioned where the typed number would sort (0 after every number). Returns with
// KEYCODE Esc when the user gave up, and so too, after a beep, when the page has no model
// number to choose (an empty table, a page of blank numbers); otherwise the chosen model's
// record has been read from its data file into the record buffer and the table is
// positioned on its entry.
void find_model(Session& s);

}  // namespace kx::app
