// The memory table is a template (runtime/memtable.h); this file checks that the header
// stands on its own.
#include "runtime/memtable.h"
