// Which catalog models answer a request: a pure function of the answers and a read-only
// view of a kind's table (AC_TABLE, DC_TABLE), with no screen and no runtime state, shared by the
// selector's searches and the command-line query tool.
//
// A model qualifies when it has at least as many outputs as asked and every requested
// output finds one of the model's outputs of the same polarity and volts that no earlier
// requested output has taken (so +5, +5 needs two +5 outputs), and pass the kind's own test
// (Kind::accepts: AC/DC models the requested technology letter; DC/DC models the requested
// input voltage, as their nominal INPUT or inside their INPUT_RANGE). A
// model with exactly as many outputs as asked goes to the exact list, one with more to the
// alternate list. Only a model's first OUTS outputs are looked at (OUTS counts at most the
// record's entries, Kind::kOutputs).
//
// Model numbers, polarities and technology letters compare as texts (trailing blanks
// insignificant), through the collating table the caller hands in (the selector passes the
// runtime's, loaded from OPTIONS.CTL) or byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.h"
#include "app/catalog_kind.h"
#include "app/collation.h"

namespace kx::app {

// One listed model: its entry number in the table, its sort value (SORT_WATTS, at most
// 99999), and for each requested output k (0-based) the number (1-based) of the model
// output that serves it, 0 for none (a looked-up model's own row lists it whether its
// outputs match or not). 16 bytes: the lists of a broad search hold hundreds of thousands.
struct Match {
  int32_t entry = 0;
  int32_t sort_watts = 0;
  std::array<uint8_t, kMaxOutputs> served_by{};
};

// The two result lists, each in list order: ascending watts, equal watts in table order;
// a looked-up model first in the exact list, whatever its watts, and not repeated: the scan
// leaves out every model whose number equals the entered model number.
struct MatchResult {
  std::vector<Match> exact;
  std::vector<Match> alternate;
};

// The matching of a kind (Kind: its descriptor, app/catalog_kind.h). A looked-up entry
// number outside 1..table.size() adds nothing. A table holds fewer than 2^31 entries (as a
// catalog's 32-bit record numbers allow).
template <class Kind>
MatchResult match(const typename Kind::Request& request, std::span<const typename Kind::Entry> table,
                  const Collation& collation);

// One model's tests, as the searches make them (for a tool that says which one a model
// fails; the kind's own test is Kind::accepts). OUTS as the search counts it (at most the
// kind's output count).
template <class Entry>
int outs_of(const Entry& e);
// The rating of output number `output` (1-based) in 10 µA units, as a least current is
// compared with it; nothing when RATING_UNIT is neither "A" nor "mA" or there is no such
// output entry.
template <class Entry>
std::optional<int64_t> output_current(const Entry& e, int output);

// The model's outputs given to the requested ones: for each requested output the number
// (1-based) of the output serving it, 0 for none, and how many are served. Without least
// currents, each requested output in turn takes the first free output of its polarity and
// volts (the search's rule, carried on past one that finds none); with them, a largest
// assignment in which every served output carries its minimum.
struct Assignment {
  std::array<uint8_t, kMaxOutputs> served_by{};
  int served = 0;
};
template <class Entry>
Assignment assign_outputs(const Entry& e, std::span<const WantOutput> want, const LeastCurrents& least,
                          const Collation& collation);

// SORT_WATTS: the whole number that a WATTS text begins with: leading blanks skipped, then
// the digits up to the first other character (a sign included); 0 when there are none, so
// "-5" and a blank text give 0. Never negative.
int64_t sort_watts(std::string_view watts);

}  // namespace kx::app

#include "app/match_scan.h"
