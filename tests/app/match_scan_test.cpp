// The scan against a model-by-model account built from assign_outputs and the single tests
// (outs_of, the kinds' own tests), on random record images: sign bytes and volts
// bytes as a damaged or foreign file may hold them (digit nibbles above 9, the unused bits
// of the sign nibble set, minus zero), OUTS beyond the record, collating tables that fold
// polarities together, WATTS texts of any characters, looked-up and entered models. The lists must agree row for row.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "app/match.h"

namespace kx::app {
namespace {

struct Row {
  int64_t entry;
  int64_t sort_watts;
  std::vector<int> served;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  os << "entry " << r.entry << " watts " << r.sort_watts << " [";
  for (int s : r.served) os << s << ' ';
  return os << ']';
}

std::vector<Row> rows(const std::vector<Match>& list, int count) {
  std::vector<Row> out;
  for (const Match& m : list)
    out.push_back({m.entry, m.sort_watts, std::vector<int>(m.served_by.begin(), m.served_by.begin() + count)});
  return out;
}

// The lists as the rules give them, one model at a time.
template <class Entry, class Request, class Accepts>
MatchResult reference(const Request& r, const std::vector<Entry>& table, const Collation& collation,
                      int outputs, size_t watts_at, Accepts accepts) {
  const int count = std::clamp(r.want_count, 0, outputs);
  const std::span<const WantOutput> want(r.want_output.data(), static_cast<size_t>(count));
  std::string entered = r.entered_model.substr(0, std::min(r.entered_model.size(), kModelLength));
  entered.resize(kModelLength, ' ');
  MatchResult out;
  for (size_t i = 0; i < table.size(); ++i) {
    const Entry& e = table[i];
    const int outs = outs_of(e);
    if (outs < count || !accepts(e)) continue;
    const Assignment a = assign_outputs(e, want, r.least_current, collation);
    if (a.served != count) continue;
    bool same = true;
    for (size_t c = 0; c < kModelLength; ++c)
      same = same && collation.same(e.image[c], static_cast<uint8_t>(entered[c]));
    if (same) continue;
    Match m{static_cast<int32_t>(i) + 1, static_cast<int32_t>(sort_watts({reinterpret_cast<const char*>(e.image.data()) + watts_at, 5})),
            a.served_by};
    (outs == count ? out.exact : out.alternate).push_back(m);
  }
  for (auto* list : {&out.exact, &out.alternate})
    std::stable_sort(list->begin(), list->end(),
                     [](const Match& a, const Match& b) { return a.sort_watts < b.sort_watts; });
  if (r.looked_up && *r.looked_up >= 1 && *r.looked_up <= static_cast<int64_t>(table.size())) {
    const Entry& e = table[static_cast<size_t>(*r.looked_up - 1)];
    out.exact.insert(out.exact.begin(), Match{static_cast<int32_t>(*r.looked_up), 0, assign_outputs(e, want, r.least_current, collation).served_by});
  }
  return out;
}

class Images {
 public:
  explicit Images(uint32_t seed) : rng_(seed) {}

  uint8_t pick(std::initializer_list<uint8_t> from) { return *(from.begin() + rng_() % from.size()); }
  bool chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
  unsigned below(unsigned n) { return static_cast<unsigned>(rng_() % n); }

  // A sign byte and volts bytes: mostly the ones a request names, stored as the writer
  // stores them, sometimes stored oddly or not at all.
  void output(uint8_t* o) {
    static const int kVolts[] = {0, 5, 12, 24, 100, 165};
    o[0] = pick({'+', '+', '-', '-', ' ', 'p', 'P', 0});
    const int v = kVolts[below(6)];
    o[1] = static_cast<uint8_t>(v / 100);
    o[2] = static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10);
    if (chance(30)) o[1] |= 0x80;  // negative
    if (chance(15)) {
      // The same value written with a digit nibble above 9, or other bits of the sign nibble.
      switch (below(4)) {
        case 0:
          if ((o[2] >> 4) > 0) o[2] = static_cast<uint8_t>(o[2] - 0x10 + 10);  // 12 as 0 tens, 12 units
          break;
        case 1:
          if ((o[1] & 0x0F) > 0) o[1] = static_cast<uint8_t>(o[1] - 1), o[2] = static_cast<uint8_t>(o[2] + 0xA0);
          break;
        case 2: o[1] |= static_cast<uint8_t>(0x10 << below(3)); break;
        default: o[1] = static_cast<uint8_t>(below(256)), o[2] = static_cast<uint8_t>(below(256)); break;
      }
    }
    for (int b = 3; b < static_cast<int>(kOutputSize); ++b) o[b] = static_cast<uint8_t>(below(256));
  }

