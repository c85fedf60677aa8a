// Stand-ins for the searches until their own procedures are in this tree: each returns at
// once, so that the question flow links and runs.
#include "app/result_lists.h"

namespace kx::app {

void find_ac(Session&) {}
void find_dc(Session&) {}

}  // namespace kx::app
