#include "app/match.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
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

// f(std::integral_constant<size_t, i>) for i = 0 .. N-1, written out.
template <size_t N, class F>
[[gnu::always_inline]] inline void unfold(F&& f) {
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
  std::array<uint8_t, kAcOutputs> need{};      // requested outputs in each class (0 past the last)
  std::array<uint8_t, kAcOutputs> class_of{};  // each requested output's class
  std::array<uint8_t, kAcOutputs> rank{};      // earlier requested outputs of its class
  bool unmatched = false;  // a class no output can be in (volts no two bytes decode to)
  int keys = 0;
  std::array<uint32_t, kMaxKeys> key{};  // in class order
  std::array<uint8_t, kMaxKeys> key_class{};
  std::array<uint8_t, kMaxKeys> key_shift{};  // 5 × its class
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
            k.key_shift[static_cast<size_t>(k.keys)] = static_cast<uint8_t>(5 * c);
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
  [[gnu::always_inline]] void differ(uint32_t key, uint64_t (&out)[kWords]) const {
    const uint64_t both = key * 0x100000001ULL;
    unfold<kWords>([&](auto w) { out[w] = (word[w] ^ both) + kCarry; });
  }
  // The outputs (bit j: output j) whose flag in a differ() result is clear.
  [[gnu::always_inline]] static unsigned equal(const uint64_t (&d)[kWords]) {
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
  for (unsigned i = 0; i < 32; ++i)
    n[i] = static_cast<uint8_t>((i & 1) + ((i >> 1) & 1) + ((i >> 2) & 1) + ((i >> 3) & 1) + (i >> 4));
  return n;
}();

// SORT_WATTS of a five-character WATTS text (as sort_watts), the five characters taken at
// once: the leading blanks and then the digits found from per-byte flags, the digits
// moved to the top of a word and summed pairwise.
inline uint32_t watts_of(const uint8_t* p) {
  uint64_t x = 0;
  for (int c = 0; c < 5; ++c) x |= static_cast<uint64_t>(p[c]) << (8 * c);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7FULL, kHigh = 0x8080808080ULL, kEnd = 1ULL << 47;
  // Bit 7 of each byte: the character is not a blank; is not a digit.
  const uint64_t blank = x ^ 0x2020202020ULL;
  const uint64_t not_blank = (((blank & kLow7) + kLow7) | blank) & kHigh;
  const uint64_t digit = x ^ 0x3030303030ULL;  // a digit's value where it is one
  const uint64_t not_digit = (((digit & kLow7) + 0x7676767676ULL) | digit) & kHigh;
  const int lead = std::countr_zero(not_blank | kEnd) / 8;  // 0 to 5
  const int digits = std::countr_zero((not_digit | kEnd) >> (8 * lead)) / 8;
  uint64_t v = (digit >> (8 * lead)) & ((1ULL << (8 * digits)) - 1);
  v <<= (8 * (8 - digits)) & 63;  // digits 0 leaves v 0
  v = (v & 0x0F0F0F0F0F0F0F0FULL) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FFULL) * 6553601 >> 16;
  v = (v & 0x0000FFFF0000FFFFULL) * 42949672960001ULL >> 32;
  return static_cast<uint32_t>(v);
}

// The models a scan lists, in table order, held compactly until they are put in list
// order: the entry's index (0-based; 40 bits), its SORT_WATTS (at most 10^9) and the
// outputs serving the requested ones. Held in chunks of a fixed size, so that growing moves
// nothing that was found.
struct Found {
  uint32_t index_low;
  uint32_t watts;
  std::array<uint8_t, kAcOutputs> served;
  uint8_t index_high;
};

