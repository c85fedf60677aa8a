// Which catalog models answer a request: a pure function of the answers and a read-only
// view of AC_TABLE or DC_TABLE, with no screen and no runtime state, shared by the
// selector's searches and the command-line query tool.
//
// A model qualifies when it has at least as many outputs as asked and every requested
// output finds one of the model's outputs of the same polarity and volts that no earlier
// requested output has taken (so +5, +5 needs two +5 outputs). AC/DC models must also have
// the requested technology letter; DC/DC models must take the requested input voltage, as
// their nominal INPUT or inside their INPUT_RANGE ("18-36": 18 to 36, both included). A
// model with exactly as many outputs as asked goes to the exact list, one with more to the
// alternate list. Only a model's first OUTS outputs are looked at (OUTS counts at most the
// record's 5 or 3 entries).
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
#include "runtime/text.h"

namespace kx::app {

// How the matching compares characters: through a collating table (two characters are
// equal when the table maps them to the same byte) or, with none, byte for byte.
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

// A requested output: "+" or "-" and whole volts.
struct WantOutput {
  char polarity = ' ';
  int volts = 0;
  bool operator==(const WantOutput&) const = default;
};

// Least currents, one per requested output, in hundred-thousandths of an ampere (10 µA,
// the finest step of a rating of two decimals in "A" or "mA"); nothing: no minimum. The
// selector asks for none. With one or more, an output serves a requested output only when
// its rating in its RATING_UNIT ("A" or "mA", letter case aside) is at least the minimum (a
// model whose unit is neither never meets one), and a model qualifies when its outputs can
// be given one to each requested output, each meeting its minimum: a true assignment, not
// the first free output of the right voltage.
using LeastCurrents = std::array<std::optional<int64_t>, kAcOutputs>;

struct AcRequest {
  char tech = ' ';        // the first letter of WANT_TECH
  int want_count = 1;     // 1 to 5 (more count as 5)
  std::array<WantOutput, kAcOutputs> want_output{};
  std::string entered_model;           // blank: no model was looked up
  std::optional<int64_t> looked_up;    // its entry number (1-based) when one was
  LeastCurrents least_current{};
};

struct DcRequest {
  int64_t input_tenths = 0;  // the requested input voltage in tenths of a volt
  int want_count = 1;        // 1 to 3 (more count as 3)
  std::array<WantOutput, kDcOutputs> want_output{};
  std::string entered_model;
  std::optional<int64_t> looked_up;
  LeastCurrents least_current{};
};

// One listed model: its entry number in the table, its sort value (SORT_WATTS, at most
// 99999), and for each requested output k (0-based) the number (1-based) of the model
// output that serves it, 0 for none (a looked-up model's own row lists it whether its
// outputs match or not). 16 bytes: the lists of a broad search hold hundreds of thousands.
struct Match {
  int32_t entry = 0;
  int32_t sort_watts = 0;
  std::array<uint8_t, kAcOutputs> served_by{};
};

// The two result lists, each in list order: ascending watts, equal watts in table order;
// a looked-up model first in the exact list, whatever its watts, and not repeated: the scan
// leaves out every model whose number equals the entered model number.
struct MatchResult {
  std::vector<Match> exact;
  std::vector<Match> alternate;
};

// A looked-up entry number outside 1..table.size() adds nothing. A table holds fewer than
// 2^31 entries (as a catalog's 32-bit record numbers allow).
MatchResult match_ac(const AcRequest& request, std::span<const AcEntry> table, const Collation& collation);
MatchResult match_dc(const DcRequest& request, std::span<const DcEntry> table, const Collation& collation);

// The input voltage range of a DC/DC model, from the first "-" of its 7-character
// INPUT_RANGE: the number before it and the number after it (all the characters after
// it), in tenths of a volt. Nothing when the text holds no "-".
struct InputRange {
  int64_t low_tenths = 0;
  int64_t high_tenths = 0;
};
std::optional<InputRange> input_range(std::string_view range);

// One model's tests, as the searches make them (for a tool that says which one a model
// fails). OUTS as the search counts it (at most 5 or 3).
int outs_of(const AcEntry& e);
int outs_of(const DcEntry& e);
// The rating of output number `output` (1-based) in 10 µA units, as a least current is
// compared with it; nothing when RATING_UNIT is neither "A" nor "mA" or there is no such
// output entry.
std::optional<int64_t> output_current(const AcEntry& e, int output);
std::optional<int64_t> output_current(const DcEntry& e, int output);
// TECH against the requested technology letter.
bool tech_matches(const AcEntry& e, char tech, const Collation& collation);
// The requested input voltage as the model's INPUT or inside its INPUT_RANGE.
bool input_matches(const DcEntry& e, int64_t input_tenths);

// The model's outputs given to the requested ones: for each requested output the number
// (1-based) of the output serving it, 0 for none, and how many are served. Without least
// currents, each requested output in turn takes the first free output of its polarity and
// volts (the search's rule, carried on past one that finds none); with them, a largest
// assignment in which every served output carries its minimum.
struct Assignment {
  std::array<uint8_t, kAcOutputs> served_by{};
  int served = 0;
};
Assignment assign_outputs(const AcEntry& e, std::span<const WantOutput> want, const LeastCurrents& least,
                          const Collation& collation);
Assignment assign_outputs(const DcEntry& e, std::span<const WantOutput> want, const LeastCurrents& least,
                          const Collation& collation);

// SORT_WATTS: the whole number that a WATTS text begins with: leading blanks skipped, then
// the digits up to the first other character (a sign included); 0 when there are none, so
// "-5" and a blank text give 0. Never negative.
int64_t sort_watts(std::string_view watts);

}  // namespace kx::app
