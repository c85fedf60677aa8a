// The gathering of the lists over one kind's entries, a template over the kind's
// descriptors: the whole of a table given as a view (list_table), or the chunks of a scan of
// a catalog (query.cpp). A kind that is not in the registry runs through it with a table
// of its own.
#pragma once

#include <algorithm>
#include <bit>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/match.h"
#include "platform/cp437.h"
#include "platform/memory.h"
#include "runtime/memtable.h"
#include "runtime/text.h"
#include "search/catalog_source.h"
#include "search/filter_checks.h"
#include "search/kind_rows.h"
#include "search/query.h"
#include "search/search_kind.h"
#include "search/sorting.h"
#include "storage/codec.h"

namespace kx::search {

namespace list_detail {

// An output as the messages write it ("+12"); the polarity is a code page 437 byte (a
// record's may be any).
inline std::string output_text(char polarity, int volts) {
  return platform::cp437_to_utf8(std::string_view(&polarity, 1)) + std::to_string(volts);
}

// What keeps one model out, in the order the search tests it (the looked-up model itself
// excepted: it is always listed). The rules are the technology or the input voltage, and
// each requested output: a near miss fails exactly one. An output that goes unserved
// because the model has too few outputs is told as that shortage.
struct Failures {
  std::vector<std::string> reasons;
  int rules = 0;
  // The one line for a near miss or a --why-not account.
  std::string text() const {
    std::string t;
    for (size_t i = 0; i < reasons.size(); ++i) t += (i ? "; " : "") + reasons[i];
    return t;
  }
};

template <class Kind>
Failures failed_rules(const typename Kind::Request& request, const Criteria& c, const typename Kind::Entry& e,
                      const app::Collation& collation) {
  Failures f;
  const int count = std::clamp(c.want_count, 0, Kind::kOutputs);
  const auto& want = request.want_output;
  const auto& least = request.least_current;
  const int outs = app::outs_of(e);
  const bool own_test_fails = !Kind::accepts(e, request, collation);
  auto tell_own_test = [&] {
    if (!own_test_fails) return;
    f.reasons.push_back(SearchKind<Kind>::criterion_failure(e, request));
    ++f.rules;
  };
  if (SearchKind<Kind>::kToldFirst) tell_own_test();
  if (outs < count)
    f.reasons.push_back("too few outputs: " + std::to_string(outs) + ", " + std::to_string(count) + " asked");
  if (!SearchKind<Kind>::kToldFirst) tell_own_test();
  // Outputs: first by polarity and volts alone, then with the least currents.
  const auto asked = std::span(want.data(), static_cast<size_t>(count));
  const app::Assignment plain = app::assign_outputs(e, asked, {}, collation);
  for (int k = 0; k < count; ++k) {
    if (plain.served_by[static_cast<size_t>(k)] != 0) continue;
    f.reasons.push_back("no free output for " +
                        output_text(want[static_cast<size_t>(k)].polarity, want[static_cast<size_t>(k)].volts) +
                        " (requested output " + std::to_string(k + 1) + ")");
    ++f.rules;
  }
  bool any_least = false;
  for (int k = 0; k < count; ++k) any_least = any_least || least[static_cast<size_t>(k)].has_value();
  if (any_least && plain.served == count) {
    const app::Assignment strong = app::assign_outputs(e, asked, least, collation);
    for (int k = 0; k < count; ++k) {
      if (strong.served_by[static_cast<size_t>(k)] != 0) continue;
      f.reasons.push_back("no output for " + c.outs[static_cast<size_t>(k)].text + " carries the current asked" +
                          " (requested output " + std::to_string(k + 1) + ")");
      ++f.rules;
    }
  }
  return f;
}

// Gathers the lists from the entries handed to it: the whole loaded table at once, or the
// chunks of a scan (whose entries it keeps as it lists them). The lists come out in the
// selector's order: ascending watts, then the table's order (ascending model number, its
// 8-byte prefix compared first as the table does, then record order); a looked-up model
// first.
template <class Kind>
class Collector {
 public:
  using Entry = typename Kind::Entry;
  struct Found {
    int64_t watts;
    int32_t recno;
    int64_t entry;
    decltype(app::Match::served_by) served;
    uint32_t rule;  // a near miss's failed rule: its index in the rules kept with the list
    runtime::KeyPrefix prefix{};  // of its model number, once ordered
  };
  // Found holds no text of its own, so that the lists sort and merge as plain bytes.
  static constexpr uint32_t kNoRule = UINT32_MAX;
  static_assert(std::is_trivially_copyable_v<Found>);
  // The --why-not model: the number upper-cased, and as typed should that not be there.
  struct WhySearch {
    std::string key;  // empty: not searched for
    std::optional<WhyNot> why;
    uint8_t list = 0;  // as Part::status
    std::optional<int32_t> recno;
  };