class FoundList {
 public:
  // served: byte r (from the lowest) the output serving requested output r.
  void add(size_t index, int64_t watts, uint64_t served) {
    if (used_ == kChunk) {
      chunks_.push_back(std::make_unique<Found[]>(kChunk));
      used_ = 0;
    }
    const auto w = static_cast<uint32_t>(watts);
    Found& f = chunks_.back()[used_++];
    f.index_low = static_cast<uint32_t>(index);
    f.watts = w;
    unfold<kAcOutputs>([&](auto r) { f.served[r] = static_cast<uint8_t>(served >> (8 * r)); });
    f.index_high = static_cast<uint8_t>(index >> 32);
    low_ = std::min(low_, w);
    high_ = std::max(high_, w);
    ++size_;
  }

  // Appends the models found to list in list order: ascending watts, equal watts in the
  // order they were found. Watts texts have five characters, so the values mostly span a
  // small range and a counting sort places them straight into the list.
  void append_sorted(std::vector<Match>& list) const {
    const size_t base = list.size();
    list.resize(base + size_);
    if (size_ == 0) return;
    const uint64_t span = static_cast<uint64_t>(high_ - low_) + 1;
    if (span > 2 * size_ + 65536) {
      size_t at = base;
      each([&](const Found& f) { set_match(list[at++], f); });
      std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(base), list.end(),
                       [](const Match& a, const Match& b) { return a.sort_watts < b.sort_watts; });
      return;
    }
    std::vector<size_t> start(span + 1, 0);
    each([&](const Found& f) { ++start[f.watts - low_ + 1]; });
    start[0] = base;
    for (size_t i = 1; i <= span; ++i) start[i] += start[i - 1];
    each([&](const Found& f) { set_match(list[start[f.watts - low_]++], f); });
  }

 private:
  static constexpr size_t kChunk = 4096;

  template <class F>
  void each(F&& f) const {
    for (size_t c = 0; c < chunks_.size(); ++c) {
      const size_t n = c + 1 < chunks_.size() ? kChunk : used_;
      for (size_t i = 0; i < n; ++i) f(chunks_[c][i]);
    }
  }
  // Field by field in place: a Match made aside and copied whole is read back before its
  // bytes are all written.
  static void set_match(Match& m, const Found& f) {
    m.entry = static_cast<int64_t>(static_cast<uint64_t>(f.index_high) << 32 | f.index_low) + 1;
    m.sort_watts = f.watts;
    std::memcpy(m.served_by.data(), f.served.data(), kAcOutputs);
  }

  std::vector<std::unique_ptr<Found[]>> chunks_;
  size_t used_ = kChunk;  // in the last chunk
  size_t size_ = 0;
  uint32_t low_ = UINT32_MAX, high_ = 0;
};

// What the scan asks of every model, made once per search.
template <class Kind>
struct Search {
  using Entry = typename Kind::Entry;
  static constexpr RecordShape kShape = Kind::kShape;
  static constexpr int kOutputs = static_cast<int>(kShape.outputs);
  // The kind's own test is one character, tested with the output count.
  static constexpr bool kLetter = Kind::kLetterAt.has_value();

  const typename Kind::Request& request;
  const Collation& collation;
  int count;
  Wanted want[kAcOutputs];
  std::array<char, kModelLength> entered;
  uint8_t letter;  // the collating byte of the letter the kind's own test asks for
  FoundList exact, alternate;

  Search(const typename Kind::Request& r, const Collation& c)
      : request(r), collation(c), count(std::clamp(r.want_count, 0, kOutputs)), want{}, letter(0) {
    for (int k = 0; k < count; ++k)
      want[k] = {static_cast<uint8_t>(r.want_output[static_cast<size_t>(k)].polarity),
                 r.want_output[static_cast<size_t>(k)].volts};
    entered.fill(' ');
    std::memcpy(entered.data(), r.entered_model.data(), std::min(r.entered_model.size(), kModelLength));
    if constexpr (kLetter) letter = c.fold[static_cast<uint8_t>(Kind::letter(r))];
  }

