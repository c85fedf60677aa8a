// The two catalog kinds, AC/DC ("AC.DAT") and DC/DC ("DC.DAT"), each described once: its
// record, table entry, request, how many outputs a record holds, where the fields the
// matching reads lie, the file declaration and the columns the tools show, and the one test
// a model must pass besides its outputs (the technology letter; the input voltage). Code that
// works on either kind takes the descriptor as a template parameter, so the two kinds differ
// in these data, not in copied code. Nothing here draws or reads the current runtime: the
// matching and the tools use it as the selector does (the selector's own side of a kind, its
// screens and answers, is app/selector_kind.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/catalog.h"
#include "app/match.h"
#include "app/records.h"
#include "storage/declaration.h"

namespace kx::app {

// The catalogs; the numbers are TYPE_CHOICE's, the AC / DC menu's choice (0: none chosen).
enum class CatalogKind : uint8_t { kNone = 0, kAc = 1, kDc = 2 };

// Where the fields the matching reads lie in a record image.
struct RecordShape {
  size_t output;       // the OUTPUT group's first entry (entries kOutputSize apart)
  size_t outs;         // OUTS
  size_t outputs;      // the OUTPUT entries the record holds
  size_t watts;        // WATTS, 5 characters
  size_t rating_unit;  // RATING_UNIT, 2 characters
};

struct AcKind {
  static constexpr CatalogKind kKind = CatalogKind::kAc;
  // Its name in words a user types ("ac"), as the tools title it ("AC/DC") and its tag ("AC").
  static constexpr const char* kName = "ac";
  static constexpr const char* kTitle = "AC/DC";
  static constexpr const char* kTag = "AC";
  using Record = AcRecord;
  using Entry = AcEntry;
  using Table = AcTable;
  using Request = AcRequest;
  static constexpr int kOutputs = kAcOutputs;
  static constexpr RecordShape kShape{AcRecord::kOutput, AcRecord::kOuts, kAcOutputs, AcRecord::kWatts,
                                      AcRecord::kRatingUnit};
  static const storage::FileDeclaration& declaration() { return ac_declaration(); }
  static const std::vector<FieldInfo>& fields() { return ac_fields(); }
  static const std::vector<Column>& columns() { return ac_columns(); }
  // The model's own test: its TECH is the requested technology letter.
  static bool accepts(const Entry& e, const Request& r, const Collation& c) {
    return tech_matches(e, r.tech, c);
  }
  // The same test as the scan makes it: the character at kLetterAt collates as letter(r).
  static constexpr std::optional<size_t> kLetterAt = AcRecord::kTech;
  static char letter(const Request& r) { return r.tech; }
  static MatchResult match(const Request& r, std::span<const Entry> table, const Collation& c) {
    return match_ac(r, table, c);
  }
};

struct DcKind {
  static constexpr CatalogKind kKind = CatalogKind::kDc;
  static constexpr const char* kName = "dc";
  static constexpr const char* kTitle = "DC/DC";
  static constexpr const char* kTag = "DC";
  using Record = DcRecord;
  using Entry = DcEntry;
  using Table = DcTable;
  using Request = DcRequest;
  static constexpr int kOutputs = kDcOutputs;
  static constexpr RecordShape kShape{DcRecord::kOutput, DcRecord::kOuts, kDcOutputs, DcRecord::kWatts,
                                      DcRecord::kRatingUnit};
  static const storage::FileDeclaration& declaration() { return dc_declaration(); }
  static const std::vector<FieldInfo>& fields() { return dc_fields(); }
  static const std::vector<Column>& columns() { return dc_columns(); }
  // The model's own test: it takes the requested input voltage.
  static bool accepts(const Entry& e, const Request& r, const Collation&) { return input_matches(e, r.input_tenths); }
  // Not a one-character test: the scan calls accepts.
  static constexpr std::optional<size_t> kLetterAt = std::nullopt;
  static char letter(const Request&) { return ' '; }
  static MatchResult match(const Request& r, std::span<const Entry> table, const Collation& c) {
    return match_dc(r, table, c);
  }
};

// Runs f with the descriptor of kind (AcKind{} or DcKind{}); any kind but AC is DC/DC, as
// the flow treats an answer that is not "AC".
template <class F>
decltype(auto) with_kind(CatalogKind kind, F&& f) {
  if (kind == CatalogKind::kAc) return f(AcKind{});
  return f(DcKind{});
}

}  // namespace kx::app
