// The selector's main procedure KX and the two procedures only it calls: OPENFILES, which
// opens both catalogs and loads their tables, and ABORT, the exit confirmation.
#pragma once

#include "app/session.h"

namespace kx::app {

// The help file of the information pop-ups, and its pages that KX shows.
inline constexpr const char* kHelpFile = "KX.HLP";

// KX: the introductory pages, the catalog load on the first pass, then the question flow
// with its Esc back-edges, until the user confirms the exit (the closing page is shown,
// then it returns). The flow is the table kFlow in kx.cpp: for each step what it asks and
// where Esc and the answer go, one description for both catalog kinds. kx() runs it on a
// session of its own.
void kx();
void kx(Session& s);

// OPENFILES: opens AC.DAT and DC.DAT ("Opening Files" on row 25); a file that cannot be
// opened stops the program through the stop screen with "AC: " or "DC: " and the error
// text, and continuing there goes on with the load ("Loading Files - Please Wait...."),
// where the sequential pass tries the open again (its failure is fatal). Keys typed during
// the load are discarded; row 25 is left as a blank black-on-light-grey bar.
void openfiles(Session& s);

// ABORT: "Do you wish to exit?" with Yes / No, the highlight on the previous answer.
// Returns 1 to exit; 0 for No or the alerted Esc. Before Esc is alerted, Esc only beeps.
int abort_exit(Session& s);

}  // namespace kx::app
