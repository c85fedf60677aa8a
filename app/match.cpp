#include "app/match.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "app/catalog_kind.h"

#include "storage/codec.h"

namespace kx::app {

namespace {

// VOLTS, decimal(3,0): a sign nibble and three digit nibbles.
inline int volts_at(const uint8_t* p) {
  const int v = (p[0] & 0x0F) * 100 + (p[1] >> 4) * 10 + (p[1] & 0x0F);
  return (p[0] & 0x80) ? -v : v;
}

// The requested outputs with their volts as the image stores them are compared numerically.
struct Wanted {
  uint8_t polarity;
  int volts;
};

// Whether an assignment stops at the first requested output left without one (enough to
// tell that a model fails) or goes on to give every requested output what it can (a
// looked-up model's row, a tool's account of a model).
enum class Assign : bool { kUntilUnmet, kWhole };

// Gives each requested output the first model output of its polarity and volts that no
// earlier one took. False when one finds none; served then holds what was found, up to
// that one (kUntilUnmet) or for every requested output (kWhole).
template <Assign How>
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
    if (served[static_cast<size_t>(k)] == 0) {
      if constexpr (How == Assign::kUntilUnmet) return false;
      all = false;
    }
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
// the one kept where it meets the minimums. Returns how many are served. A requested output
// that no augmenting path reaches leaves the largest assignment short of count, so
// kUntilUnmet returns there (with served untouched).
template <Assign How>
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
    if (augment(augment, k, seen))
      ++n;
    else if constexpr (How == Assign::kUntilUnmet)
      return n;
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

// f(std::integral_constant<size_t, i>) for i = 0 .. N-1, written out.
template <size_t N, class F>
inline void unfold(F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) { (f(std::integral_constant<size_t, I>{}), ...); }(
      std::make_index_sequence<N>{});
}

// f.template operator()<n>() for a runtime n in 0 .. Max.
template <int Max, class F>
inline void with_constant(int n, F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) { ((n == I ? f.template operator()<I>() : void()), ...); }(
      std::make_integer_sequence<int, Max + 1>{});
}

// The requested outputs as the scan compares them without least currents. Requested
// outputs of one polarity (through the collation) and volts form a class; an output can
// belong to one class at most, so the first-free-output rule gives the r-th requested
// output of a class (in request order) the r-th output of that class, and a model serves
// every requested output when it has as many outputs of each class as are asked. An output
// is in a class when its sign byte and its two volts bytes, with the three unused bits of
// the sign nibble cleared (kOutputBits), are one of the class's keys: every polarity
// character that collates as the class's, with every pair of bytes that decodes to its
// volts (digit nibbles above 9 included, and both signs for 0 volts).
constexpr uint32_t kOutputBits = 0x00FF8FFF;  // sign byte, volts bytes; little end first

struct OutputKeys {
  static constexpr int kMaxKeys = 8;
  int classes = 0;
  std::array<uint8_t, kAcOutputs> need{};      // requested outputs in each class
  std::array<uint8_t, kAcOutputs> class_of{};  // each requested output's class
  std::array<uint8_t, kAcOutputs> rank{};      // earlier requested outputs of its class
  bool unmatched = false;  // a class no output can be in (volts no two bytes decode to)
  int keys = 0;
  std::array<uint32_t, kMaxKeys> key{};  // in class order
  std::array<uint8_t, kMaxKeys> key_class{};
};

// The keys of the requested outputs; nothing when they would need more than kMaxKeys
// (a collating table that folds many characters into a polarity), where the scan decodes.
std::optional<OutputKeys> output_keys(const Wanted* want, int count, const Collation& collation) {
  OutputKeys k;
  std::array<int, kAcOutputs> first{};  // a requested output of each class
  for (int r = 0; r < count; ++r) {
    int c = 0;
    while (c < k.classes && !(collation.same(want[first[static_cast<size_t>(c)]].polarity, want[r].polarity) &&
                              want[first[static_cast<size_t>(c)]].volts == want[r].volts))
      ++c;
    if (c == k.classes) first[static_cast<size_t>(k.classes++)] = r;
    k.class_of[static_cast<size_t>(r)] = static_cast<uint8_t>(c);
    k.rank[static_cast<size_t>(r)] = k.need[static_cast<size_t>(c)]++;
  }
  for (int c = 0; c < k.classes; ++c) {
    const int before = k.keys;
    const Wanted& w = want[first[static_cast<size_t>(c)]];
    const int magnitude = w.volts < 0 ? -w.volts : w.volts;
    for (int polarity = 0; polarity < 256; ++polarity) {
      if (!collation.same(static_cast<uint8_t>(polarity), w.polarity)) continue;
      for (uint32_t sign : {0x00u, 0x80u}) {
        if ((sign != 0) != (w.volts < 0) && w.volts != 0) continue;
        for (int h = 0; h < 16; ++h)
          for (int t = 0; t < 16; ++t) {
            const int u = magnitude - 100 * h - 10 * t;
            if (u < 0 || u > 15) continue;
            if (k.keys == OutputKeys::kMaxKeys) return std::nullopt;
            k.key[static_cast<size_t>(k.keys)] = static_cast<uint32_t>(polarity) |
                                                 (sign | static_cast<uint32_t>(h)) << 8 |
                                                 static_cast<uint32_t>(t << 4 | u) << 16;
            k.key_class[static_cast<size_t>(k.keys++)] = static_cast<uint8_t>(c);
          }
      }
    }
    if (k.keys == before) k.unmatched = true;
  }
  return k;
}

