// The searches with their result lists and detail views, written once over the kind
// (app/selector_kind.h).
#pragma once

#include "app/session.h"

namespace kx::app {

// FIND_AC / FIND_DC: the search over the table of the session's type_choice for the answers
// in session, its list and detail views; returns when the user leaves the list. The DC/DC
// search leaves the requested input voltage in the DC/DC record buffer.
void find(Session& session);
// The search of one kind, whatever type_choice holds.
void find_ac(Session& session);
void find_dc(Session& session);

}  // namespace kx::app
