// Hints to the system about memory the program is about to fill.
#pragma once

#include <cstddef>

namespace kx::platform {

// Asks for the pages of [p, p + bytes) to be backed by large pages where the system offers
// them, so that filling a large table costs a few page faults instead of one per 4 KiB and
// reading it all over misses the address cache less. Only a hint: the memory and its
// contents are the same either way, and nothing happens where the system has no such pages.
void prefer_large_pages(void* p, size_t bytes);

// Has the pages of [p, p + bytes) made ready for writing now, in one go, where the system
// can: filling a large table then takes no page fault at all, and large pages asked for
// with prefer_large_pages are given while they can be (a table filled in random order
// would otherwise fault them in one by one, or end up with small ones). The memory stays
// as it was, zero-filled and unwritten; nothing happens where the system cannot.
void prepare_pages(void* p, size_t bytes);

// Whether prefer_large_pages asks at all (it does unless told otherwise): a benchmark turns
// the hint off to measure what it is worth.
void set_large_pages(bool ask);

}  // namespace kx::platform