  static int outs_of(const uint8_t* image) { return std::min<int>(image[kShape.outs], kOutputs); }
  // The tests that read one byte each: the output count and a one-character own test.
  bool cheap_ok(const uint8_t* image, int outs) const {
    if constexpr (kLetter)
      return (outs >= count) & (collation.fold[image[*Kind::kLetterAt]] == letter);
    else
      return outs >= count;
  }
  // The kind's own test where it is more than one character (a DC/DC model's input voltage).
  bool kind_ok(const Entry& e) const {
    if constexpr (kLetter)
      return true;
    else
      return Kind::accepts(e, request, collation);
  }
  bool entered_ok(const uint8_t* image) const { return !same_model(image, entered, collation); }
  void add(const Entry& e, size_t index, int outs, uint64_t served) {
    (outs == count ? exact : alternate).add(index, watts_of(e.image.data() + kShape.watts), served);
  }
  void add(const Entry& e, size_t index, int outs, const std::array<uint8_t, kAcOutputs>& served) {
    uint64_t packed = 0;
    for (size_t r = 0; r < kAcOutputs; ++r) packed |= static_cast<uint64_t>(served[r]) << (8 * r);
    add(e, index, outs, packed);
  }
};

// A model's outputs in each class, five bits a class, of the outputs in live. A class's
// keys come one after another: acc holds the flags of the class being taken, where an
// output differs from the class where it differs from each of its keys.
template <int Keys, class Packed>
[[gnu::always_inline]] inline uint32_t classes_in(const Packed& packed, const OutputKeys& k, unsigned live) {
  uint32_t in = 0;
  if constexpr (Keys > 0) {
    uint64_t acc[Packed::kWords];
    unfold<Keys>([&](auto t) {
      uint64_t d[Packed::kWords];
      packed.differ(k.key[t], d);
      if constexpr (t == 0) {
        unfold<Packed::kWords>([&](auto w) { acc[w] = d[w]; });
      } else if (k.key_class[t] != k.key_class[t - 1]) {
        in |= (Packed::equal(acc) & live) << k.key_shift[t - 1];
        unfold<Packed::kWords>([&](auto w) { acc[w] = d[w]; });
      } else {
        unfold<Packed::kWords>([&](auto w) { acc[w] &= d[w]; });
      }
    });
    in |= (Packed::equal(acc) & live) << k.key_shift[Keys - 1];
  }
  return in;
}

// The scan with the keys: models from..to of the table (at most kBlock), in two rounds. The
// first compares outputs and notes, without a branch, each model whose outputs and cheap
// tests pass, with the outputs it has in each class; the second takes the noted models
// through the remaining tests and lists them. Skip: the cheap tests decide with a branch
// whether a model's outputs are compared at all (the better way where most models fail
// them). Returns how many models passed the cheap tests.
constexpr size_t kBlock = 4096;

template <class Kind, int Keys, bool Skip>
size_t scan_keys(Search<Kind>& s, const OutputKeys& keys, std::span<const typename Kind::Entry> table, size_t from,
                 size_t to) {
  using Packed = PackedOutputs<Kind::kShape.outputs>;
  // The four bytes read for each output take the byte after its volts.
  static_assert(Kind::kShape.output + kOutputSize * (Kind::kShape.outputs - 1) + 4 <= sizeof(Kind::Entry::image));
  static_assert(kAcOutputs * 5 <= 32);
  const OutputKeys k = keys;
  // A noted model: its place in the block and, five bits a class, its outputs in each class.
  struct Noted {
    uint32_t at;
    uint32_t in;
  };
  Noted noted[kBlock];
  size_t n = 0, passed = 0;
  for (size_t i = from; i < to; ++i) {
    const uint8_t* image = table[i].image.data();
    const int outs = Search<Kind>::outs_of(image);
    const bool cheap = s.cheap_ok(image, outs);
    passed += cheap;
    if constexpr (Skip)
      if (!cheap) continue;
    const uint32_t in = classes_in<Keys>(Packed(image + Kind::kShape.output), k, (1u << outs) - 1);
    bool all = cheap;
    unfold<std::min(Keys, kAcOutputs)>([&](auto c) {
      all &= kBitCount[(in >> (5 * c)) & 31] >= k.need[c];
    });
    noted[n] = {static_cast<uint32_t>(i - from), in};
    n += all;
  }
  for (size_t q = 0; q < n; ++q) {
    const size_t i = from + noted[q].at;
    const uint8_t* image = table[i].image.data();
    if (!s.kind_ok(table[i]) || !s.entered_ok(image)) continue;
    uint64_t served = 0;
    for (int r = 0; r < s.count; ++r) {
      unsigned bits = noted[q].in >> (5 * k.class_of[static_cast<size_t>(r)]);
      for (int skip = k.rank[static_cast<size_t>(r)]; skip > 0; --skip) bits &= bits - 1;
      served |= static_cast<uint64_t>(std::countr_zero(bits) + 1) << (8 * r);
    }
    s.add(table[i], i, Search<Kind>::outs_of(image), served);
  }
  return passed;
}