  // Over a loaded or scanned catalog, the request of c of its kind.
  Collector(CatalogSource& source, const Criteria& c, const ListRequest& r)
      : Collector(&source, {}, source.tables(), c.request<Kind>(), c, r) {
    entries_of_ = [](const CatalogSource& s) { return s.entries<Kind>(); };
  }
  // Over a table given whole (add_table), the request of its kind; c's want_count and outs.
  Collector(const KindTable<Kind>& table, const typename Kind::Request& request, const Criteria& c,
            const ListRequest& r)
      : Collector(nullptr, table.entries, *table.tables, request, c, r) {}

  Collector(CatalogSource* source, std::span<const Entry> table, const runtime::TextTables& tables,
            const typename Kind::Request& request, const Criteria& c, const ListRequest& r)
      : source_(source), table_(table), tables_(tables), request_(request), c_(c), r_(r),
        collation_(tables.localisation()) {
    if (r.why_not) {
      why_[0].key = model_key(*r.why_not, tables);
      why_[1].key = typed_model_key(*r.why_not);
      if (why_[1].key == why_[0].key) why_[1].key.clear();
    }
  }

  // For a scan: the looked-up model (one entry, entry number entry among the kept ones)
  // heads the exact list, matched against request, the criteria taken from it; the
  // scan's own criteria name no looked-up entry, and its record is told by its number.
  void take_looked_up(std::span<const Entry> one, int64_t entry, const typename Kind::Request& request) {
    typename Kind::Request r = request;
    r.looked_up = 1;
    const app::MatchResult m = app::match<Kind>(r, one, collation_);
    first_ = Row{entry, m.exact.at(0).served_by, {}};
    looked_recno_ = one[0].recno;
  }

  // What the entries of one part of a scan gather, on the part's own thread: its lists,
  // whose entry numbers count its own kept entries from 1 until merge(), and its --why-not
  // findings. Each on cache lines of its own: the threads write them side by side.
  struct alignas(64) Part {
    std::vector<Entry> kept;  // in record order
    std::vector<uint32_t> kept_links;  // their memo links, when the chunks came with them
    size_t records = 0;  // about how many the part's chunks hold in all (0: not known)
    size_t added = 0;    // records added so far
    std::vector<int64_t> kept_as;  // per entry of the chunk: its number among kept, 0 for none
    // per entry of the chunk: 0 not listed, 1 exact, 2 alternate, 3 looked up, 4 filtered out
    std::vector<uint8_t> status;
    std::vector<Found> exact, alternate, near;
    std::vector<std::string> rules;  // of the near misses (Found::rule)
    WhySearch why[2];
    // With ListRequest::catalog_outputs: whether a chunk of the part had a model serving
    // the requested outputs, and until one had, the outputs of its models (note_outputs).
    bool matched = false;
    std::vector<uint64_t> outputs_seen;
  };

  // n parts of a scan of about `records` records each, each given to add() then merged.
  std::vector<Part> parts(size_t n, size_t records = 0) const {
    std::vector<Part> p(n);
    for (Part& one : p) {
      for (size_t w = 0; w < 2; ++w) one.why[w].key = why_[w].key;
      one.records = records;
    }
    return p;
  }

  // The whole table at once.
  void add_table(std::span<const Entry> table) {
    Part p = parts(1)[0];
    add(p, table, {}, true);
    merge_table(p);
  }

