// How the matching compares characters: through a collating table (two characters are
// equal when the table maps them to the same byte) or, with none, byte for byte. Model
// numbers, polarities and technology letters compare so; the selector passes the runtime's
// table, loaded from OPTIONS.CTL.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/text.h"

namespace kx::app {

struct Collation {
  bool on = false;
  // Each character's collating byte: the table's while collation is on, else the character.
  std::array<uint8_t, 256> fold;

  Collation() {
    for (size_t c = 0; c < fold.size(); ++c) fold[c] = static_cast<uint8_t>(c);
  }
  // The collating table of a set of localisation tables (none while its collation is off).
  explicit Collation(const runtime::Localisation& l) : Collation() {
    on = l.collate;
    if (on) fold = l.collating;
  }
  bool same(uint8_t a, uint8_t b) const { return fold[a] == fold[b]; }
};

}  // namespace kx::app
