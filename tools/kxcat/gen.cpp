// Synthetic catalogs for benchmarks and scale tests: a fixed seed, so the same N gives the
// same files; unique model numbers in scrambled order; memos on about two models in five.
#include <cstdio>
#include <iostream>

#include "tools/kxcat/catalog_output.h"
#include "tools/kxcat/commands.h"

namespace kx::kxcat {

namespace {

// The state advances by a fixed step on each draw and the result is a mix of that state, the
// splitmix64 scheme, so the seed fixes the whole sequence. One generator serves a whole run: a
// draw added, removed or moved in the record code shifts the values drawn after it, and so changes
// the files a given N produces.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // n must be above zero, as it is the divisor. The result runs from 0 to n - 1, so callers add
  // their own minimum: 1 + below(5) gives 1 to 5.
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }

 private:
  uint64_t state_;
};

// Drawn from with a literal count, below(7), as the topic tables are with theirs, so a change in
// length needs the draws changed too; kWords takes its count from std::size.
constexpr int kVolts[] = {5, 12, 15, 18, 24, 28, 48};
constexpr const char* kWords[] = {"regulated", "output",    "ripple", "low",     "noise",    "short",   "circuit",
                                  "protected", "overvoltage", "crowbar", "remote", "sense",    "inhibit", "input",
                                  "fused",     "conformal", "coated",  "fan",    "cooled",   "chassis", "mount",
                                  "open",      "frame",     "PC",      "board",  "isolated", "1500",    "VAC",
                                  "test",      "hold-up",   "20 ms",   "MTBF",   "power",    "good",    "signal"};
constexpr const char* kTopics[] = {"QSASER", "QSDSER", "QSTSER", "QSMSER", "QSHSER", "QSPSER", "QLTSER", "QLMSER"};
constexpr const char* kDcTopics[] = {"QDSSER", "QDWSER", "QDDSER", "QDTSER", "QDUSER"};
constexpr const char* kDcSubjects[] = {"ISOLATN", "WIDEIN", "UNREG", "DERATE"};

// Words are added until a target of 20 to 539 characters is reached, then the text is cut to it,
// even in mid-word. With a target of 20, "regulated output ripple" has 23 characters and becomes
// "regulated output rip".
std::string memo_text(Random& r) {
  const size_t target = 20 + static_cast<size_t>(r.below(520));
  std::string m;
  while (m.size() < target) {
    if (!m.empty()) m += ' ';
    m += kWords[r.below(static_cast<int>(std::size(kWords)))];
  }
  m.resize(target);
  return m;
}

// Fills the outputs and returns the sum of volts × amps in whole watts.
long fill_outputs(Random& r, int outs, auto&& set_output) {
  long watts = 0;
  for (int i = 1; i <= outs; ++i) {
    app::Output o;
    o.volts = kVolts[r.below(7)];
    // The first output is positive and uses no draw for its sign, since && stops before chance().
    o.polarity = i > 1 && r.chance(30) ? '-' : '+';
    o.rating_hundredths = 10 + r.below(6000);
    set_output(i, o);
    // The fraction is dropped for each output, not once for the sum: 5 volts at 150 hundredths is
    // 750 / 100, counted as 7.
    watts += o.volts * o.rating_hundredths / 100;
  }
  return watts;
}

// Numbers are distinct for i below 2^32, as only the low 32 bits are kept: 1 gives 9E3779B1 and 2
// gives 3C6EF362.
std::string model_number(const char* prefix, uint64_t i) {
  // Multiplying by an odd constant is a bijection mod 2^32: unique, scrambled numbers.
  const auto scrambled = static_cast<uint32_t>(i * 0x9E3779B1ULL);
  // Holds a prefix of up to six characters, the dash, eight digits and the terminator; a longer
  // prefix would cut off final digits and with them the uniqueness.
  char buf[16];
  std::snprintf(buf, sizeof buf, "%s-%08X", prefix, scrambled);
  return buf;
}

// The generator's side of a kind: its seed and its records.
template <class Kind>
struct GenKind;

template <>
struct GenKind<app::AcKind> {
  static constexpr uint64_t kSeed = 0xAC0DC0DEULL;
  static std::string record(Random& r, uint64_t i, std::string& memo);
};

template <>
struct GenKind<app::DcKind> {
  static constexpr uint64_t kSeed = 0xDC0DC0DEULL;
  static std::string record(Random& r, uint64_t i, std::string& memo);
};

