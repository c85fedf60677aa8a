// The filters of a search: conditions on the listed models on top of the selector's
// matching. A filter only removes models: the lists keep their order and their exact /
// alternate split. The looked-up model of `model NUMBER` heads its list whatever the filters.
//
//   --watts MIN-MAX        the whole number WATTS begins with (as the Watts cell and the
//                          lists' order read it) within the bounds, both included; either
//                          bound may be left out ("50-", "-100")
//   --approvals LETTERS    AC/DC: each named mark (some of U, C, V, T) is Y
//   --max-size L,W,H       AC/DC: LENGTH <= L, WIDTH <= W and HEIGHT <= H, in inches; a
//                          blank (zero) dimension never meets it
//   --min-efficiency N     DC/DC: EFFICIENCY >= N; a blank (zero) efficiency never meets it
//   --regulated            DC/DC: REGULATED is Y
//
// --headroom P raises each least current of the requested outputs by P percent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog.h"
#include "app/match.h"
#include "runtime/errors.h"

namespace kx::search {

struct Filters {
  std::optional<int64_t> watts_min, watts_max;
  std::string watts_text;  // as given, for the accounts
  std::string approvals;   // the marks that must be Y, in the order U C V T, each once
  std::optional<std::array<int64_t, 3>> max_size;  // L, W, H in hundredths of an inch
  std::optional<int> min_efficiency;               // percent
  bool regulated = false;

  bool watts() const { return watts_min || watts_max; }
  bool any() const { return watts() || !approvals.empty() || max_size || min_efficiency || regulated; }
};

// The values of the parameters, as given: a refusal (refusal.h) with no argument named and
// what is wrong and what is accepted as its reason.
runtime::Status parse_watts(std::string_view text, Filters& f);
runtime::Status parse_approvals(std::string_view text, Filters& f);
runtime::Status parse_max_size(std::string_view text, Filters& f);
runtime::Status parse_min_efficiency(std::string_view text, Filters& f);
// --headroom: a whole percentage from 0 to 1000.
runtime::Status parse_headroom(std::string_view text, int& percent);

// A least current (10 µA units) raised by percent, rounded up to the next unit: ratings are
// whole units, so a rating meets the raised figure exactly when it meets the rounded one.
int64_t with_headroom(int64_t least, int percent);

// The tests of a model against the filters: search/filter_checks.h.

}  // namespace kx::search
