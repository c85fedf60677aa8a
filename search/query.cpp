#include "search/query.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "app/paged_list.h"
#include "platform/cp437.h"
#include "platform/memory.h"
#include "runtime/memtable.h"
#include "runtime/text.h"
#include "storage/codec.h"
#include "search/filter_checks.h"
#include "search/refusal.h"
#include "search/search_kind.h"
#include "search/sorting.h"
#include "search/suggestions.h"

namespace kx::search {

namespace {

// An output as the messages write it ("+12"); the polarity is a code page 437 byte (a
// record's may be any).
std::string output_text(char polarity, int volts) {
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
Failures failed_rules(const Criteria& c, const typename Kind::Entry& e, const app::Collation& collation) {
  Failures f;
  const auto& request = c.request<Kind>();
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

  Collector(CatalogSource& source, const Criteria& c, const ListRequest& r)
      : source_(source), c_(c), r_(r), collation_(source.tables().localisation()) {
    if (r.why_not) {
      why_[0].key = model_key(*r.why_not, source.tables());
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

  // part: the whole table (offset 0, the source loaded).
  void add(std::span<const Entry> part, bool whole_table) {
    Part p = parts(1)[0];
    add(p, part, {}, whole_table);
    merge(p, whole_table);
  }

  // The next chunk of a scan's part p (or the whole table): reads only what the
  // collector was made with, so that the parts can run at once.
  void add(Part& p, std::span<const Entry> part, std::span<const uint32_t> links, bool whole_table) {
    const auto& request = c_.request<Kind>();
    const app::Collation& collation = collation_;
    const runtime::TextTables& tables = source_.tables();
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
          w.why->reasons = failed_rules<Kind>(c_, part[i], collation).reasons;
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
        const Failures failed = failed_rules<Kind>(c_, part[i], collation);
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

  // Takes in part p, the parts taken in the order of their records: its kept entries join
  // the source's, its lists these, and its --why-not findings stand unless an earlier part
  // made its own.
  void merge(Part& p, bool whole_table) {
    const int64_t base = whole_table ? 0 : source_.adopt(p.kept, p.kept_links);
    for (auto [from, to] : {std::pair{&p.exact, &exact_}, {&p.alternate, &alternate_}, {&p.near, &near_}}) {
      to->reserve(to->size() + from->size());
      for (Found& f : *from) {
        f.entry += base;
        to->push_back(adopt_rule(f, p));
      }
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
    for (auto* list : {&p.exact, &p.alternate, &p.near}) order(*list, kept, source_.tables());
  }

  // Takes in the parts of a scan, each ordered (order_part), in the order of their
  // records: their kept entries join the source's, their lists are merged into these in
  // order, and the first --why-not findings stand.
  void merge_ordered(std::vector<Part>& ps) {
    reserve(ps);
    std::vector<int64_t> base(ps.size());
    for (size_t k = 0; k < ps.size(); ++k) base[k] = source_.adopt(ps[k].kept, ps[k].kept_links);
    const auto entries = source_.template entries<Kind>();
    const runtime::TextTables& tables = source_.tables();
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
    source_.template reserve_kept<Entry>(source_.template entries<Kind>().size() + kept);
    // The lists are filled whole: their pages made ready in one go, not a fault at a time.
    for (auto [list, n] : {std::pair{&exact_, exact}, {&alternate_, alternate}, {&near_, near}}) {
      list->reserve(list->size() + n);
      platform::prepare_pages(list->data() + list->size(), n * sizeof(Found));
    }
  }

  Listing finish() {
    Listing l;
    const auto entries = source_.entries<Kind>();
    for (auto* list : {&exact_, &alternate_, &near_}) {
      if (!ordered_) order(*list, entries, source_.tables());
      sort_list<Kind>(r_.sort, *list, entries, &Found::entry, &Found::served, source_.tables());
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
    const auto& want = c_.request<Kind>().want_output;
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

  CatalogSource& source_;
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

// Scans DIR's catalog into the parts of collect, on threads of their own (scan_parts), and
// orders each part's lists.
template <class Kind>
bool scan_parts_into(CatalogSource& source, const std::string& dir, Collector<Kind>& collect,
                     std::vector<typename Collector<Kind>::Part>& parts, std::string& problem) {
  if (failed(source.scan_parts<Kind>(
                 dir, [&](size_t n, size_t records) { parts = collect.parts(n, records / n); },
                 [&](size_t p, std::span<const typename Kind::Entry> chunk, std::span<const uint32_t> links) {
                   collect.add(parts[p], chunk, links, false);
                 }),
             problem))
    return false;
  // Few rows are ordered on this thread: threads cost more than they save there.
  size_t rows = 0;
  for (const auto& p : parts) rows += p.kept.size();
  if (rows < 8192) {
    for (auto& p : parts) collect.order_part(p);
  } else {
    run_parts(parts.size(), [&](size_t p) { collect.order_part(parts[p]); });
  }
  return true;
}

// Scans DIR's catalog into collect.
template <class Kind>
bool scan_into(CatalogSource& source, const std::string& dir, Collector<Kind>& collect, std::string& problem) {
  std::vector<typename Collector<Kind>::Part> parts;
  if (!scan_parts_into(source, dir, collect, parts, problem)) return false;
  collect.merge_ordered(parts);
  return true;
}

template <class Kind>
std::optional<int64_t> find_in(CatalogSource& source, const std::string& key) {
  bool equal = false;
  const long at = source.table<Kind>().first_at_least(key, equal);
  if (!equal) return std::nullopt;
  return at;
}

template <class Kind>
std::vector<int64_t> nearby_in(CatalogSource& source, const std::string& key) {
  const typename Kind::Table& table = source.table<Kind>();
  bool equal = false;
  const int64_t n = table.count();
  const int64_t top = app::not_found_top(table.first_at_least(key, equal), n);
  std::vector<int64_t> entries;
  for (int64_t r = 1; r <= app::kNotFoundRows && top + r <= n; ++r) entries.push_back(top + r);
  return entries;
}

}  // namespace

std::string model_key(const std::string& typed, const runtime::TextTables& tables) {
  return runtime::pad(runtime::left_justify(runtime::upper(platform::utf8_to_cp437(typed), tables)), app::kModelLength);
}

std::string typed_model_key(const std::string& typed) {
  return runtime::pad(runtime::left_justify(platform::utf8_to_cp437(typed)), app::kModelLength);
}

Criteria criteria_from_model(CatalogSource& source, int64_t entry) {
  Criteria c;
  c.kind = source.kind();
  app::with_kind(c.kind, [&](auto kind) {
    using Kind = decltype(kind);
    typename Kind::Request& request = c.request<Kind>();
    const typename Kind::Entry& e = source.entries<Kind>()[static_cast<size_t>(entry - 1)];
    const typename Kind::Record record(e.image);
    request.want_count = std::clamp(record.outs(), 0, Kind::kOutputs);
    c.want_count = request.want_count;
    for (int k = 1; k <= request.want_count; ++k) {
      const app::Output out = record.output(k);
      request.want_output[static_cast<size_t>(k - 1)] = {out.polarity, out.volts};
      OutArg a;
      a.polarity = out.polarity;
      a.volts = out.volts;
      a.text = output_text(out.polarity, out.volts);
      c.outs.push_back(a);
    }
    request.entered_model = std::string(e.model());
    request.looked_up = entry;
    SearchKind<Kind>::take_criterion(request, record);
  });
  return c;
}

Listing list_models(CatalogSource& source, const Criteria& c, const ListRequest& r) {
  return app::with_kind(source.kind(), [&](auto kind) {
    using Kind = decltype(kind);
    Collector<Kind> collect(source, c, r);
    collect.add(source.entries<Kind>(), true);
    return collect.finish();
  });
}

namespace {

// The memos of the kept entries whose records are recnos, in entry order, by their memo
// links, into listing (alongside: as read_memos has it); each entry's memo is then found
// by its place when the records ascend, else through the source's index.
void read_kept_memos(CatalogSource& source, std::vector<int32_t> recnos, std::vector<uint32_t> links,
                     Listing& listing, const std::function<void()>& alongside = {}) {
  const bool ascending = std::adjacent_find(recnos.begin(), recnos.end(), std::greater_equal<>()) == recnos.end();
  MemoTexts memos;
  std::string memo_problem;
  if (!failed(source.read_memos(std::move(recnos), memos, std::move(links), alongside), memo_problem)) {
    if (ascending)
      CatalogSource::memos_one_each(memos);
    else
      source.index_memos(memos);
  }
  listing.memos = std::move(memos);
  listing.memo_problem = std::move(memo_problem);
}

// The memos of every kept entry of a scan (all listed), by the memo links the scan found.
template <class Kind>
void read_listed_memos(CatalogSource& source, Listing& listing) {
  const auto entries = source.entries<Kind>();
  std::vector<int32_t> recnos;
  std::vector<uint32_t> links;
  recnos.reserve(entries.size());
  links.reserve(entries.size());
  for (size_t e = 0; e < entries.size(); ++e) {
    recnos.push_back(entries[e].recno);
    links.push_back(source.memo_link(static_cast<int64_t>(e) + 1));
  }
  read_kept_memos(source, std::move(recnos), std::move(links), listing);
}

}  // namespace

static bool scan_models_in_words(CatalogSource& source, const std::string& dir, const Criteria& c, const ListRequest& r,
                 Listing& listing, std::string& problem) {
  return app::with_kind(source.kind(), [&](auto kind) {
    using Kind = decltype(kind);
    Collector<Kind> collect(source, c, r);
    std::vector<typename Collector<Kind>::Part> parts;
    if (!scan_parts_into(source, dir, collect, parts, problem)) return false;
    if (!r.memos || !source.entries<Kind>().empty()) {
      collect.merge_ordered(parts);
      listing = collect.finish();
      if (r.memos) read_listed_memos<Kind>(source, listing);
      return true;
    }
    // Every kept entry is listed: their memos are read by the memo links the scan found, in
    // record order (the parts' order, and the order each part keeps its entries in), while
    // this thread merges the parts and makes the lists.
    std::vector<int32_t> recnos;
    std::vector<uint32_t> links;
    size_t kept = 0;
    for (const auto& p : parts) kept += p.kept.size();
    recnos.reserve(kept);
    links.reserve(kept);
    for (const auto& p : parts)
      for (size_t i = 0; i < p.kept.size(); ++i) {
        recnos.push_back(p.kept[i].recno);
        links.push_back(p.kept_links.size() == p.kept.size() ? p.kept_links[i] : CatalogSource::kNoLink);
      }
    // The lists are made (into listing) before its memos are put beside them.
    read_kept_memos(source, std::move(recnos), std::move(links), listing, [&] {
      collect.merge_ordered(parts);
      listing = collect.finish();
    });
    return true;
  });
}

static bool scan_lookup_in_words(CatalogSource& source, const std::string& dir, const Criteria& c, const ListRequest& r,
                 Listing& listing, std::string& problem) {
  return app::with_kind(source.kind(), [&](auto kind) {
    using Kind = decltype(kind);
    const typename Kind::Request& request = c.request<Kind>();
    const int64_t entry = request.looked_up.value_or(0);
    Criteria scanned = c;
    scanned.request<Kind>().looked_up.reset();
    Collector<Kind> collect(source, scanned, r);
    collect.take_looked_up(source.entries<Kind>().subspan(static_cast<size_t>(entry - 1), 1), entry, request);
    if (!scan_into(source, dir, collect, problem)) return false;
    listing = collect.finish();
    return true;
  });
}

namespace {

// The catalog numbers nearest one place in the table's order, gathered from entries met
// in any order: the first 13 of the table, the last 13 before the place and the first
// 13 from it; together they hold the not-found list wherever the page falls.
class NearbySearch {
 public:
  NearbySearch(std::string key, const runtime::TextTables& tables) : key_(std::move(key)), tables_(tables) {}

  void offer(std::string_view model, int32_t recno) {
    ++count_;
    const bool below = runtime::compare_text(model, key_, tables_) < 0;
    if (below) ++below_;
    keep(first_, model, recno, true);
    keep(below ? last_below_ : first_from_, model, recno, !below);
  }

  // What a part was offered, as if it had been offered here: each list holds the 13 first
  // (or last) of what it was offered, so the parts' lists hold those of the whole.
  void merge(const NearbySearch& part) {
    count_ += part.count_;
    below_ += part.below_;
    for (const Ranked& r : part.first_) keep(first_, r.model, r.recno, true);
    for (const Ranked& r : part.last_below_) keep(last_below_, r.model, r.recno, false);
    for (const Ranked& r : part.first_from_) keep(first_from_, r.model, r.recno, true);
  }

  // The not-found list's numbers, as model_of gives them.
  std::vector<std::string> models() const {
    const int64_t position = below_ < count_ ? below_ + 1 : 0;
    const int64_t top = app::not_found_top(position, count_);
    std::vector<std::string> out;
    for (int64_t rank = top + 1; rank <= top + app::kNotFoundRows && rank <= count_; ++rank) {
      const Ranked* r = nullptr;
      if (rank <= static_cast<int64_t>(first_.size())) {
        r = &first_[static_cast<size_t>(rank - 1)];
      } else if (rank <= below_ && below_ - rank < static_cast<int64_t>(last_below_.size())) {
        r = &last_below_[static_cast<size_t>(below_ - rank)];
      } else if (rank > below_ && rank - below_ <= static_cast<int64_t>(first_from_.size())) {
        r = &first_from_[static_cast<size_t>(rank - below_ - 1)];
      }
      if (r) out.push_back(platform::cp437_to_utf8(runtime::trim_right(r->model)));
    }
    return out;
  }

 private:
  struct Ranked {
    std::string model;
    int32_t recno;
  };
  // Whether a comes before b in the table's order.
  bool before(std::string_view a, int32_t ra, const Ranked& b) const {
    const int c = runtime::compare_text(a, b.model, tables_);
    return c != 0 ? c < 0 : ra < b.recno;
  }
  // Keeps the 13 first (ascending) or last (descending) of the table's order in list.
  void keep(std::vector<Ranked>& list, std::string_view model, int32_t recno, bool ascending) {
    auto ahead = [&](const Ranked& b) { return ascending ? before(model, recno, b) : !before(model, recno, b); };
    constexpr size_t kRows = app::kNotFoundRows;
    if (list.size() == kRows && !ahead(list.back())) return;
    list.insert(std::find_if(list.begin(), list.end(), ahead), Ranked{std::string(model), recno});
    if (list.size() > kRows) list.pop_back();
  }

  std::string key_;
  const runtime::TextTables& tables_;
  int64_t count_ = 0, below_ = 0;
  std::vector<Ranked> first_, last_below_, first_from_;
};

}  // namespace

static bool scan_not_found_in_words(const std::vector<std::unique_ptr<CatalogSource>>& sources, const std::string& dir,
                    const std::string& typed, std::vector<std::vector<std::string>>& nearby,
                    std::vector<std::string>& suggestions, std::string& problem) {
  const runtime::TextTables& tables = sources.empty() ? runtime::default_tables() : sources.front()->tables();
  SuggestionSearch suggest(typed, tables);
  nearby.clear();
  for (size_t k = 0; k < sources.size(); ++k) {
    CatalogSource& source = *sources[k];
    NearbySearch near(model_key(typed, source.tables()), source.tables());
    // Each part of the catalog (on a thread of its own) is searched by itself, and the
    // parts' searches merged in the end.
    std::vector<NearbySearch> nears;
    std::vector<SuggestionSearch> suggests;
    const bool read = app::with_kind(source.kind(), [&](auto kind) {
      using Kind = decltype(kind);
      return !failed(source.scan_parts<Kind>(
          dir,
          [&](size_t parts, size_t) {
            for (size_t p = 0; p < parts; ++p) {
              nears.push_back(near);
              suggests.push_back(suggest.part());
            }
          },
          [&](size_t p, std::span<const typename Kind::Entry> chunk, std::span<const uint32_t>) {
            for (const typename Kind::Entry& e : chunk) {
              nears[p].offer(e.key(), e.recno);
              suggests[p].offer(e.key(), k, e.recno);
            }
          }),
          problem);
    });
    if (!read) return false;
    for (size_t p = 0; p < nears.size(); ++p) {
      near.merge(nears[p]);
      suggest.merge(suggests[p]);
    }
    nearby.push_back(near.models());
  }
  suggestions = suggest.result();
  return true;
}

std::optional<int64_t> find_entry(CatalogSource& source, const std::string& typed) {
  auto find = [&](const std::string& key) {
    return app::with_kind(source.kind(), [&](auto kind) { return find_in<decltype(kind)>(source, key); });
  };
  const std::string key = model_key(typed, source.tables());
  if (const std::optional<int64_t> e = find(key)) return e;
  // A number stored with lower-case letters is found as it is typed.
  const std::string as_typed = typed_model_key(typed);
  return as_typed == key ? std::nullopt : find(as_typed);
}

std::vector<int64_t> nearby_entries(CatalogSource& source, const std::string& typed) {
  const std::string key = model_key(typed, source.tables());
  return app::with_kind(source.kind(), [&](auto kind) { return nearby_in<decltype(kind)>(source, key); });
}

namespace {

// The characters (code points) of UTF-8 text, and the bytes of its first n.
size_t characters(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
size_t bytes_of_first(std::string_view s, size_t n) {
  size_t at = 0;
  for (size_t seen = 0; at < s.size(); ++at)
    if ((static_cast<unsigned char>(s[at]) & 0xC0) != 0x80 && seen++ == n) break;
  return at;
}

std::string_view without_blanks(std::string_view s, bool trailing) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (trailing && !s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

bool beyond_model_length(const std::string& typed) {
  return characters(without_blanks(typed, true)) > app::kModelLength;
}

std::string within_model_length(const std::string& typed) {
  const std::string_view s = without_blanks(typed, false);
  return std::string(s.substr(0, bytes_of_first(s, app::kModelLength)));
}

std::string model_of(CatalogSource& source, int64_t entry) {
  return platform::cp437_to_utf8(runtime::trim_right(source.model(entry)));
}

runtime::Status scan_models(CatalogSource& source, const std::string& dir, const Criteria& c, const ListRequest& r,
                            Listing& listing) {
  std::string problem;
  if (!scan_models_in_words(source, dir, c, r, listing, problem)) return catalog_failure(std::move(problem));
  return {};
}

runtime::Status scan_lookup(CatalogSource& source, const std::string& dir, const Criteria& c, const ListRequest& r,
                            Listing& listing) {
  std::string problem;
  if (!scan_lookup_in_words(source, dir, c, r, listing, problem)) return catalog_failure(std::move(problem));
  return {};
}

runtime::Status scan_not_found(const std::vector<std::unique_ptr<CatalogSource>>& sources, const std::string& dir,
                               const std::string& typed, std::vector<std::vector<std::string>>& nearby,
                               std::vector<std::string>& suggestions) {
  std::string problem;
  if (!scan_not_found_in_words(sources, dir, typed, nearby, suggestions, problem)) return catalog_failure(std::move(problem));
  return {};
}

}  // namespace kx::search