std::string GenKind<app::AcKind>::record(Random& r, uint64_t i, std::string& memo) {
  app::AcRecord rec;
  rec.set_model(model_number("GA", i));
  const int outs = 1 + r.below(5);
  const long watts = fill_outputs(r, outs, [&](int k, const app::Output& o) { rec.set_output(k, o); });
  for (int k = outs + 1; k <= app::AcKind::kOutputs; ++k) rec.set_output(k, {' ', 0, 0});
  rec.set_outs(outs);
  rec.set_mark_u(r.chance(70) ? 'Y' : 'N');
  rec.set_mark_c(r.chance(60) ? 'Y' : 'N');
  rec.set_mark_v(r.chance(40) ? 'Y' : 'N');
  rec.set_mark_t(r.chance(40) ? 'Y' : 'N');
  rec.set_page(static_cast<int16_t>(r.below(400)));
  rec.set_rating_unit("A");
  rec.set_tech(r.chance(75) ? 'S' : 'L');
  rec.set_length_hundredths(200 + r.below(1200));
  rec.set_width_hundredths(150 + r.below(600));
  rec.set_height_hundredths(50 + r.below(400));
  rec.set_handbook(r.chance(40) ? std::to_string(1 + r.below(99)) : kTopics[r.below(8)]);
  // At most five outputs of 48 * 6009 / 100 = 2884 watts add up to 14420, so the remainder, which
  // caps the text at five digits, leaves these sums unchanged.
  rec.set_watts(std::to_string(watts % 100000));
  // Assigned on every call because generate() reuses one string; otherwise a model without a memo
  // would carry the one before it.
  memo = r.chance(40) ? memo_text(r) : "";
  return std::string(rec.bytes().begin(), rec.bytes().end());
}

std::string GenKind<app::DcKind>::record(Random& r, uint64_t i, std::string& memo) {
  app::DcRecord rec;
  rec.set_model(model_number("GD", i));
  rec.set_input(kVolts[r.below(7)]);
  constexpr const char* kRanges[] = {"", "", "9-18", "18-36", "36-72"};
  rec.set_input_range(kRanges[r.below(5)]);
  const int outs = 1 + r.below(3);
  const long watts = fill_outputs(r, outs, [&](int k, const app::Output& o) { rec.set_output(k, o); });
  for (int k = outs + 1; k <= app::DcKind::kOutputs; ++k) rec.set_output(k, {' ', 0, 0});
  rec.set_outs(outs);
  rec.set_page(static_cast<int16_t>(r.below(400)));
  rec.set_efficiency(60 + r.below(32));
  rec.set_regulated(r.chance(80) ? 'Y' : 'N');
  rec.set_rating_unit("A");
  rec.set_info1(kDcTopics[r.below(5)]);
  rec.set_info2(kDcSubjects[r.below(4)]);
  rec.set_watts(std::to_string(watts % 100000));
  memo = r.chance(40) ? memo_text(r) : "";
  return std::string(rec.bytes().begin(), rec.bytes().end());
}

// The models of kind Kind, written to out.
template <class Kind>
bool generate(CatalogOutput& out, uint64_t count, std::string& error) {
  Random r(GenKind<Kind>::kSeed);
  std::string memo;
  bool ok = true;
  // The count only ends the loop and influences no draw, so a smaller catalog's models are the
  // first ones of a larger catalog of the same kind.
  for (uint64_t i = 0; ok && i < count; ++i) {
    const std::string image = GenKind<Kind>::record(r, i, memo);
    ok = out.add(storage::Bytes(reinterpret_cast<const uint8_t*>(image.data()), image.size()), memo, error);
  }
  return ok;
}

}  // namespace

int gen_command(const Catalog& cat, uint64_t count, const std::string& dir) {
  CatalogOutput out(cat, dir);
  std::string error;
  bool ok = out.open(error);
  // Turns the kind known at run time into a type, which selects the GenKind seed and record
  // function. The commit is reached only when every model was added.
  if (ok) ok = app::with_kind(cat.kind, [&](auto kind) { return generate<decltype(kind)>(out, count, error); });
  if (ok) ok = out.commit(error);
  if (!ok) {
    std::cerr << "kxcat: " << error << "\n";
    return 1;
  }
  std::cout << count << " synthetic models written to " << dir << "/" << cat.file_name("DAT") << "\n";
  // The catalog is already committed here, yet the status is 1, so a script notices what was left
  // over.
  if (!out.left_over().empty()) {
    std::cerr << "kxcat: warning: " << out.left_over() << "\n";
    return 1;
  }
  return 0;
}

}  // namespace kx::kxcat
