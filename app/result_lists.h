// The two searches with their result lists and detail views.
#pragma once

#include "app/session.h"

namespace kx::app {

// FIND_AC: the AC/DC search over session.ac_table for the answers in session, its list
// and detail views; returns when the user leaves the list.
void find_ac(Session& session);
// FIND_DC: the DC/DC twin; leaves the requested input voltage in the DC/DC record buffer.
void find_dc(Session& session);

}  // namespace kx::app
