#include "app/match.h"

#include <algorithm>
#include <cstring>

#include "app/catalog_kind.h"

#include "storage/codec.h"

namespace kx::app {

namespace {

// VOLTS, decimal(3,0): a sign nibble and three digit nibbles.
inline int volts_at(const uint8_t* p) {
  const int v = (p[0] & 0x0F) * 100 + (p[1] >> 4) * 10 + (p[1] & 0x0F);
  return (p[0] & 0x80) ? -v : v;
}

// Model number equality with the entered number, blank padded to 15 beforehand (two
// texts of one length: trailing blanks need no care).
inline bool same_model(const std::array<char, kModelLength>& model, const std::array<char, kModelLength>& entered,
                       const Collation& collation) {
  if (std::memcmp(model.data(), entered.data(), kModelLength) == 0) return true;
  if (!collation.on) return false;
  for (size_t i = 0; i < kModelLength; ++i)
    if (!collation.same(static_cast<uint8_t>(model[i]), static_cast<uint8_t>(entered[i]))) return false;
  return true;
}

// The requested outputs with their volts as the image stores them are compared numerically.
struct Wanted {
  uint8_t polarity;
  int volts;
};

// Gives each requested output the first model output of its polarity and volts that no
// earlier one took. False when one finds none (served then holds what was found).
inline bool assign(const uint8_t* image, const RecordShape& shape, int outs, const Wanted* want, int count,
                   const Collation& collation, std::array<uint8_t, kAcOutputs>& served) {
  unsigned taken = 0;
  bool all = true;
  for (int k = 0; k < count; ++k) {
    served[static_cast<size_t>(k)] = 0;
    for (int j = 0; j < outs; ++j) {
      if (taken & (1u << j)) continue;
      const uint8_t* o = image + shape.output + kOutputSize * static_cast<size_t>(j);
      if (collation.same(o[0], want[k].polarity) && volts_at(o + 1) == want[k].volts) {
        taken |= 1u << j;
        served[static_cast<size_t>(k)] = static_cast<uint8_t>(j + 1);
        break;
      }
    }
    if (served[static_cast<size_t>(k)] == 0) all = false;
  }
  return all;
}

// An output's rating in 10 µA units, or nothing when its unit is neither "A" nor "mA".
std::optional<int64_t> current_of(const uint8_t* image, size_t unit_at, const uint8_t* output) {
  const uint8_t u0 = image[unit_at], u1 = image[unit_at + 1];
  auto is = [](uint8_t c, char l) { return c == static_cast<uint8_t>(l) || c == static_cast<uint8_t>(l - 'a' + 'A'); };
  const int64_t hundredths = storage::decode_decimal_scaled(output + 3, 5, 2);
  if ((is(u0, 'a') && u1 == ' ') || (u0 == ' ' && is(u1, 'a'))) return hundredths * 1000;
  if (is(u0, 'm') && is(u1, 'a')) return hundredths;
  return std::nullopt;
}

bool any_least(const LeastCurrents& least, int count) {
  for (int k = 0; k < count; ++k)
    if (least[static_cast<size_t>(k)]) return true;
  return false;
}

// With least currents: a largest assignment of the model's outputs to the requested ones
// (augmenting paths; at most 5 by 5), each output carrying its requested output's minimum.
// Requested outputs are tried in order, so an assignment that the search's rule finds is
// the one kept where it meets the minimums. Returns how many are served.
int assign_least(const uint8_t* image, const RecordShape& shape, int outs, const Wanted* want,
                 const LeastCurrents& least, int count, const Collation& collation,
                 std::array<uint8_t, kAcOutputs>& served) {
  bool edge[kAcOutputs][kAcOutputs] = {};
  for (int j = 0; j < outs; ++j) {
    const uint8_t* o = image + shape.output + kOutputSize * static_cast<size_t>(j);
    const std::optional<int64_t> current = current_of(image, shape.rating_unit, o);
    for (int k = 0; k < count; ++k) {
      const std::optional<int64_t>& min = least[static_cast<size_t>(k)];
      edge[k][j] = volts_at(o + 1) == want[k].volts && collation.same(o[0], want[k].polarity) &&
                   (!min || (current && *current >= *min));
    }
  }
  int owner[kAcOutputs];
  std::fill(std::begin(owner), std::end(owner), -1);
  auto augment = [&](auto&& self, int k, unsigned& seen) -> bool {
    for (int j = 0; j < outs; ++j) {
      if (!edge[k][j] || (seen & (1u << j))) continue;
      seen |= 1u << j;
      if (owner[j] < 0 || self(self, owner[j], seen)) {
        owner[j] = k;
        return true;
      }
    }
    return false;
  };
  int n = 0;
  for (int k = 0; k < count; ++k) {
    unsigned seen = 0;
    if (augment(augment, k, seen)) ++n;
  }
  for (int k = 0; k < kAcOutputs; ++k) served[static_cast<size_t>(k)] = 0;
  for (int j = 0; j < outs; ++j)
    if (owner[j] >= 0) served[static_cast<size_t>(owner[j])] = static_cast<uint8_t>(j + 1);
  return n;
}

// Sorts by sort_watts, keeping equal values in their order. Watts texts have five
// characters, so the values span a small range and a counting sort does it in one pass.
void sort_by_watts(std::vector<Match>& list) {
  if (list.size() < 2) return;
  const auto [lo, hi] = std::minmax_element(list.begin(), list.end(),
                                            [](const Match& a, const Match& b) { return a.sort_watts < b.sort_watts; });
  const int64_t low = lo->sort_watts;
  const uint64_t span = static_cast<uint64_t>(hi->sort_watts - low) + 1;
  if (span > 2 * list.size() + 65536) {
    std::stable_sort(list.begin(), list.end(),
                     [](const Match& a, const Match& b) { return a.sort_watts < b.sort_watts; });
    return;
  }
  std::vector<size_t> start(span + 1, 0);
  for (const Match& m : list) ++start[static_cast<size_t>(m.sort_watts - low) + 1];
  for (size_t i = 1; i <= span; ++i) start[i] += start[i - 1];
  std::vector<Match> out(list.size());
  for (const Match& m : list) out[start[static_cast<size_t>(m.sort_watts - low)]++] = m;
  list.swap(out);
}

// The scan, over the kind's descriptor: Kind::accepts says whether a model passes the
// kind's own test.
template <class Kind>
MatchResult match(const typename Kind::Request& request, std::span<const typename Kind::Entry> table,
                  const Collation& collation) {
  using Entry = typename Kind::Entry;
  constexpr RecordShape shape = Kind::kShape;
  MatchResult result;
  const int count = std::clamp(request.want_count, 0, static_cast<int>(shape.outputs));
  Wanted want[kAcOutputs]{};
  for (int k = 0; k < count; ++k)
    want[k] = {static_cast<uint8_t>(request.want_output[static_cast<size_t>(k)].polarity),
               request.want_output[static_cast<size_t>(k)].volts};
  std::array<char, kModelLength> entered;
  entered.fill(' ');
  std::memcpy(entered.data(), request.entered_model.data(), std::min(request.entered_model.size(), kModelLength));

  auto outs_of = [&](const Entry& e) { return std::min<int>(e.image[shape.outs], static_cast<int>(shape.outputs)); };
  const bool least = any_least(request.least_current, count);
  auto assign_any = [&](const Entry& e, int outs, std::array<uint8_t, kAcOutputs>& served) {
    if (!least) return assign(e.image.data(), shape, outs, want, count, collation, served);
    return assign_least(e.image.data(), shape, outs, want, request.least_current, count, collation, served) ==
           count;
  };

  // The looked-up model goes in first with SORT_WATTS 0: no WATTS text gives less, and the
  // sort keeps equal values in the order they were added, so it stays at the head.
  if (request.looked_up && *request.looked_up >= 1 && *request.looked_up <= static_cast<int64_t>(table.size())) {
    const Entry& e = table[static_cast<size_t>(*request.looked_up - 1)];
    Match m{*request.looked_up, 0, {}};
    (void)assign_any(e, outs_of(e), m.served_by);
    result.exact.push_back(m);
  }

  Match m;
  for (size_t i = 0; i < table.size(); ++i) {
    const Entry& e = table[i];
    const int outs = outs_of(e);
    if (outs < count || !Kind::accepts(e, request, collation)) continue;
    if (!assign_any(e, outs, m.served_by)) continue;
    if (same_model(e.model, entered, collation)) continue;
    m.entry = static_cast<int64_t>(i) + 1;
    m.sort_watts = sort_watts({reinterpret_cast<const char*>(e.image.data()) + shape.watts, 5});
    (outs == count ? result.exact : result.alternate).push_back(m);
  }
  sort_by_watts(result.exact);
  sort_by_watts(result.alternate);
  return result;
}

// The number a part of INPUT_RANGE holds, in tenths: leading blanks skipped, a sign right
// before the digits, digits, and a fraction after a point rounded half up to tenths.
int64_t text_to_tenths(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i + 1 < s.size() && (s[i] == '-' || s[i] == '+') && s[i + 1] >= '0' && s[i + 1] <= '9') {
    negative = s[i] == '-';
    ++i;
  }
  int64_t whole = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) whole = std::min<int64_t>(whole * 10 + (s[i] - '0'), 1'000'000'000);
  int64_t tenths = whole * 10;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      tenths += s[i] - '0';
      ++i;
      if (i < s.size() && s[i] >= '5' && s[i] <= '9') ++tenths;
    }
  }
  return negative ? -tenths : tenths;
}

}  // namespace