  // The next chunk of a scan's part p (or the whole table): reads only what the
  // collector was made with, so that the parts can run at once.
  void add(Part& p, std::span<const Entry> part, std::span<const uint32_t> links, bool whole_table) {
    const auto& request = request_;
    const app::Collation& collation = collation_;
    const runtime::TextTables& tables = tables_;
    app::MatchResult m = app::match<Kind>(request, part, collation);
    // Once a model serves the requested outputs, each is one that some model has: the
    // outputs are noted only from the chunks before.
    if (r_.catalog_outputs && !p.matched) {
      if (m.exact.empty() && m.alternate.empty())
        note_outputs(p, part);
      else
        p.matched = true;
    }
    const std::vector<size_t> filtered =
        drop_filtered<Kind>(r_.filters, part, m, whole_table ? request.looked_up : std::nullopt);
    std::vector<uint8_t>& status = p.status;
    status.assign(part.size(), 0);
    for (size_t i : filtered) status[i] = 4;
    size_t from = 0;
    if (whole_table && request.looked_up && !m.exact.empty() && m.exact[0].entry == *request.looked_up) {
      first_ = Row{*request.looked_up, m.exact[0].served_by, {}};
      status[static_cast<size_t>(*request.looked_up - 1)] = 3;
      from = 1;
    }
    if (!whole_table && looked_recno_)
      for (size_t i = 0; i < part.size(); ++i)
        if (part[i].recno == *looked_recno_) status[i] = 3;
    // In a scan each row is first given its index in the chunk, then the number of its
    // entry among the part's kept ones, kept in record order.
    auto entry_no = [&](size_t i) { return static_cast<int64_t>(i) + 1; };
    const size_t exact_from = p.exact.size(), alternate_from = p.alternate.size(), near_from = p.near.size();
    auto found = [&](const app::Match& x, uint8_t list) {
      const size_t i = static_cast<size_t>(x.entry - 1);
      status[i] = list;
      return Found{x.sort_watts, part[i].recno, entry_no(i), x.served_by, kNoRule};
    };
    for (size_t k = from; k < m.exact.size(); ++k) p.exact.push_back(found(m.exact[k], 1));
    for (const app::Match& x : m.alternate) p.alternate.push_back(found(x, 2));
    for (WhySearch& w : p.why) {
      if (w.key.empty() || w.why) continue;
      for (size_t i = 0; i < part.size(); ++i) {
        if (!runtime::text_equal(part[i].key(), w.key, tables)) continue;
        w.why = WhyNot{true, platform::cp437_to_utf8(runtime::trim_right(part[i].key())), {}, {}, {}};
        w.list = status[i];
        if (status[i] == 4) {
          w.why->reasons = filter_failures<Kind>(r_.filters, part[i]);
        } else if (status[i] == 0) {
          w.why->reasons = failed_rules<Kind>(request_, c_, part[i], collation).reasons;
          if (w.why->reasons.empty()) w.why->reasons.push_back("its number is the looked-up model's, listed once");
        } else if (status[i] == 3) {
          w.why->listed = "exact list, position 1 (the looked-up model)";
        } else {
          // Its position is known once the lists are in order.
          w.recno = part[i].recno;
        }
        break;
      }
    }
    if (r_.near_misses) {
      const std::string entered = runtime::pad(request.entered_model, app::kModelLength);
      const size_t count = static_cast<size_t>(std::clamp(c_.want_count, 0, static_cast<int>(request.want_output.size())));
      for (size_t i = 0; i < part.size(); ++i) {
        if (status[i] != 0 || runtime::text_equal(part[i].key(), entered, tables) || !passes<Kind>(r_.filters, part[i])) continue;
        const Failures failed = failed_rules<Kind>(request_, c_, part[i], collation);
        if (failed.rules != 1) continue;
        const app::Assignment a =
            app::assign_outputs(part[i], std::span(request.want_output.data(), count), request.least_current, collation);
        p.near.push_back(Found{app::sort_watts({reinterpret_cast<const char*>(part[i].image.data()) + Kind::kShape.watts, 5}),
                               part[i].recno, entry_no(i), a.served_by, static_cast<uint32_t>(p.rules.size())});
        p.rules.push_back(failed.text());
      }
    }
    if (whole_table) return;
    std::vector<int64_t>& kept_as = p.kept_as;
    kept_as.assign(part.size(), 0);
    for (auto [list, from] : {std::pair{&p.exact, exact_from}, {&p.alternate, alternate_from}, {&p.near, near_from}})
      for (size_t k = from; k < list->size(); ++k) kept_as[static_cast<size_t>((*list)[k].entry - 1)] = 1;
    for (size_t i = 0; i < part.size(); ++i) {
      if (!kept_as[i]) continue;
      p.kept.push_back(part[i]);
      if (!links.empty()) p.kept_links.push_back(links[i]);
      kept_as[i] = static_cast<int64_t>(p.kept.size());
    }
    for (auto [list, from] : {std::pair{&p.exact, exact_from}, {&p.alternate, alternate_from}, {&p.near, near_from}})
      for (size_t k = from; k < list->size(); ++k) (*list)[k].entry = kept_as[static_cast<size_t>((*list)[k].entry - 1)];
    // After the first chunk, room for what the whole part will likely keep: vectors that
    // grow by doubling touch twice the memory, and fresh memory is slow to come by.
    if (p.added == 0 && p.records > part.size()) {
      const double scale = 1.25 * static_cast<double>(p.records) / static_cast<double>(part.size());
      // At most kRoom rows: a first chunk unlike the rest reserves little for nothing.
      constexpr double kRoom = 262144;
      auto room = [&](auto& v) { v.reserve(static_cast<size_t>(std::min(static_cast<double>(v.size()) * scale, kRoom)) + 16); };
      room(p.kept);
      if (!links.empty()) room(p.kept_links);
      room(p.exact);
      room(p.alternate);
      room(p.near);
    }
    p.added += part.size();
  }

