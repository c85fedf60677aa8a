// The matching's code, written once over a kind's descriptor (app/catalog_kind.h) and
// included by app/match.h: the declarations and their contracts are there. scan:: holds
// what the scan is made of; nothing outside the matching uses it.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "storage/codec.h"

namespace kx::app {

namespace scan {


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
                   const Collation& collation, std::array<uint8_t, kMaxOutputs>& served) {
  unsigned taken = 0;
  bool all = true;
  for (int k = 0; k < count; ++k) {
    served[static_cast<size_t>(k)] = 0;
    for (int j = 0; j < outs; ++j) {
      if (taken & (1u << j)) continue;
      const uint8_t* o = image + shape.output + kOutputSize * static_cast<size_t>(j);
      if (collation.same(o[0], want[k].polarity) && packed_volts(o + 1) == want[k].volts) {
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
inline std::optional<int64_t> current_of(const uint8_t* image, size_t unit_at, const uint8_t* output) {
  const uint8_t u0 = image[unit_at], u1 = image[unit_at + 1];
  auto is = [](uint8_t c, char l) { return c == static_cast<uint8_t>(l) || c == static_cast<uint8_t>(l - 'a' + 'A'); };
  const int64_t hundredths = storage::decode_decimal_scaled(output + 3, 5, 2);
  if ((is(u0, 'a') && u1 == ' ') || (u0 == ' ' && is(u1, 'a'))) return hundredths * 1000;
  if (is(u0, 'm') && is(u1, 'a')) return hundredths;
  return std::nullopt;
}

inline bool any_least(const LeastCurrents& least, int count) {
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
inline int assign_least(const uint8_t* image, const RecordShape& shape, int outs, const Wanted* want,
                 const LeastCurrents& least, int count, const Collation& collation,
                 std::array<uint8_t, kMaxOutputs>& served) {
  bool edge[kMaxOutputs][kMaxOutputs] = {};
  for (int j = 0; j < outs; ++j) {
    const uint8_t* o = image + shape.output + kOutputSize * static_cast<size_t>(j);
    const std::optional<int64_t> current = current_of(image, shape.rating_unit, o);
    for (int k = 0; k < count; ++k) {
      const std::optional<int64_t>& min = least[static_cast<size_t>(k)];
      edge[k][j] = packed_volts(o + 1) == want[k].volts && collation.same(o[0], want[k].polarity) &&
                   (!min || (current && *current >= *min));
    }
  }
  int owner[kMaxOutputs];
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
  for (int k = 0; k < kMaxOutputs; ++k) served[static_cast<size_t>(k)] = 0;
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
inline constexpr uint32_t kOutputBits = 0x00FF8FFF;  // sign byte, volts bytes; little end first

struct OutputKeys {
  static constexpr int kMaxKeys = 8;
  int classes = 0;
  std::array<uint8_t, kMaxOutputs> need{};      // requested outputs in each class (0 past the last)
  std::array<uint8_t, kMaxOutputs> class_of{};  // each requested output's class
  std::array<uint8_t, kMaxOutputs> rank{};      // earlier requested outputs of its class
  bool unmatched = false;  // a class no output can be in (volts no two bytes decode to)
  int keys = 0;
  std::array<uint32_t, kMaxKeys> key{};  // in class order
  std::array<uint8_t, kMaxKeys> key_class{};
  std::array<uint8_t, kMaxKeys> key_shift{};  // 5 × its class
  std::array<uint8_t, kMaxKeys> count_shift{};  // 24 - 4 × its class
  // For each OUTS, a nibble a class (from the lowest): 7 + the class's need - OUTS. With a
  // class's count of live outputs outside it added, bit 3 of its nibble is clear exactly
  // when it has as many outputs as it needs (the sum stays within 3 to 12). No output is in
  // two classes, so a model with fewer outputs than requested fails in one class at least.
  std::array<uint64_t, kMaxOutputs + 1> bias{};
};

// The keys of the requested outputs; nothing when they would need more than kMaxKeys
// (a collating table that folds many characters into a polarity), where the scan decodes.
inline std::optional<OutputKeys> output_keys(const Wanted* want, int count, const Collation& collation) {
  OutputKeys k;
  std::array<int, kMaxOutputs> first{};  // a requested output of each class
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
            k.count_shift[static_cast<size_t>(k.keys)] = static_cast<uint8_t>(24 - 4 * c);
            k.key_class[static_cast<size_t>(k.keys++)] = static_cast<uint8_t>(c);
          }
      }
    }
    if (k.keys == before) k.unmatched = true;
  }
  uint64_t needs = 0, ones = 0;
  for (int c = 0; c < k.classes; ++c) {
    needs += static_cast<uint64_t>(7 + k.need[static_cast<size_t>(c)]) << (4 * c);
    ones += 1ULL << (4 * c);
  }
  for (size_t outs = 0; outs < k.bias.size(); ++outs) k.bias[outs] = needs - outs * ones;
  return k;
}

// Four bytes, the first one lowest (one load where that is the machine's own order).
inline uint32_t bytes_at(const uint8_t* o) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t u;
    std::memcpy(&u, o, 4);
    return u;
  } else {
    return static_cast<uint32_t>(o[0]) | static_cast<uint32_t>(o[1]) << 8 | static_cast<uint32_t>(o[2]) << 16 |
           static_cast<uint32_t>(o[3]) << 24;
  }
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
  using Words = std::array<uint64_t, kWords>;
  // For each OUTS, the flags of the outputs it counts.
  static constexpr std::array<Words, N + 1> kLive = [] {
    std::array<Words, N + 1> live{};
    for (size_t outs = 0; outs <= N; ++outs)
      for (size_t j = 0; j < outs; ++j) live[outs][j % kWords] |= 1ULL << (j < kWords ? 24 : 56);
    return live;
  }();

  // The outputs of a record image whose OUTPUT group begins at output.
  explicit PackedOutputs(const uint8_t* output) {
    unfold<kWords>([&](auto w) {
      uint64_t high = 0;
      if constexpr (w + kWords < N) high = static_cast<uint64_t>(bytes_at(output + kOutputSize * (w + kWords))) << 32;
      word[w] = (bytes_at(output + kOutputSize * w) | high) & (kOutputBits * 0x100000001ULL);
    });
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

// The models a scan lists, in table order, held compactly until they are put in list
// order: one word each, SORT_WATTS (at most 99999: 17 bits) above the entry's index
// (0-based, 32 bits) above the outputs serving the requested ones (three bits each). A
// list's words thus ascend as the list does: by watts, and in table order among equal
// watts. Held in chunks of a fixed size, so that growing moves nothing that was found.
inline constexpr int kServedBits = 3;
inline constexpr int kIndexAt = kMaxOutputs * kServedBits;
inline constexpr int kWattsAt = kIndexAt + 32;
static_assert(kWattsAt + 17 <= 64);

inline uint64_t found_word(uint32_t watts, size_t index, uint64_t served) {
  return static_cast<uint64_t>(watts) << kWattsAt | static_cast<uint64_t>(index) << kIndexAt | served;
}

class FoundList {
 public:
  // 64 KiB: small enough to come from the heap's free memory rather than fresh pages.
  static constexpr size_t kChunk = 8192;

  // Room for n (at most kChunk) more models, written one after another from the place
  // returned; took(m) then keeps the first m of them.
  uint64_t* room(size_t n) {
    if (chunks_.empty() || chunks_.back().used + n > kChunk)
      chunks_.push_back({std::make_unique_for_overwrite<uint64_t[]>(kChunk), 0});
    return chunks_.back().words.get() + chunks_.back().used;
  }
  void took(size_t m) {
    chunks_.back().used += m;
    size_ += m;
  }

  // Appends the models found to list in list order. Watts texts have five characters, so
  // the values span a small range and a counting sort places them straight into the list.
  void append_sorted(std::vector<Match>& list) const {
    if (size_ == 0) return;
    const size_t base = list.size();
    uint64_t least = UINT64_MAX, most = 0;
    each([&](uint64_t f) {
      least = std::min(least, f);
      most = std::max(most, f);
    });
    const auto low = static_cast<uint32_t>(least >> kWattsAt);
    const size_t span = static_cast<size_t>(most >> kWattsAt) - low + 1;
    list.resize(base + size_);
    Match* out = list.data() + base;
    if (span > 2 * size_ + 65536) {
      std::vector<uint64_t> words;
      words.reserve(size_);
      each([&](uint64_t f) { words.push_back(f); });
      std::sort(words.begin(), words.end());
      for (size_t i = 0; i < size_; ++i) set_match(out[i], words[i]);
      return;
    }
    std::vector<uint32_t> start(span + 1, 0);
    each([&](uint64_t f) { ++start[(f >> kWattsAt) - low + 1]; });
    for (size_t i = 1; i <= span; ++i) start[i] += start[i - 1];
    each([&](uint64_t f) { set_match(out[start[(f >> kWattsAt) - low]++], f); });
  }

 private:
  struct Chunk {
    std::unique_ptr<uint64_t[]> words;
    size_t used;
  };

  template <class F>
  void each(F&& f) const {
    for (const Chunk& c : chunks_)
      for (size_t i = 0; i < c.used; ++i) f(c.words[i]);
  }
  // Written in place: a Match made aside and copied whole is read back before its bytes
  // are all written.
  static void set_match(Match& m, uint64_t f) {
    const auto entry = static_cast<uint32_t>(f >> kIndexAt) + 1;
    const auto watts = static_cast<uint32_t>(f >> kWattsAt);
    // Three bits an output to a byte an output.
    uint64_t bytes = 0;
    unfold<kMaxOutputs>([&](auto r) { bytes |= (f >> (kServedBits * r) & 7) << (8 * r); });
    if constexpr (kWholeMatchStores) {
      // Two stores where the layout allows (the bytes after served_by are padding).
      const uint64_t words[2] = {entry | static_cast<uint64_t>(watts) << 32, bytes};
      std::memcpy(&m, words, sizeof words);
    } else {
      m.entry = static_cast<int32_t>(entry);
      m.sort_watts = static_cast<int32_t>(watts);
      unfold<kMaxOutputs>([&](auto r) { m.served_by[r] = static_cast<uint8_t>(bytes >> (8 * r)); });
    }
  }
  static constexpr bool kWholeMatchStores = std::endian::native == std::endian::little && sizeof(Match) == 16 &&
                                            offsetof(Match, entry) == 0 && offsetof(Match, sort_watts) == 4 &&
                                            offsetof(Match, served_by) == 8;

  std::vector<Chunk> chunks_;
  size_t size_ = 0;
};

// What the scan asks of every model, made once per search.
template <class Kind>
struct Search {
  using Entry = typename Kind::Entry;
  static constexpr RecordShape kShape = Kind::kShape;
  static constexpr int kOutputs = static_cast<int>(kShape.outputs);
  static_assert(Entry::kWattsAt == kShape.watts);
  // The kind's own test is one character, tested with the output count.
  static constexpr bool kLetter = Kind::kLetterAt.has_value();

  const typename Kind::Request& request;
  const Collation& collation;
  int count;
  Wanted want[kMaxOutputs];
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
  bool cheap_ok(const uint8_t* image, int outs) const { return (outs >= count) & letter_ok(image); }
  bool letter_ok(const uint8_t* image) const {
    if constexpr (kLetter)
      return collation.fold[image[*Kind::kLetterAt]] == letter;
    else
      return true;
  }
  // The kind's own test where it is more than one character (a DC/DC model's input voltage).
  bool kind_ok(const Entry& e) const {
    if constexpr (kLetter)
      return true;
    else
      return Kind::accepts(e, request, collation);
  }
  bool entered_ok(const uint8_t* image) const { return !same_model(image, entered, collation); }
  // One model found, whose requested outputs are served as served says.
  void add(const Entry& e, size_t index, int outs, const std::array<uint8_t, kMaxOutputs>& served) {
    uint64_t packed = 0;
    for (size_t r = 0; r < kMaxOutputs; ++r) packed |= static_cast<uint64_t>(served[r]) << (kServedBits * r);
    FoundList& list = outs == count ? exact : alternate;
    *list.room(1) = found_word(e.sort_watts(), index, packed);
    list.took(1);
  }
};

// For kMaxOutputs bits of outputs and a rank, the number (1-based) of the output of that
// rank (0: the lowest) among them; 0 where there are too few.
inline constexpr std::array<std::array<uint8_t, kMaxOutputs>, 1u << kMaxOutputs> kNthOutput = [] {
  std::array<std::array<uint8_t, kMaxOutputs>, 1u << kMaxOutputs> nth{};
  for (unsigned bits = 0; bits < (1u << kMaxOutputs); ++bits) {
    size_t rank = 0;
    for (unsigned j = 0; j < kMaxOutputs; ++j)
      if (bits & (1u << j)) nth[bits][rank++] = static_cast<uint8_t>(j + 1);
  }
  return nth;
}();

// The keys taken class by class (a class's keys come one after another): for each class,
// done(acc, last) with acc the flags, per word, of the outputs that differ from each of the
// class's keys, and last the index of its last key (a constant, as the keys' count is).
template <int Keys, class Packed, class Done>
[[gnu::always_inline]] inline void each_class(const Packed& packed, const OutputKeys& k, Done&& done) {
  uint64_t acc[Packed::kWords];
  unfold<Keys>([&](auto t) {
    uint64_t d[Packed::kWords];
    packed.differ(k.key[t], d);
    if constexpr (t == 0) {
      unfold<Packed::kWords>([&](auto w) { acc[w] = d[w]; });
    } else if (k.key_class[t] != k.key_class[t - 1]) {
      done(acc, std::integral_constant<size_t, t - 1>{});
      unfold<Packed::kWords>([&](auto w) { acc[w] = d[w]; });
    } else {
      unfold<Packed::kWords>([&](auto w) { acc[w] &= d[w]; });
    }
  });
  done(acc, std::integral_constant<size_t, Keys - 1>{});
}

// A model's outputs in each class, five bits a class, of the outputs in live.
template <int Keys, class Packed>
[[gnu::always_inline]] inline uint32_t classes_in(const Packed& packed, const OutputKeys& k, unsigned live) {
  uint32_t in = 0;
  if constexpr (Keys > 0)
    each_class<Keys>(packed, k, [&](const uint64_t (&acc)[Packed::kWords], auto last) {
      in |= (Packed::equal(acc) & live) << k.key_shift[last];
    });
  return in;
}

// Whether a model's outputs serve every requested output: per class, the live outputs that
// differ from each of its keys, counted a nibble a class and set against OUTS less the
// class's need (OutputKeys::bias).
template <int Keys, class Packed>
[[gnu::always_inline]] inline bool serves_all(const Packed& packed, const OutputKeys& k,
                                              const typename Packed::Words& live, uint64_t bias) {
  if constexpr (Keys == 0) {
    return true;
  } else {
    uint64_t outside = 0;
    each_class<Keys>(packed, k, [&](const uint64_t (&acc)[Packed::kWords], auto last) {
      uint64_t sum = 0;
      unfold<Packed::kWords>([&](auto w) { sum += acc[w] & live[w]; });
      // The first key's class is the first.
      if constexpr (last == 0)
        outside += sum >> 24;
      else
        outside += sum >> k.count_shift[last];
    });
    // The two halves' counts added, nibble by nibble.
    return ((outside + (outside >> 32) + bias) & 0x88888) == 0;
  }
}

// The scan with the keys: models from..to of the table (at most kBlock), in two rounds. The
// first compares outputs and notes, without a branch, each model whose outputs and cheap
// tests pass; the second takes the noted models through the remaining tests, works out
// which outputs serve the requested ones and lists them. Skip: the cheap tests decide with
// a branch whether a model's outputs are compared at all (the better way where most models
// fail them). Returns how many models passed the cheap tests (without Skip, the letter).
inline constexpr size_t kBlock = 4096;
static_assert(kBlock <= FoundList::kChunk);

template <class Kind, int Keys, bool Skip>
// Placed: the same machine code runs up to 15 % slower or faster with its model loop at
// another offset in a 64-byte line (match_bench, a 5-output request); starting the code 48
// bytes into a 64-byte line (a line-aligned entry and 48 bytes of no-ops run once a block)
// keeps the loop where it was measured fastest. Measure again when this function changes.
[[gnu::aligned(64), gnu::patchable_function_entry(48, 0)]] size_t scan_keys(Search<Kind>& s, const OutputKeys& keys, std::span<const typename Kind::Entry> table, size_t from,
                 size_t to) {
  using Packed = PackedOutputs<Kind::kShape.outputs>;
  // The four bytes read for each output take the byte after its volts.
  static_assert(Kind::kShape.output + kOutputSize * (Kind::kShape.outputs - 1) + 4 <= sizeof(Kind::Entry::image));
  static_assert(kMaxOutputs <= 5, "a class takes five bits of 32");
  const OutputKeys k = keys;
  // The noted models' places in the block.
  uint16_t noted[kBlock];
  static_assert(kBlock <= 65536);
  size_t n = 0, passed = 0;
  for (size_t i = from; i < to; ++i) {
    const uint8_t* image = table[i].image.data();
    const int outs = Search<Kind>::outs_of(image);
    // Without the branch, the output count is left to serves_all, which fails a model with
    // fewer outputs than asked, and only the letter is counted as passed.
    const bool cheap = Skip ? s.cheap_ok(image, outs) : s.letter_ok(image);
    passed += cheap;
    if constexpr (Skip)
      if (!cheap) continue;
    const bool all =
        cheap & serves_all<Keys>(Packed(image + Kind::kShape.output), k, Packed::kLive[outs], k.bias[outs]);
    noted[n] = static_cast<uint16_t>(i - from);
    n += all;
  }
  // Each noted model is written to both lists and kept in the one it goes to, if any.
  uint64_t* exact = s.exact.room(n);
  uint64_t* alternate = s.alternate.room(n);
  size_t in_exact = 0, in_alternate = 0;
  for (size_t q = 0; q < n; ++q) {
    const size_t i = from + noted[q];
    const uint8_t* image = table[i].image.data();
    const int outs = Search<Kind>::outs_of(image);
    const bool ok = s.kind_ok(table[i]) && s.entered_ok(image);
    const uint32_t in = classes_in<Keys>(Packed(image + Kind::kShape.output), k, (1u << outs) - 1);
    uint64_t served = 0;
    for (int r = 0; r < s.count; ++r) {
      const unsigned bits = (in >> (5 * k.class_of[static_cast<size_t>(r)])) & ((1u << kMaxOutputs) - 1);
      served |= static_cast<uint64_t>(kNthOutput[bits][k.rank[static_cast<size_t>(r)]]) << (kServedBits * r);
    }
    const uint64_t f = found_word(table[i].sort_watts(), i, served);
    const bool is_exact = outs == s.count;
    exact[in_exact] = f;
    alternate[in_alternate] = f;
    in_exact += ok & is_exact;
    in_alternate += ok & !is_exact;
  }
  s.exact.took(in_exact);
  s.alternate.took(in_alternate);
  return passed;
}

// The scan, over the kind's own descriptor (its entries' Kind; a kind of the registry or
// any other): Kind::accepts says whether a model passes the kind's own test. Each model is
// tested in the order of the work each test takes: its output count and a one-letter own
// test (an AC/DC model's technology letter), its outputs, an own test of more than one
// character (a DC/DC model's input voltage), its number against the entered one.
template <class Kind>
MatchResult run(const typename Kind::Request& request, std::span<const typename Kind::Entry> table,
                const Collation& collation) {
  using Entry = typename Kind::Entry;
  constexpr RecordShape shape = Kind::kShape;
  Search<Kind> s(request, collation);
  MatchResult result;
  const int count = s.count;
  const bool least = any_least(request.least_current, count);
  // Whether the model's outputs serve every requested output, and which serve them.
  auto assign_any = [&]<Assign How>(const Entry& e, int outs, std::array<uint8_t, kMaxOutputs>& served) {
    if (!least) return assign<How>(e.image.data(), shape, outs, s.want, count, collation, served);
    return assign_least<How>(e.image.data(), shape, outs, s.want, request.least_current, count, collation,
                             served) == count;
  };

  // The looked-up model heads the exact list.
  if (request.looked_up && *request.looked_up >= 1 && *request.looked_up <= static_cast<int64_t>(table.size())) {
    const Entry& e = table[static_cast<size_t>(*request.looked_up - 1)];
    Match m{static_cast<int32_t>(*request.looked_up), 0, {}};
    (void)assign_any.template operator()<Assign::kWhole>(e, Search<Kind>::outs_of(e.image.data()), m.served_by);
    result.exact.push_back(m);
  }

  const std::optional<OutputKeys> keys = least ? std::nullopt : output_keys(s.want, count, collation);
  if (!keys) {
    std::array<uint8_t, kMaxOutputs> served{};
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


}  // namespace scan

template <class Kind>
MatchResult match(const typename Kind::Request& request, std::span<const typename Kind::Entry> table,
                  const Collation& collation) {
  return scan::run<typename Kind::Entry::Kind>(request, table, collation);
}

// The registry's kinds are scanned by the instances compiled once in app/match.cpp.
extern template MatchResult scan::run<AcKind>(const AcKind::Request&, std::span<const AcEntry>, const Collation&);
extern template MatchResult scan::run<DcKind>(const DcKind::Request&, std::span<const DcEntry>, const Collation&);
static_assert(std::is_same_v<Kinds, KindList<AcKind, DcKind>>, "each kind of the registry has its instance of the scan");

template <class Entry>
int outs_of(const Entry& e) {
  using Kind = typename Entry::Kind;
  return std::min<int>(e.image[Kind::kShape.outs], Kind::kOutputs);
}

template <class Entry>
std::optional<int64_t> output_current(const Entry& e, int output) {
  using namespace scan;
  using Kind = typename Entry::Kind;
  if (output < 1 || output > Kind::kOutputs) return std::nullopt;
  return current_of(e.image.data(), Kind::kShape.rating_unit,
                    e.image.data() + Kind::kShape.output + kOutputSize * static_cast<size_t>(output - 1));
}

template <class Entry>
Assignment assign_outputs(const Entry& e, std::span<const WantOutput> want, const LeastCurrents& least,
                          const Collation& collation) {
  using namespace scan;
  using Kind = typename Entry::Kind;
  constexpr RecordShape shape = Kind::kShape;
  Assignment a;
  const int count = std::min<int>(static_cast<int>(want.size()), static_cast<int>(shape.outputs));
  Wanted w[kMaxOutputs]{};
  for (int k = 0; k < count; ++k)
    w[k] = {static_cast<uint8_t>(want[static_cast<size_t>(k)].polarity), want[static_cast<size_t>(k)].volts};
  const int outs = app::outs_of(e);
  if (any_least(least, count)) {
    a.served = assign_least<Assign::kWhole>(e.image.data(), shape, outs, w, least, count, collation, a.served_by);
  } else {
    assign<Assign::kWhole>(e.image.data(), shape, outs, w, count, collation, a.served_by);
    for (int k = 0; k < count; ++k) a.served += a.served_by[static_cast<size_t>(k)] != 0;
  }
  return a;
}

}  // namespace kx::app