  template <size_t N>
  std::array<uint8_t, N> image(size_t output, int outputs, size_t outs_at, size_t watts_at, int models) {
    std::array<uint8_t, N> im{};
    for (auto& b : im) b = static_cast<uint8_t>(below(256));
    std::string model = "M" + std::to_string(below(static_cast<unsigned>(models)));
    if (chance(10)) model = "m" + model.substr(1);
    model.resize(kModelLength, ' ');
    std::copy(model.begin(), model.end(), im.begin());
    for (int j = 0; j < outputs; ++j) this->output(im.data() + output + kOutputSize * static_cast<size_t>(j));
    im[outs_at] = chance(5) ? static_cast<uint8_t>(below(256)) : static_cast<uint8_t>(below(static_cast<unsigned>(outputs) + 2));
    // WATTS: a number, left or right in the field, or any of the characters a text may hold.
    std::string watts = std::to_string(below(chance(50) ? 400 : 100000));
    if (chance(30)) watts = std::string(below(5), ' ') + watts;
    watts.resize(5, ' ');
    if (chance(20))
      for (char& c : watts) c = static_cast<char>(pick({' ', '0', '5', '9', '-', '+', '.', 'W', '/', ':', 0, 0xA0}));
    std::copy(watts.begin(), watts.end(), im.begin() + static_cast<std::ptrdiff_t>(watts_at));
    return im;
  }

  WantOutput want() {
    static const int kVolts[] = {0, 5, 12, -12, 24, 100, 165, -165, 1700};
    return {static_cast<char>(pick({'+', '+', '-', 'p', 'P'})), kVolts[below(9)]};
  }

 private:
  std::mt19937 rng_;
};

// The collations tried: none; letters folded to capitals (p and P collate as one); every
// character but the digits folded into "+" (too many spellings of a polarity to list).
std::vector<Collation> collations() {
  std::vector<Collation> out(3);
  runtime::Localisation folded;
  folded.collate = true;
  for (int c = 0; c < 256; ++c) folded.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c);
  for (int c = 'a'; c <= 'z'; ++c) folded.collating[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 'A');
  out[1] = Collation(folded);
  runtime::Localisation many = folded;
  for (int c = 0; c < 256; ++c)
    if (c < '0' || c > '9') many.collating[static_cast<size_t>(c)] = '+';
  out[2] = Collation(many);
  return out;
}

template <class R>
void fill_request(R& r, Images& g, int outputs, int64_t table_size) {
  r.want_count = 1 + static_cast<int>(g.below(static_cast<unsigned>(outputs) + 1));  // one more than fits
  for (auto& w : r.want_output) w = g.want();
  if (g.chance(30)) {
    // A second requested output like the first: two outputs of one class.
    r.want_output[1] = r.want_output[0];
  }
  r.entered_model = g.chance(50) ? "" : "M" + std::to_string(g.below(40));
  if (g.chance(30)) r.looked_up = 1 + static_cast<int64_t>(g.below(static_cast<unsigned>(table_size)));
  if (g.chance(10)) r.least_current[g.below(static_cast<unsigned>(outputs))] = static_cast<int64_t>(g.below(3)) * 100000;
}

TEST(MatchScan, AcAgreesWithTheModelByModelAccount) {
  Images g(11);
  const auto cs = collations();
  for (int round = 0; round < 300; ++round) {
    std::vector<AcEntry> table;
    const int n = 1 + static_cast<int>(g.below(200));
    for (int i = 0; i < n; ++i) {
      auto im = g.image<kAcRecordLength>(AcRecord::kOutput, kAcOutputs, AcRecord::kOuts, AcRecord::kWatts, 40);
      im[AcRecord::kTech] = g.pick({'S', 'S', 'L', 's', ' '});
      table.emplace_back(i + 1, im);
    }
    AcKind::Request r;
    r.tech = static_cast<char>(g.pick({'S', 'L', 's'}));
    fill_request(r, g, kAcOutputs, n);
    for (size_t c = 0; c < cs.size(); ++c) {
      SCOPED_TRACE("round " + std::to_string(round) + ", collation " + std::to_string(c));
      const MatchResult got = match<AcKind>(r, table, cs[c]);
      const MatchResult want = reference(r, table, cs[c], kAcOutputs, AcRecord::kWatts,
                                         [&](const AcEntry& e) { return AcKind::accepts(e, r, cs[c]); });
      const int count = std::clamp(r.want_count, 0, kAcOutputs);
      ASSERT_EQ(rows(got.exact, count), rows(want.exact, count));
      ASSERT_EQ(rows(got.alternate, count), rows(want.alternate, count));
    }
  }
}