  // Takes in the whole table's part p: its lists are these, its --why-not findings stand.
  void merge_table(Part& p) {
    for (auto [from, to] : {std::pair{&p.exact, &exact_}, {&p.alternate, &alternate_}, {&p.near, &near_}}) {
      to->reserve(to->size() + from->size());
      for (Found& f : *from) to->push_back(adopt_rule(f, p));
      std::vector<Found>().swap(*from);
    }
    for (size_t w = 0; w < 2; ++w)
      if (!why_[w].why && p.why[w].why) why_[w] = std::move(p.why[w]);
  }

  // f of part p, its rule (if any) now one of these rules.
  Found adopt_rule(Found f, Part& p) {
    if (f.rule != kNoRule) {
      rules_.push_back(std::move(p.rules[f.rule]));
      f.rule = static_cast<uint32_t>(rules_.size() - 1);
    }
    return f;
  }

  // Orders part p's lists (on its own thread, once its records are all added).
  void order_part(Part& p) const {
    const std::span<const Entry> kept(p.kept);
    for (auto* list : {&p.exact, &p.alternate, &p.near}) order(*list, kept, tables_);
  }

  // Takes in the parts of a scan, each ordered (order_part), in the order of their
  // records: their kept entries join the source's, their lists are merged into these in
  // order, and the first --why-not findings stand.
  void merge_ordered(std::vector<Part>& ps) {
    reserve(ps);
    std::vector<int64_t> base(ps.size());
    for (size_t k = 0; k < ps.size(); ++k) base[k] = source_->adopt(ps[k].kept, ps[k].kept_links);
    const auto entries = this->entries();
    const runtime::TextTables& tables = tables_;
    for (auto [member, to] : {std::pair{&Part::exact, &exact_}, {&Part::alternate, &alternate_}, {&Part::near, &near_}}) {
      std::vector<size_t> at(ps.size(), 0);
      for (size_t k = 0; k < ps.size(); ++k)
        for (Found& f : ps[k].*member) f.entry += base[k];
      for (;;) {
        // The part whose next row comes first.
        size_t best = ps.size();
        for (size_t k = 0; k < ps.size(); ++k) {
          if (at[k] == (ps[k].*member).size()) continue;
          if (best == ps.size() || before((ps[k].*member)[at[k]], (ps[best].*member)[at[best]], entries, tables))
            best = k;
        }
        if (best == ps.size()) break;
        to->push_back(adopt_rule((ps[best].*member)[at[best]++], ps[best]));
      }
      for (Part& part : ps) std::vector<Found>().swap(part.*member);
    }
    for (Part& part : ps)
      for (size_t w = 0; w < 2; ++w)
        if (!why_[w].why && part.why[w].why) why_[w] = std::move(part.why[w]);
    for (Part& part : ps) {
      matched_ = matched_ || part.matched;
      if (outputs_seen_.empty()) {
        outputs_seen_ = std::move(part.outputs_seen);
      } else {
        for (size_t k = 0; k < part.outputs_seen.size(); ++k) outputs_seen_[k] |= part.outputs_seen[k];
      }
    }
    ordered_ = true;
  }