// A model's outputs laid out for comparing two at a time: output j's kOutputBits in the
// 32-bit half j / kWords of word j % kWords. A half equals a key exactly when the key's
// and the half's exclusive or is 0, which adding 0x00FFFFFF tells in bit 24 of the half.
template <size_t N>
struct PackedOutputs {
  static constexpr size_t kWords = (N + 1) / 2;
  static constexpr uint64_t kCarry = 0x00FFFFFF00FFFFFFULL;
  static constexpr uint64_t kFlags = 0x0100000001000000ULL;
  uint64_t word[kWords];

  // The outputs of a record image whose OUTPUT group begins at output.
  explicit PackedOutputs(const uint8_t* output) {
    unfold<kWords>([&](auto w) {
      uint64_t high = 0;
      if constexpr (w + kWords < N) high = static_cast<uint64_t>(bytes_at(output + kOutputSize * (w + kWords))) << 32;
      word[w] = (bytes_at(output + kOutputSize * w) | high) & (kOutputBits * 0x100000001ULL);
    });
  }
  // An output's first four bytes, the first one lowest (one load where that is the
  // machine's own order).
  static uint32_t bytes_at(const uint8_t* o) {
    if constexpr (std::endian::native == std::endian::little) {
      uint32_t u;
      std::memcpy(&u, o, 4);
      return u;
    } else {
      return static_cast<uint32_t>(o[0]) | static_cast<uint32_t>(o[1]) << 8 | static_cast<uint32_t>(o[2]) << 16 |
             static_cast<uint32_t>(o[3]) << 24;
    }
  }
  // Per word, bit 24 and bit 56 set where the half is not key.
  void differ(uint32_t key, uint64_t (&out)[kWords]) const {
    const uint64_t both = key * 0x100000001ULL;
    unfold<kWords>([&](auto w) { out[w] = (word[w] ^ both) + kCarry; });
  }
  // The outputs (bit j: output j) whose flag in a differ() result is clear.
  static unsigned equal(const uint64_t (&d)[kWords]) {
    uint64_t f = 0;
    unfold<kWords>([&](auto w) { f |= (d[w] & kFlags) << w; });
    const unsigned low = static_cast<unsigned>(f >> 24) & ((1u << kWords) - 1);
    const unsigned high = static_cast<unsigned>(f >> (56 - kWords)) & (((1u << (N - kWords)) - 1) << kWords);
    return ~(low | high) & ((1u << N) - 1);
  }
};

// Model number equality with the entered number (blank padded to 15): two 8-byte words
// that overlap by one, then, where they differ, character by character through the
// collation.
inline bool same_model(const uint8_t* model, const std::array<char, kModelLength>& entered,
                       const Collation& collation) {
  static_assert(kModelLength == 15);
  uint64_t a0, a1, b0, b1;
  std::memcpy(&a0, model, 8);
  std::memcpy(&a1, model + 7, 8);
  std::memcpy(&b0, entered.data(), 8);
  std::memcpy(&b1, entered.data() + 7, 8);
  if (a0 == b0 && a1 == b1) return true;
  if (!collation.on) return false;
  for (size_t i = 0; i < kModelLength; ++i)
    if (!collation.same(model[i], static_cast<uint8_t>(entered[i]))) return false;
  return true;
}

// How many of the five low bits are set.
constexpr std::array<uint8_t, 32> kBitCount = [] {
  std::array<uint8_t, 32> n{};
  for (unsigned i = 0; i < 32; ++i) n[i] = static_cast<uint8_t>((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1) + (i >> 4));
  return n;
}();