// The scan, over the kind's descriptor: Kind::accepts says whether a model passes the
// kind's own test. Each model is tested in the order of the work each test takes: its
// output count and an AC/DC model's technology letter, its outputs, a DC/DC model's input
// voltage, its number against the entered one.
template <class Kind>
MatchResult match(const typename Kind::Request& request, std::span<const typename Kind::Entry> table,
                  const Collation& collation) {
  using Entry = typename Kind::Entry;
  constexpr RecordShape shape = Kind::kShape;
  Search<Kind> s(request, collation);
  MatchResult result;
  const int count = s.count;
  const bool least = any_least(request.least_current, count);
  // Whether the model's outputs serve every requested output, and which serve them.
  auto assign_any = [&]<Assign How>(const Entry& e, int outs, std::array<uint8_t, kAcOutputs>& served) {
    if (!least) return assign<How>(e.image.data(), shape, outs, s.want, count, collation, served);
    return assign_least<How>(e.image.data(), shape, outs, s.want, request.least_current, count, collation,
                             served) == count;
  };

  // The looked-up model heads the exact list.
  if (request.looked_up && *request.looked_up >= 1 && *request.looked_up <= static_cast<int64_t>(table.size())) {
    const Entry& e = table[static_cast<size_t>(*request.looked_up - 1)];
    Match m{*request.looked_up, 0, {}};
    (void)assign_any.template operator()<Assign::kWhole>(e, Search<Kind>::outs_of(e.image.data()), m.served_by);
    result.exact.push_back(m);
  }

  const std::optional<OutputKeys> keys = least ? std::nullopt : output_keys(s.want, count, collation);
  if (!keys) {
    std::array<uint8_t, kAcOutputs> served{};
    for (size_t i = 0; i < table.size(); ++i) {
      const Entry& e = table[i];
      const int outs = Search<Kind>::outs_of(e.image.data());
      if (!s.cheap_ok(e.image.data(), outs)) continue;
      if (!assign_any.template operator()<Assign::kUntilUnmet>(e, outs, served) || !s.kind_ok(e)) continue;
      if (s.entered_ok(e.image.data())) s.add(e, i, outs, served);
    }
  } else if (!keys->unmatched) {
    // In blocks, each scanned the way that suited the block before: with the branch while
    // fewer than 40 % of the models pass the cheap tests.
    with_constant<OutputKeys::kMaxKeys>(keys->keys, [&]<int Keys>() {
      bool skip = true;
      for (size_t from = 0; from < table.size(); from += kBlock) {
        const size_t to = std::min(table.size(), from + kBlock);
        const size_t passed = skip ? scan_keys<Kind, Keys, true>(s, *keys, table, from, to)
                                   : scan_keys<Kind, Keys, false>(s, *keys, table, from, to);
        skip = passed * 10 < (to - from) * 4;
      }
    });
  }
  s.exact.append_sorted(result.exact);
  s.alternate.append_sorted(result.alternate);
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