int64_t sort_watts(std::string_view watts) {
  size_t i = 0;
  while (i < watts.size() && watts[i] == ' ') ++i;
  int64_t v = 0;
  // Capped far beyond what five characters hold, so that any text gives a value.
  for (; i < watts.size() && watts[i] >= '0' && watts[i] <= '9'; ++i)
    v = std::min<int64_t>(v * 10 + (watts[i] - '0'), 1'000'000'000);
  return v;
}

std::optional<InputRange> input_range(std::string_view range) {
  // A plain loop: the field is 7 characters, and this runs for every DC/DC model searched.
  size_t p = 0;
  while (p < range.size() && range[p] != '-') ++p;
  if (p == range.size()) return std::nullopt;
  return InputRange{text_to_tenths(range.substr(0, p + 1)), text_to_tenths(range.substr(p + 1))};
}

MatchResult match_ac(const AcRequest& request, std::span<const AcEntry> table, const Collation& collation) {
  return match<AcKind>(request, table, collation);
}

MatchResult match_dc(const DcRequest& request, std::span<const DcEntry> table, const Collation& collation) {
  return match<DcKind>(request, table, collation);
}

int outs_of(const AcEntry& e) { return std::min<int>(e.image[AcKind::kShape.outs], AcKind::kOutputs); }
int outs_of(const DcEntry& e) { return std::min<int>(e.image[DcKind::kShape.outs], DcKind::kOutputs); }

namespace {

template <class Kind>
std::optional<int64_t> current_of_output(const typename Kind::Entry& e, int output) {
  if (output < 1 || output > Kind::kOutputs) return std::nullopt;
  return current_of(e.image.data(), Kind::kShape.rating_unit,
                    e.image.data() + Kind::kShape.output + kOutputSize * static_cast<size_t>(output - 1));
}

}  // namespace

std::optional<int64_t> output_current(const AcEntry& e, int output) { return current_of_output<AcKind>(e, output); }
std::optional<int64_t> output_current(const DcEntry& e, int output) { return current_of_output<DcKind>(e, output); }

bool tech_matches(const AcEntry& e, char tech, const Collation& collation) {
  return collation.same(e.image[AcRecord::kTech], static_cast<uint8_t>(tech));
}

bool input_matches(const DcEntry& e, int64_t input_tenths) {
  if (volts_at(&e.image[DcRecord::kInput]) * 10LL == input_tenths) return true;
  const auto range = input_range({reinterpret_cast<const char*>(&e.image[DcRecord::kInputRange]), 7});
  return range && input_tenths >= range->low_tenths && input_tenths <= range->high_tenths;
}

namespace {

template <class Kind>
Assignment assign_one(const typename Kind::Entry& e, std::span<const WantOutput> want, const LeastCurrents& least,
                      const Collation& collation) {
  constexpr RecordShape shape = Kind::kShape;
  Assignment a;
  const int count = std::min<int>(static_cast<int>(want.size()), static_cast<int>(shape.outputs));
  Wanted w[kAcOutputs]{};
  for (int k = 0; k < count; ++k)
    w[k] = {static_cast<uint8_t>(want[static_cast<size_t>(k)].polarity), want[static_cast<size_t>(k)].volts};
  const int outs = outs_of(e);
  if (any_least(least, count)) {
    a.served = assign_least(e.image.data(), shape, outs, w, least, count, collation, a.served_by);
  } else {
    assign(e.image.data(), shape, outs, w, count, collation, a.served_by);
    for (int k = 0; k < count; ++k) a.served += a.served_by[static_cast<size_t>(k)] != 0;
  }
  return a;
}

}  // namespace

Assignment assign_outputs(const AcEntry& e, std::span<const WantOutput> want, const LeastCurrents& least,
                          const Collation& collation) {
  return assign_one<AcKind>(e, want, least, collation);
}
Assignment assign_outputs(const DcEntry& e, std::span<const WantOutput> want, const LeastCurrents& least,
                          const Collation& collation) {
  return assign_one<DcKind>(e, want, least, collation);
}

}  // namespace kx::app