// The scan, over the kind's descriptor: Kind::accepts says whether a model passes the
// kind's own test. Each model is tested in the order of the work each test takes: its
// output count, an AC/DC model's technology letter, its outputs, a DC/DC model's input
// voltage, its number against the entered one.
template <class Kind>
MatchResult match(const typename Kind::Request& request, std::span<const typename Kind::Entry> table,
                  const Collation& collation) {
  using Entry = typename Kind::Entry;
  constexpr RecordShape shape = Kind::kShape;
  constexpr int kOutputs = static_cast<int>(shape.outputs);
  constexpr bool kTech = std::is_same_v<Kind, AcKind>;
  MatchResult result;
  const int count = std::clamp(request.want_count, 0, kOutputs);
  Wanted want[kAcOutputs]{};
  for (int k = 0; k < count; ++k)
    want[k] = {static_cast<uint8_t>(request.want_output[static_cast<size_t>(k)].polarity),
               request.want_output[static_cast<size_t>(k)].volts};
  std::array<char, kModelLength> entered;
  entered.fill(' ');
  std::memcpy(entered.data(), request.entered_model.data(), std::min(request.entered_model.size(), kModelLength));

  auto outs_of = [&](const Entry& e) { return std::min<int>(e.image[shape.outs], kOutputs); };
  const bool least = any_least(request.least_current, count);
  // Whether the model's outputs serve every requested output, and which serve them.
  auto assign_any = [&]<Assign How>(const Entry& e, int outs, std::array<uint8_t, kAcOutputs>& served) {
    if (!least) return assign<How>(e.image.data(), shape, outs, want, count, collation, served);
    return assign_least<How>(e.image.data(), shape, outs, want, request.least_current, count, collation, served) ==
           count;
  };

  // The looked-up model goes in first with SORT_WATTS 0: no WATTS text gives less, and the
  // sort keeps equal values in the order they were added, so it stays at the head.
  if (request.looked_up && *request.looked_up >= 1 && *request.looked_up <= static_cast<int64_t>(table.size())) {
    const Entry& e = table[static_cast<size_t>(*request.looked_up - 1)];
    Match m{*request.looked_up, 0, {}};
    (void)assign_any.template operator()<Assign::kWhole>(e, outs_of(e), m.served_by);
    result.exact.push_back(m);
  }

  auto add = [&](size_t i, int outs, const Match& m) {
    Match& added = (outs == count ? result.exact : result.alternate).emplace_back(m);
    added.entry = static_cast<int64_t>(i) + 1;
    added.sort_watts = sort_watts({reinterpret_cast<const char*>(table[i].image.data()) + shape.watts, 5});
  };
  // The technology letter: a model passes where its letter collates as the requested one.
  uint8_t tech = 0;
  if constexpr (kTech) tech = collation.fold[static_cast<uint8_t>(request.tech)];
  auto tech_ok = [&](const uint8_t* image) {
    if constexpr (kTech)
      return collation.fold[image[AcRecord::kTech]] == tech;
    else
      return true;
  };
  auto kind_ok = [&](const Entry& e) {
    if constexpr (kTech)
      return true;
    else
      return Kind::accepts(e, request, collation);
  };

  const std::optional<OutputKeys> keys = least ? std::nullopt : output_keys(want, count, collation);
  Match m;
  if (!keys) {
    for (size_t i = 0; i < table.size(); ++i) {
      const Entry& e = table[i];
      const int outs = outs_of(e);
      if (outs < count || !tech_ok(e.image.data())) continue;
      if (!assign_any.template operator()<Assign::kUntilUnmet>(e, outs, m.served_by) || !kind_ok(e)) continue;
      if (same_model(e.image.data(), entered, collation)) continue;
      add(i, outs, m);
    }
  } else {
    // The keys' count as a constant, so that the loops over keys and outputs unfold.
    auto scan = [&]<int Keys>() {
      using Packed = PackedOutputs<shape.outputs>;
      const OutputKeys k = *keys;
      const int classes = k.classes, wanted = count;
      // The four bytes read for each output take the byte after its volts.
      static_assert(shape.output + kOutputSize * (shape.outputs - 1) + 4 <= sizeof(Entry::image));
      for (size_t i = 0; i < table.size(); ++i) {
        const uint8_t* image = table[i].image.data();
        const int outs = std::min<int>(image[shape.outs], kOutputs);
        const Packed packed(image + shape.output);
        // differ[c]: per word, the flags of the outputs not in class c.
        uint64_t differ[kAcOutputs][Packed::kWords];
        unfold<Keys>([&](auto t) {
          uint64_t d[Packed::kWords];
          packed.differ(k.key[t], d);
          uint64_t (&into)[Packed::kWords] = differ[k.key_class[t]];
          // A class's keys come one after another: its first one sets its flags.
          bool first = true;
          if constexpr (t > 0) first = k.key_class[t] != k.key_class[t - 1];
          if (first)
            unfold<Packed::kWords>([&](auto w) { into[w] = d[w]; });
          else
            unfold<Packed::kWords>([&](auto w) { into[w] &= d[w]; });
        });
        const unsigned live = (1u << outs) - 1;
        unsigned in[kAcOutputs];
        bool all = (outs >= wanted) & tech_ok(image);
        for (int c = 0; c < classes; ++c) {
          in[c] = Packed::equal(differ[c]) & live;
          all &= kBitCount[in[c]] >= k.need[static_cast<size_t>(c)];
        }
        if (!all || !kind_ok(table[i]) || same_model(image, entered, collation)) continue;
        for (int r = 0; r < wanted; ++r) {
          unsigned bits = in[k.class_of[static_cast<size_t>(r)]];
          for (int skip = k.rank[static_cast<size_t>(r)]; skip > 0; --skip) bits &= bits - 1;
          m.served_by[static_cast<size_t>(r)] = static_cast<uint8_t>(std::countr_zero(bits) + 1);
        }
        add(i, outs, m);
      }
    };
    if (!keys->unmatched) with_constant<OutputKeys::kMaxKeys>(keys->keys, scan);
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
    a.served = assign_least<Assign::kWhole>(e.image.data(), shape, outs, w, least, count, collation, a.served_by);
  } else {
    assign<Assign::kWhole>(e.image.data(), shape, outs, w, count, collation, a.served_by);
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
