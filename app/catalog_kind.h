// The registry of catalog kinds: one descriptor per kind holds everything the kind is —
// its name and tag, its files, its record and table entry, how many outputs a record
// holds and where the fields the matching reads lie, its request, the one test a model
// must pass besides its outputs (AC/DC: the technology letter; DC/DC: the input voltage),
// the fields its records carry (which the search's filters and sort keys read), the file
// declaration and the columns the tools show. Code that works on any kind takes the
// descriptor as a template parameter and reaches the kinds through Kinds, for_each_kind
// and with_kind, so the kinds differ in these data, not in copied code. Nothing here draws
// or reads the current runtime: the matching (app/match.h) and the tools use it as the
// selector does (the selector's own side of a kind, its screens and answers, is
// app/selector_kind.h).
//
// A new kind is a descriptor here, an enumerator of CatalogKind, its place in Kinds and its
// case in with_kind (doc/kinds.md walks through the rest).
#pragma once

#include <algorithm>
#include <concepts>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/catalog.h"
#include "app/collation.h"
#include "app/records.h"
#include "runtime/memtable.h"
#include "storage/declaration.h"

namespace kx::app {

// The catalogs. kNone: no kind chosen (the type menu left with Esc).
enum class CatalogKind : uint8_t { kNone = 0, kAc = 1, kDc = 2 };

// Where the fields the matching reads lie in a record image.
struct RecordShape {
  size_t output;       // the OUTPUT group's first entry (entries kOutputSize apart)
  size_t outs;         // OUTS
  size_t outputs;      // the OUTPUT entries the record holds
  size_t watts;        // WATTS, 5 characters
  size_t rating_unit;  // RATING_UNIT, 2 characters
};

// The fields a kind's records carry besides the model number, the outputs and the watts:
// what a filter or a sort key of the search can read in them.
struct RecordFields {
  bool technology = false;  // TECH, one letter
  bool input = false;       // INPUT and INPUT_RANGE
  bool approvals = false;   // MARK_U, MARK_C, MARK_V, MARK_T ("Y": approved)
  bool size = false;        // LENGTH, WIDTH, HEIGHT in hundredths of an inch
  bool efficiency = false;  // EFFICIENCY in percent (0: not known)
  bool regulated = false;   // REGULATED ("Y": regulated)
};

// A requested output: "+" or "-" and whole volts.
struct WantOutput {
  char polarity = ' ';
  int volts = 0;
  bool operator==(const WantOutput&) const = default;
};

// A kind's request: its own criterion (Kind::Criterion, the value its own test compares),
// the requested outputs, and what a looked-up model and least currents add.
template <class Kind>
struct Request;

struct AcKind {
  static constexpr CatalogKind kKind = CatalogKind::kAc;
  // TYPE_CHOICE: the kind's entry in the type menu (1-based).
  static constexpr int kChoice = 1;
  static constexpr const char* kName = "AC/DC";
  // The files' base name, and the word a command line names the kind by.
  static constexpr const char* kTag = "AC";
  static constexpr const char* kWord = "ac";
  static constexpr const char* kDataFile = "AC.DAT";
  static constexpr const char* kMemoFile = "AC.MEM";
  static constexpr const char* kKeyFile = "AC.K01";

  using Record = AcRecord;
  using Entry = CatalogEntry<AcKind, kAcRecordLength, AcRecord::kWatts>;
  using Table = runtime::MemTable<Entry>;
  using Request = app::Request<AcKind>;
  static constexpr size_t kRecordLength = kAcRecordLength;
  static constexpr int kOutputs = kAcOutputs;
  static constexpr RecordShape kShape{AcRecord::kOutput, AcRecord::kOuts, kAcOutputs, AcRecord::kWatts,
                                      AcRecord::kRatingUnit};
  static constexpr RecordFields kFields{.technology = true, .approvals = true, .size = true};
  static const storage::FileDeclaration& declaration() { return ac_declaration(); }
  static const std::vector<FieldInfo>& fields() { return ac_fields(); }
  static const std::vector<Column>& columns() { return ac_columns(); }

