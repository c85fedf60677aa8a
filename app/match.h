// Which catalog models answer a request: a pure function of the answers and a read-only
// view of AC_TABLE or DC_TABLE, with no screen and no runtime state, shared by the
// selector's searches and the command-line query tool.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/catalog.h"

namespace kx::app {

// A requested output: "+" or "-" and whole volts.
struct WantOutput {
  char polarity = ' ';
  int volts = 0;
  bool operator==(const WantOutput&) const = default;
};

struct AcRequest {
  char tech = ' ';        // the first letter of WANT_TECH
  int want_count = 1;     // 1 to 5
  std::array<WantOutput, kAcOutputs> want_output{};
  std::string entered_model;           // blank: no model was looked up
  std::optional<int64_t> looked_up;    // its entry number (1-based) when one was
};

struct DcRequest {
  int input_tenths = 0;   // the requested input voltage in tenths of a volt
  int want_count = 1;     // 1 to 3
  std::array<WantOutput, kDcOutputs> want_output{};
  std::string entered_model;
  std::optional<int64_t> looked_up;
};

// One listed model: its entry number in the table, its sort value, and for each requested
// output k (0-based) the number (1-based) of the model output that serves it (0: none, as
// for a looked-up model's own row when nothing is asked).
struct Match {
  int64_t entry = 0;
  int64_t sort_watts = 0;
  std::array<uint8_t, kAcOutputs> served_by{};
};

// The two result lists, each in list order: ascending watts, equal watts in table order;
// a looked-up model first in the exact list.
struct MatchResult {
  std::vector<Match> exact;
  std::vector<Match> alternate;
};

MatchResult match_ac(const AcRequest& request, std::span<const AcEntry> table);
MatchResult match_dc(const DcRequest& request, std::span<const DcEntry> table);

}  // namespace kx::app