  // Room for what the parts keep, before merging them.
  void reserve(const std::vector<Part>& ps) {
    size_t kept = 0, exact = 0, alternate = 0, near = 0;
    for (const Part& p : ps) {
      kept += p.kept.size();
      exact += p.exact.size();
      alternate += p.alternate.size();
      near += p.near.size();
    }
    source_->template reserve_kept<Entry>(entries().size() + kept);
    // The lists are filled whole: their pages made ready in one go, not a fault at a time.
    for (auto [list, n] : {std::pair{&exact_, exact}, {&alternate_, alternate}, {&near_, near}}) {
      list->reserve(list->size() + n);
      platform::prepare_pages(list->data() + list->size(), n * sizeof(Found));
    }
  }

  Listing finish() {
    Listing l;
    const auto entries = this->entries();
    for (auto* list : {&exact_, &alternate_, &near_}) {
      if (!ordered_) order(*list, entries, tables_);
      sort_list<Kind>(r_.sort, *list, entries, &Found::entry, &Found::served, tables_);
    }
    if (first_) l.exact.push_back(*first_);
    l.exact_total = exact_.size() + (first_ ? 1 : 0);
    l.alternate_total = alternate_.size();
    l.near_total = near_.size();
    for (WhySearch& w : why_) {
      if (!w.why || !w.recno) continue;
      const auto& list = w.list == 1 ? exact_ : alternate_;
      for (size_t i = 0; i < list.size(); ++i)
        if (list[i].recno == *w.recno)
          w.why->listed = std::string(w.list == 1 ? "exact" : "alternate") + " list, position " +
                          std::to_string(i + 1 + (w.list == 1 && first_ ? 1 : 0));
    }
    auto take = [&](std::vector<Found>& from, std::vector<Row>& to) {
      size_t n = from.size();
      if (r_.limit) n = std::min(n, static_cast<size_t>(std::max<int64_t>(*r_.limit - static_cast<int64_t>(to.size()), 0)));
      to.reserve(to.size() + n);
      for (size_t i = 0; i < n; ++i)
        to.push_back({from[i].entry, from[i].served, from[i].rule == kNoRule ? std::string() : std::move(rules_[from[i].rule])});
      std::vector<Found>().swap(from);
    };
    take(exact_, l.exact);
    take(alternate_, l.alternate);
    take(near_, l.near_misses);
    if (r_.catalog_outputs && !matched_) tell_outputs(l);
    if (r_.why_not) l.why_not = why_[0].why ? *why_[0].why : why_[1].why ? *why_[1].why : WhyNot{false, *r_.why_not, {}, {}, {}};
    return l;
  }

 private:
  // An output as a record stores it, a bit of outputs_seen: its polarity byte, then its
  // volts' two bytes with the sign left out (volts below 0 serve no request).
  static constexpr size_t kOutputKeys = size_t{1} << 20;
  static uint32_t output_key(const uint8_t* output) {
    return uint32_t{output[0]} << 12 | uint32_t{output[1] & 0x0Fu} << 8 | output[2];
  }

  // The outputs of the chunk's models, into p.outputs_seen.
  static void note_outputs(Part& p, std::span<const Entry> part) {
    if (p.outputs_seen.empty()) p.outputs_seen.assign(kOutputKeys / 64, 0);
    for (const Entry& e : part) {
      const int outs = app::outs_of(e);
      for (int j = 0; j < outs; ++j) {
        const uint8_t* o = e.image.data() + Kind::kShape.output + app::kOutputSize * static_cast<size_t>(j);
        if (o[1] & 0x80) continue;
        const uint32_t key = output_key(o);
        p.outputs_seen[key / 64] |= uint64_t{1} << (key % 64);
      }
    }
  }

