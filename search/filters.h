// kxfind's filters of a search: conditions on the listed models on top of the selector's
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

namespace kx::search {

struct Filters {
  std::optional<int64_t> watts_min, watts_max;
  std::string watts_text;  // as given, for the accounts
  std::string approvals;   // the marks that must be Y, in the order U C V T, each once
  std::optional<std::array<int64_t, 3>> max_size;  // L, W, H in hundredths of an inch
  std::optional<int> min_efficiency;               // percent
  bool regulated = false;

  bool watts() const { return watts_min || watts_max; }
  // Whether a filter of only one kind is given: the AC/DC ones, the DC/DC ones.
  bool ac_only() const { return !approvals.empty() || max_size; }
  bool dc_only() const { return min_efficiency || regulated; }
  bool any() const { return watts() || ac_only() || dc_only(); }
};

// The values of the options, as given; false with what is wrong and what is accepted.
bool parse_watts(std::string_view text, Filters& f, std::string& error);
bool parse_approvals(std::string_view text, Filters& f, std::string& error);
bool parse_max_size(std::string_view text, Filters& f, std::string& error);
bool parse_min_efficiency(std::string_view text, Filters& f, std::string& error);
// --headroom: a whole percentage from 0 to 1000.
bool parse_headroom(std::string_view text, int& percent, std::string& error);

// A least current (10 µA units) raised by percent, rounded up to the next unit: ratings are
// whole units, so a rating meets the raised figure exactly when it meets the rounded one.
int64_t with_headroom(int64_t least, int percent);

// Whether the model meets every filter. A filter of the other kind is not looked at.
bool passes(const Filters& f, const app::AcEntry& e);
bool passes(const Filters& f, const app::DcEntry& e);

// The filters the model does not meet, one account each ("watts 150, 50-100 asked"), in
// the order above; empty when it meets them all.
std::vector<std::string> filter_failures(const Filters& f, const app::AcEntry& e);
std::vector<std::string> filter_failures(const Filters& f, const app::DcEntry& e);

// Removes from both lists of a match over part the models that do not meet the filters,
// the looked-up model excepted (the first of the exact list when looked_up is set and it is
// there); returns the indices into part of the models removed.
std::vector<size_t> drop_filtered(const Filters& f, std::span<const app::AcEntry> part, app::MatchResult& m,
                                  std::optional<int64_t> looked_up);
std::vector<size_t> drop_filtered(const Filters& f, std::span<const app::DcEntry> part, app::MatchResult& m,
                                  std::optional<int64_t> looked_up);

}  // namespace kx::search