  // The request's own criterion: the first letter of WANT_TECH.
  struct Criterion {
    char tech = ' ';
  };
  // The model's own test: its TECH is the requested technology letter.
  static bool accepts(const Entry& e, const Request& r, const Collation& c);
  // The same test as the scan makes it: the character at kLetterAt collates as letter(r).
  static constexpr std::optional<size_t> kLetterAt = AcRecord::kTech;
  static char letter(const Request& r);
};

struct DcKind {
  static constexpr CatalogKind kKind = CatalogKind::kDc;
  static constexpr int kChoice = 2;
  static constexpr const char* kName = "DC/DC";
  static constexpr const char* kTag = "DC";
  static constexpr const char* kWord = "dc";
  static constexpr const char* kDataFile = "DC.DAT";
  static constexpr const char* kMemoFile = "DC.MEM";
  static constexpr const char* kKeyFile = "DC.K01";

  using Record = DcRecord;
  using Entry = CatalogEntry<DcKind, kDcRecordLength, DcRecord::kWatts>;
  using Table = runtime::MemTable<Entry>;
  using Request = app::Request<DcKind>;
  static constexpr size_t kRecordLength = kDcRecordLength;
  static constexpr int kOutputs = kDcOutputs;
  static constexpr RecordShape kShape{DcRecord::kOutput, DcRecord::kOuts, kDcOutputs, DcRecord::kWatts,
                                      DcRecord::kRatingUnit};
  static constexpr RecordFields kFields{.input = true, .efficiency = true, .regulated = true};
  static const storage::FileDeclaration& declaration() { return dc_declaration(); }
  static const std::vector<FieldInfo>& fields() { return dc_fields(); }
  static const std::vector<Column>& columns() { return dc_columns(); }