  // No model serves the requested outputs: the outputs the models have, and the requested
  // ones that none has.
  void tell_outputs(Listing& l) const {
    for (size_t w = 0; w < outputs_seen_.size(); ++w) {
      for (uint64_t bits = outputs_seen_[w]; bits; bits &= bits - 1) {
        const uint32_t key = static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
        const uint8_t volts[2] = {static_cast<uint8_t>((key >> 8) & 0x0F), static_cast<uint8_t>(key & 0xFF)};
        const auto v = static_cast<int>(storage::decode_decimal_scaled(volts, 3, 0));
        if (v > 0) l.catalog_outputs.push_back({static_cast<char>(key >> 12), v});
      }
    }
    auto rank = [](char polarity) { return polarity == '+' ? 0 : polarity == '-' ? 1 : 2 + static_cast<uint8_t>(polarity); };
    std::sort(l.catalog_outputs.begin(), l.catalog_outputs.end(), [&](const OutputVolts& a, const OutputVolts& b) {
      return rank(a.polarity) != rank(b.polarity) ? rank(a.polarity) < rank(b.polarity) : a.volts < b.volts;
    });
    const auto& want = request_.want_output;
    const size_t count = static_cast<size_t>(std::clamp(c_.want_count, 0, Kind::kOutputs));
    for (size_t k = 0; k < count; ++k) {
      auto same = [&](const app::WantOutput& x) {
        return collation_.same(static_cast<uint8_t>(x.polarity), static_cast<uint8_t>(want[k].polarity)) &&
               x.volts == want[k].volts;
      };
      if (std::any_of(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(k), same)) continue;
      const bool had = std::any_of(l.catalog_outputs.begin(), l.catalog_outputs.end(), [&](const OutputVolts& o) {
        return same(app::WantOutput{o.polarity, o.volts});
      });
      if (!had) l.outputs_none_has.push_back(k);
    }
  }

  static void order(std::vector<Found>& list, std::span<const Entry> entries, const runtime::TextTables& tables) {
    // Sorted in place, each row's key prefix taken first: no copy of the list.
    for (Found& f : list) f.prefix = runtime::key_prefix(entries[static_cast<size_t>(f.entry - 1)].key(), tables);
    std::sort(list.begin(), list.end(), [&](const Found& a, const Found& b) { return before(a, b, entries, tables); });
  }

  // Whether a comes before b in the lists' order, both ordered (their prefixes set), their
  // entry numbers into entries.
  static bool before(const Found& a, const Found& b, std::span<const Entry> entries, const runtime::TextTables& tables) {
    if (a.watts != b.watts) return a.watts < b.watts;
    if (!(a.prefix == b.prefix)) return a.prefix < b.prefix;
    const int c = runtime::compare_text(entries[static_cast<size_t>(a.entry - 1)].key(),
                                        entries[static_cast<size_t>(b.entry - 1)].key(), tables);
    return c != 0 ? c < 0 : a.recno < b.recno;
  }

  // The entries the lists' numbers count in: the source's (which a scan adds to), else the
  // table's.
  std::span<const Entry> entries() const { return source_ ? entries_of_(*source_) : table_; }

  CatalogSource* source_;  // null over a table given as a view
  std::span<const Entry> (*entries_of_)(const CatalogSource&) = nullptr;  // its entries of Kind
  std::span<const Entry> table_;
  const runtime::TextTables& tables_;
  const typename Kind::Request& request_;
  const Criteria& c_;
  const ListRequest& r_;
  const app::Collation collation_;
  std::optional<Row> first_;
  bool ordered_ = false;  // the lists are in order already (merge_ordered)
  std::optional<int32_t> looked_recno_;  // a scan's looked-up model
  std::vector<Found> exact_, alternate_, near_;
  std::vector<std::string> rules_;  // of the near misses (Found::rule)
  WhySearch why_[2];
  bool matched_ = false;                // some part's Part::matched
  std::vector<uint64_t> outputs_seen_;  // the parts' Part::outputs_seen together
};

}  // namespace list_detail

// The lists over a table of Kind given as a view: as list_models gives them over a loaded
// catalog (request: the kind's request, in the matching's form; c: the outputs as asked and
// their count).
template <class Kind>
Listing list_table(const KindTable<Kind>& table, const typename Kind::Request& request, const Criteria& c,
                   const ListRequest& r) {
  list_detail::Collector<Kind> collect(table, request, c, r);
  collect.add_table(table.entries);
  return collect.finish();
}

}  // namespace kx::search