// Lists of thousands of models, from a table of many scan blocks in which the share of models
// listed goes up and down in stretches that do not line up with the blocks: the scan changes
// its way from block to block and keeps what it finds in pieces filled unevenly.
TEST(MatchScan, LongListsAgreeWithTheModelByModelAccount) {
  Images g(13);
  std::vector<AcEntry> table;
  for (int i = 0; i < 40000; ++i) {
    auto im = g.image<kAcRecordLength>(AcRecord::kOutput, kAcOutputs, AcRecord::kOuts, AcRecord::kWatts, 40);
    const int share = (i / 3000) % 2 == 0 ? 90 : 15;
    im[AcRecord::kTech] = g.chance(share) ? 'S' : 'L';
    if (g.chance(share)) {
      im[AcRecord::kOutput] = '+';
      im[AcRecord::kOutput + 1] = 0x00;
      im[AcRecord::kOutput + 2] = 0x05;
    }
    table.emplace_back(i + 1, im);
  }
  for (const std::vector<WantOutput>& outs : {std::vector<WantOutput>{{'+', 5}}, {{'+', 5}, {'+', 12}}}) {
    AcKind::Request r;
    r.tech = 'S';
    r.want_count = static_cast<int>(outs.size());
    std::copy(outs.begin(), outs.end(), r.want_output.begin());
    const MatchResult got = match<AcKind>(r, table, Collation{});
    const MatchResult want = reference(r, table, Collation{}, kAcOutputs, AcRecord::kWatts,
                                       [&](const AcEntry& e) { return AcKind::accepts(e, r, Collation{}); });
    ASSERT_EQ(rows(got.exact, r.want_count), rows(want.exact, r.want_count));
    ASSERT_EQ(rows(got.alternate, r.want_count), rows(want.alternate, r.want_count));
    if (outs.size() == 1) {
      ASSERT_GT(got.alternate.size(), 10000u);  // long enough to need many pieces
    }
  }
}

TEST(MatchScan, DcAgreesWithTheModelByModelAccount) {
  Images g(12);
  const auto cs = collations();
  for (int round = 0; round < 300; ++round) {
    std::vector<DcEntry> table;
    const int n = 1 + static_cast<int>(g.below(200));
    for (int i = 0; i < n; ++i) {
      auto im = g.image<kDcRecordLength>(DcRecord::kOutput, kDcOutputs, DcRecord::kOuts, DcRecord::kWatts, 40);
      im[DcRecord::kInput] = 0;
      im[DcRecord::kInput + 1] = g.pick({0x12, 0x24, 0x48});
      const std::string range = g.chance(50) ? "18-36  " : "       ";
      std::copy(range.begin(), range.end(), im.begin() + DcRecord::kInputRange);
      table.emplace_back(i + 1, im);
    }
    DcKind::Request r;
    r.input_tenths = g.pick({12, 24, 48}) * 10;
    fill_request(r, g, kDcOutputs, n);
    for (size_t c = 0; c < cs.size(); ++c) {
      SCOPED_TRACE("round " + std::to_string(round) + ", collation " + std::to_string(c));
      const MatchResult got = match<DcKind>(r, table, cs[c]);
      const MatchResult want = reference(r, table, cs[c], kDcOutputs, DcRecord::kWatts,
                                         [&](const DcEntry& e) { return DcKind::accepts(e, r, Collation{}); });
      const int count = std::clamp(r.want_count, 0, kDcOutputs);
      ASSERT_EQ(rows(got.exact, count), rows(want.exact, count));
      ASSERT_EQ(rows(got.alternate, count), rows(want.alternate, count));
    }
  }
}

}  // namespace
}  // namespace kx::app