  // The request's own criterion: the requested input voltage in tenths of a volt.
  struct Criterion {
    int64_t input_tenths = 0;
  };
  // The model's own test: it takes the requested input voltage, as its nominal INPUT or
  // inside its INPUT_RANGE ("18-36": 18 to 36, both included).
  static bool accepts(const Entry& e, const Request& r, const Collation& c);
  // Not a one-character test: the scan calls accepts.
  static constexpr std::optional<size_t> kLetterAt = std::nullopt;
  static char letter(const Request& r);
};

// What a descriptor holds for the code that runs over it: the matching, the tools and the
// search read these and nothing else of a kind. (A kind of the registry has besides its
// CatalogKind enumerator and its type menu entry, kKind and kChoice.)
template <class K>
concept KindDescriptor = requires(const typename K::Entry& e, const typename K::Request& r, const Collation& c) {
  typename K::Record;
  typename K::Criterion;
  requires std::same_as<typename K::Entry::Kind, K>;
  requires std::same_as<typename K::Table, runtime::MemTable<typename K::Entry>>;
  requires std::derived_from<typename K::Request, typename K::Criterion>;
  { K::kName } -> std::convertible_to<const char*>;
  { K::kTag } -> std::convertible_to<const char*>;
  { K::kWord } -> std::convertible_to<const char*>;
  { K::kDataFile } -> std::convertible_to<const char*>;
  { K::kMemoFile } -> std::convertible_to<const char*>;
  { K::kKeyFile } -> std::convertible_to<const char*>;
  { K::kRecordLength } -> std::convertible_to<size_t>;
  { K::kOutputs } -> std::convertible_to<int>;
  { K::kShape } -> std::convertible_to<RecordShape>;
  { K::kFields } -> std::convertible_to<RecordFields>;
  { K::kLetterAt } -> std::convertible_to<std::optional<size_t>>;
  { K::declaration() } -> std::convertible_to<const storage::FileDeclaration&>;
  { K::fields() } -> std::convertible_to<const std::vector<FieldInfo>&>;
  { K::columns() } -> std::convertible_to<const std::vector<Column>&>;
  { K::accepts(e, r, c) } -> std::same_as<bool>;
  { K::letter(r) } -> std::same_as<char>;
  requires K::kShape.outputs == static_cast<size_t>(K::kOutputs);
  requires K::Record::kModel == 0;
  requires sizeof(K::Entry::image) == K::kRecordLength && K::Entry::kWattsAt == K::kShape.watts;
};

// Every kind, in the type menu's order.
template <class... K>
struct KindList {};
using Kinds = KindList<AcKind, DcKind>;

// f(Kind{}) for each kind of the registry, in its order.
template <class F>
void for_each_kind(F&& f) {
  [&]<class... K>(KindList<K...>) { (f(K{}), ...); }(Kinds{});
}

// The most outputs a record of any kind holds: what an array must hold to take any kind's.
inline constexpr int kMaxOutputs = []<class... K>(KindList<K...>) { return std::max({K::kOutputs...}); }(Kinds{});

// Least currents, one per requested output, in hundred-thousandths of an ampere (10 µA,
// the finest step of a rating of two decimals in "A" or "mA"); nothing: no minimum. The
// selector asks for none. With one or more, an output serves a requested output only when
// its rating in its RATING_UNIT ("A" or "mA", letter case aside) is at least the minimum (a
// model whose unit is neither never meets one), and a model qualifies when its outputs can
// be given one to each requested output, each meeting its minimum: a true assignment, not
// the first free output of the right voltage.
using LeastCurrents = std::array<std::optional<int64_t>, kMaxOutputs>;

template <class Kind>
struct Request : Kind::Criterion {
  int want_count = 1;  // 1 to Kind::kOutputs (more count as Kind::kOutputs)
  std::array<WantOutput, Kind::kOutputs> want_output{};
  std::string entered_model;         // blank: no model was looked up
  std::optional<int64_t> looked_up;  // its entry number (1-based) when one was
  LeastCurrents least_current{};
};

// Runs f with the descriptor of kind (AcKind{}, DcKind{} ...). kNone names no kind: a
// caller that may hold it tests for it first (the flow asks a kind's questions only once
// one is chosen), and here it is a logic error. An enumerator without its case is an error.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
template <class F>
decltype(auto) with_kind(CatalogKind kind, F&& f) {
  switch (kind) {
    case CatalogKind::kAc:
      return f(AcKind{});
    case CatalogKind::kDc:
      return f(DcKind{});
    case CatalogKind::kNone:
      break;
  }
  throw std::logic_error("with_kind: no catalog kind chosen");
}
#pragma GCC diagnostic pop

// The kind whose entry in the type menu is choice; kNone for any other number (0: Esc).
constexpr CatalogKind kind_of_choice(int choice) {
  CatalogKind kind = CatalogKind::kNone;
  [&]<class... K>(KindList<K...>) { ((choice == K::kChoice ? (kind = K::kKind, 0) : 0), ...); }(Kinds{});
  return kind;
}

// The input voltage range of a DC/DC model, from the first "-" of its 7-character
// INPUT_RANGE: the number before it and the number after it (all the characters after
// it), in tenths of a volt. Nothing when the text holds no "-".
struct InputRange {
  int64_t low_tenths = 0;
  int64_t high_tenths = 0;
};
std::optional<InputRange> input_range(std::string_view range);

inline bool AcKind::accepts(const Entry& e, const Request& r, const Collation& c) {
  return c.same(e.image[AcRecord::kTech], static_cast<uint8_t>(r.tech));
}
inline char AcKind::letter(const Request& r) { return r.tech; }
inline char DcKind::letter(const Request&) { return ' '; }

using AcEntry = AcKind::Entry;
using DcEntry = DcKind::Entry;
using AcTable = AcKind::Table;
using DcTable = DcKind::Table;

static_assert([]<class... K>(KindList<K...>) { return (KindDescriptor<K> && ...); }(Kinds{}));

// The held watts take bytes the layout pads with anyway; tables copy entries as bytes.
static_assert(sizeof(AcEntry) == 88 && sizeof(DcEntry) == 80);
static_assert(std::is_trivially_copyable_v<AcEntry> && std::is_trivially_destructible_v<AcEntry>);
static_assert(std::is_trivially_copyable_v<DcEntry> && std::is_trivially_destructible_v<DcEntry>);

}  // namespace kx::app
