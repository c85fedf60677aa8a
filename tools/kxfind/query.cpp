/*
 * Answers searches over one catalog source: which models meet a set of criteria, which fail by a
 * single rule, and why a given model is left out. Criteria come from the typed options or from a
 * catalog entry whose own outputs become the request; c.ac then picks the AC or DC form of the
 * shared templates. Entry numbers count from 1, so the index into a table is the entry less one.
 * Where a source keeps its entries in record order, the lists are put into the order a sorted
 * table would have given.
 */
#include "tools/kxfind/query.h"

#include <algorithm>

#include "platform/cp437.h"
#include "runtime/memtable.h"
#include "runtime/text.h"

namespace kx::kxfind {

namespace {

// Polarity '+' with 12 volts gives "+12".
std::string output_text(char polarity, int volts) { return std::string(1, polarity) + std::to_string(volts); }

template <class Entry>
std::span<const Entry> table_of(CatalogSource& s) {
  // The two accessors return spans of different entry types, so the choice has to be made at
  // compile time; with a plain if the branch not taken would still have to convert.
  if constexpr (std::is_same_v<Entry, app::AcEntry>)
    return s.ac_entries();
  else
    return s.dc_entries();
}

template <class Entry>
const auto& request_of(const Criteria& c) {
  if constexpr (std::is_same_v<Entry, app::AcEntry>)
    return c.ac_request;
  else
    return c.dc_request;
}

// The rules one model fails, in the order the search tests them (the looked-up model
// itself excepted: it is always listed).
template <class Entry>
std::vector<std::string> failed_rules(const Criteria& c, const Entry& e) {
  std::vector<std::string> reasons;
  constexpr bool ac = std::is_same_v<Entry, app::AcEntry>;
  const int max_outputs = ac ? app::kAcOutputs : app::kDcOutputs;
  // The spans and loops below run over count slots of the request arrays, so a want_count beyond
  // what this kind of model can have is cut to max_outputs first, and a negative one to 0.
  const int count = std::clamp(c.want_count, 0, max_outputs);
  const auto& want = request_of<Entry>(c).want_output;
  const auto& least = request_of<Entry>(c).least_current;
  const int outs = app::outs_of(e);
  if constexpr (ac) {
    if (!app::tech_matches(e, c.ac_request.tech)) {
      // A blank technology byte is spelled out, as a space would be lost in the message.
      const char t = static_cast<char>(e.image[app::AcRecord::kTech]);
      reasons.push_back(std::string("technology ") + (t == ' ' ? std::string("blank") : std::string(1, t)) +
                        ", " + std::string(1, c.ac_request.tech) + " asked");
    }
  }
  // The shortage is one reason however large it is: a model with 1 output against 3 asked adds a
  // single line here.
  if (outs < count)
    reasons.push_back("too few outputs: " + std::to_string(outs) + ", " + std::to_string(count) + " asked");
  if constexpr (!ac) {
    if (!app::input_matches(e, c.dc_request.input_tenths)) {
      const app::DcRecord r(e.image);
      const std::string range = runtime::trim_right(r.input_range());
      const int64_t asked = c.dc_request.input_tenths;
      // Tenths are written with a decimal only when there is one: 125 gives "12.5", 120 gives
      // "12".
      std::string asked_text = std::to_string(asked / 10) + (asked % 10 ? "." + std::to_string(asked % 10) : "");
      reasons.push_back("input " + std::to_string(r.input()) + " V" +
                        (range.empty() ? std::string(", no input range") : ", range " + platform::cp437_to_utf8(range)) +
                        ": " + asked_text + " V asked");
    }
  }
  // Outputs: first by polarity and volts alone, then with the least currents.
  const app::Assignment plain = app::assign_outputs(e, std::span(want.data(), static_cast<size_t>(count)), {});
  // Example: 3 outputs asked of a model with 2 give short_by 1. If requests 2 and 3 both go
  // unserved, the first of them is put down to the shortage and skipped, and request 3 gets a
  // reason of its own, so the model fails two rules.
  const int short_by = std::max(0, count - outs);
  int missing = 0;
  for (int k = 0; k < count; ++k) {
    if (plain.served_by[static_cast<size_t>(k)] != 0) continue;
    // With too few outputs some requested outputs go unserved anyway: the shortage is
    // one rule, and only the outputs missing beyond it are rules of their own.
    if (missing++ < short_by && outs < count) continue;
    reasons.push_back("no free output for " + output_text(want[static_cast<size_t>(k)].polarity, want[static_cast<size_t>(k)].volts) +
                      " (requested output " + std::to_string(k + 1) + ")");
  }
  bool any_least = false;
  for (int k = 0; k < count; ++k) any_least = any_least || least[static_cast<size_t>(k)].has_value();
  // The currents are tried only when polarity and volts alone can serve every request. Otherwise
  // an output already reported as missing would be reported again for its current.
  if (any_least && plain.served == count) {
    const app::Assignment strong = app::assign_outputs(e, std::span(want.data(), static_cast<size_t>(count)), least);
    for (int k = 0; k < count; ++k) {
      if (strong.served_by[static_cast<size_t>(k)] != 0) continue;
      const size_t i = static_cast<size_t>(k);
      reasons.push_back("no output for " + c.outs[i].text + " carries the current asked" + " (requested output " +
                        std::to_string(k + 1) + ")");
    }
    // Keeps the result from being empty when the assignment falls short but no single request is
    // marked unserved; callers take an empty list to mean that no rule failed.
    if (strong.served < count && reasons.empty()) reasons.push_back("the outputs cannot carry the currents asked");
  }
  return reasons;
}

// Puts a list made over entries in record order into the order it has over the selector's
// table: ascending watts, then ascending model number (the table's order, compared
// through the key's 8-byte prefix first as the table does), then record order.
template <class Entry>
void order_like_table(std::vector<app::Match>& list, std::span<const Entry> table) {
  // The watts and key prefix are worked out once per match, so the full text comparison runs just
  // for pairs equal in both. The field at is the match's index in the incoming list.
  struct Keyed {
    int64_t watts;
    uint64_t prefix;
    size_t at;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    keyed.push_back({list[i].sort_watts, runtime::key_prefix(table[static_cast<size_t>(list[i].entry - 1)].key()), i});
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.watts != b.watts) return a.watts < b.watts;
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int c = runtime::compare_text(table[static_cast<size_t>(list[a.at].entry - 1)].key(),
                                        table[static_cast<size_t>(list[b.at].entry - 1)].key());
    // std::sort may reorder equal elements, so equal model numbers are settled by their place in
    // the incoming list.
    return c != 0 ? c < 0 : a.at < b.at;
  });
  std::vector<app::Match> out;
  out.reserve(list.size());
  for (const Keyed& k : keyed) out.push_back(list[k.at]);
  list.swap(out);
}

template <class Entry>
Listing list_in(CatalogSource& source, const Criteria& c, std::optional<int64_t> limit, bool near) {
  const auto table = table_of<Entry>(source);
  app::MatchResult m;
  if constexpr (std::is_same_v<Entry, app::AcEntry>)
    m = app::match_ac(c.ac_request, table);
  else
    m = app::match_dc(c.dc_request, table);
  if (!source.sorted()) {
    // Entries in record order: equal watts go in model-number order as in the selector's
    // table, equal numbers staying in record order.
    order_like_table(m.exact, table);
    order_like_table(m.alternate, table);
  }
  Listing l;
  // The totals are taken before the limit cuts the lists, so a caller can still tell how many
  // models matched.
  l.exact_total = m.exact.size();
  l.alternate_total = m.alternate.size();
  auto take = [&](const std::vector<app::Match>& from, std::vector<Row>& to) {
    // Without a limit the whole list is taken; a limit of 5 on a list of 3 takes 3. The limit
    // applies to each list by itself, near misses included.
    const size_t n = limit ? std::min<size_t>(from.size(), static_cast<size_t>(*limit)) : from.size();
    to.reserve(n);
    for (size_t i = 0; i < n; ++i) to.push_back({from[i].entry, from[i].served_by, {}});
  };
  take(m.exact, l.exact);
  take(m.alternate, l.alternate);
  if (near) {
    const auto& request = request_of<Entry>(c);
    const std::optional<int64_t> looked_up = request.looked_up;
    const std::string& entered = request.entered_model;
    // Padded to the key length so that it compares with table keys. Criteria made from options
    // carry an all-blank model, which then sets aside just entries with a blank number.
    const std::string entered_key = runtime::pad(entered, app::kModelLength);
    struct Near {
      int64_t watts;
      int64_t entry;
      std::string rule;
      std::array<uint8_t, app::kAcOutputs> served;
    };
    std::vector<Near> found;
    const auto& want = request.want_output;
    const auto& least = request.least_current;
    const int max_outputs = std::is_same_v<Entry, app::AcEntry> ? app::kAcOutputs : app::kDcOutputs;
    const size_t count = static_cast<size_t>(std::clamp(c.want_count, 0, max_outputs));
    for (size_t i = 0; i < table.size(); ++i) {
      const Entry& e = table[i];
      // The looked-up entry is no near miss of itself, and neither is another entry with the same
      // number, which the next test drops.
      if (looked_up && static_cast<int64_t>(i) + 1 == *looked_up) continue;
      if (runtime::text_equal(e.key(), entered_key)) continue;
      std::vector<std::string> rules = failed_rules(c, e);
      // No failed rule means the model is not a near miss, and two or more put it too far off: a
      // wrong technology together with a missing output is left out.
      if (rules.size() != 1) continue;
      // Assigned again with the least currents, so the row shows which requests the model does
      // serve in spite of the rule it fails.
      const app::Assignment a = app::assign_outputs(e, std::span(want.data(), count), least);
      const size_t watts_at = std::is_same_v<Entry, app::AcEntry> ? app::AcRecord::kWatts : app::DcRecord::kWatts;
      found.push_back({app::sort_watts({reinterpret_cast<const char*>(e.image.data()) + watts_at, 5}),
                       static_cast<int64_t>(i) + 1, std::move(rules[0]), a.served_by});
    }
    // In a sorted source equal watts compare as equal, and the stable sort leaves them in table
    // order. In record order the model number decides, and equal numbers stay as they were met.
    std::stable_sort(found.begin(), found.end(), [&](const Near& a, const Near& b) {
      if (a.watts != b.watts) return a.watts < b.watts;
      return !source.sorted() && runtime::compare_text(table[static_cast<size_t>(a.entry - 1)].key(),
                                                       table[static_cast<size_t>(b.entry - 1)].key()) < 0;
    });
    const size_t n = limit ? std::min<size_t>(found.size(), static_cast<size_t>(*limit)) : found.size();
    for (size_t i = 0; i < n; ++i) l.near_misses.push_back({found[i].entry, found[i].served, std::move(found[i].rule)});
  }
  return l;
}

template <class Table>
std::optional<int64_t> find_in(Table& table, const std::string& key) {
  // The entry read into e is not used; the answer is the position the table holds after a
  // successful get_by_key.
  typename std::remove_cvref_t<decltype(table.view()[0])> e;
  if (!table.get_by_key(key, e).ok()) return std::nullopt;
  return table.position();
}

template <class Table>
std::vector<int64_t> nearby_in(Table& table, const std::string& key) {
  // The status is dropped on purpose: the key is usually near something even if absent, and the
  // window is built from the table's position after the call.
  typename std::remove_cvref_t<decltype(table.view()[0])> e;
  (void)table.get_by_key(key, e);
  const int64_t n = table.count();
  int64_t top = table.position() - 1;
  // The window is up to 13 entries, starting at the position and moved back near the end. With 100
  // entries and position 95, top goes from 94 to 87 and entries 88 to 100 result. The cut to 0
  // must come last: with 5 entries n - 13 is -8, and entries 1 to 5 are wanted.
  if (top > n - 13) top = n - 13;
  if (top < 0) top = 0;
  std::vector<int64_t> entries;
  for (int64_t r = 1; r <= 13 && top + r <= n; ++r) entries.push_back(top + r);
  return entries;
}

template <class Entry>
WhyNot why_in(CatalogSource& source, const Criteria& c, const std::string& model) {
  // A number not in the catalog returns with found still unset; otherwise the result has either
  // listed or reasons filled in.
  WhyNot w;
  w.model = model;
  const std::optional<int64_t> entry = find_entry(source, model);
  if (!entry) return w;
  w.found = true;
  w.model = model_of(source, *entry);
  // Listed without a limit, since the position reported is the one in the full list, and without
  // near misses, which are not needed here.
  const Listing l = list_in<Entry>(source, c, std::nullopt, false);
  for (const auto* list : {&l.exact, &l.alternate}) {
    for (size_t i = 0; i < list->size(); ++i) {
      if ((*list)[i].entry == *entry) {
        w.listed = std::string(list == &l.exact ? "exact" : "alternate") + " list, position " + std::to_string(i + 1);
        return w;
      }
    }
  }
  // In neither list, so the same rules that pick near misses explain why.
  w.reasons = failed_rules(c, table_of<Entry>(source)[static_cast<size_t>(*entry - 1)]);
  if (w.reasons.empty()) {
    // A model whose number equals the looked-up one, but which is not that entry.
    w.reasons.push_back("its number is the looked-up model's, which the list shows once");
  }
  return w;
}

}  // namespace

std::string model_key(const std::string& typed) {
  // Converted to code page 437 first, so that the padding counts one byte for each character, as
  // the stored keys do.
  return runtime::pad(runtime::left_justify(runtime::upper(platform::utf8_to_cp437(typed))), app::kModelLength);
}

Criteria criteria_from_options(const Options& o) {
  Criteria c;
  c.ac = o.command == Command::kAc;
  c.outs = o.outs;
  c.want_count = static_cast<int>(o.outs.size());
  auto fill = [&](auto& request) {
    request.want_count = c.want_count;
    // Requests beyond the array are not copied, though want_count keeps the number typed.
    for (size_t k = 0; k < o.outs.size() && k < request.want_output.size(); ++k) {
      request.want_output[k] = {o.outs[k].polarity, o.outs[k].volts};
      request.least_current[k] = o.outs[k].min_current;
    }
    request.entered_model = std::string(app::kModelLength, ' ');
  };
  if (c.ac) {
    fill(c.ac_request);
    c.ac_request.tech = o.tech;
  } else {
    fill(c.dc_request);
    c.dc_request.input_tenths = o.input_tenths;
  }
  return c;
}

Criteria criteria_from_model(CatalogSource& source, int64_t entry) {
  Criteria c;
  c.ac = source.ac();
  auto fill = [&](auto& request, const auto& e, const auto& record, int max_outputs) {
    // The record's own count is held to the outputs this kind can have before it is used as a loop
    // bound.
    request.want_count = std::clamp(record.outs(), 0, max_outputs);
    c.want_count = request.want_count;
    for (int k = 1; k <= request.want_count; ++k) {
      const app::Output out = record.output(k);
      // Outputs of a record are numbered from 1, the request's slots from 0. No least current is
      // set, so a looked-up model asks for polarity and volts alone.
      request.want_output[static_cast<size_t>(k - 1)] = {out.polarity, out.volts};
      OutArg a;
      a.polarity = out.polarity;
      a.volts = out.volts;
      a.text = output_text(out.polarity, out.volts);
      c.outs.push_back(a);
    }
    request.entered_model = std::string(e.model.data(), e.model.size());
    request.looked_up = entry;
  };
  if (c.ac) {
    const app::AcEntry& e = source.ac_entries()[static_cast<size_t>(entry - 1)];
    const app::AcRecord r(e.image);
    fill(c.ac_request, e, r, app::kAcOutputs);
    c.ac_request.tech = r.tech();
  } else {
    const app::DcEntry& e = source.dc_entries()[static_cast<size_t>(entry - 1)];
    const app::DcRecord r(e.image);
    fill(c.dc_request, e, r, app::kDcOutputs);
    // The record holds whole volts and the request tenths: 24 becomes 240.
    c.dc_request.input_tenths = int64_t{r.input()} * 10;
  }
  return c;
}

Listing list_models(CatalogSource& source, const Criteria& c, std::optional<int64_t> limit, bool near_misses) {
  return c.ac ? list_in<app::AcEntry>(source, c, limit, near_misses)
              : list_in<app::DcEntry>(source, c, limit, near_misses);
}

std::optional<int64_t> find_entry(CatalogSource& source, const std::string& typed) {
  const std::string key = model_key(typed);
  // A sorted source is searched by key through its table; otherwise the entries are scanned from
  // the start.
  if (source.sorted()) return source.ac() ? find_in(source.ac_table(), key) : find_in(source.dc_table(), key);
  // In record order the first equal entry is the first of the equal numbers in table order.
  auto scan = [&](auto entries) -> std::optional<int64_t> {
    for (size_t i = 0; i < entries.size(); ++i)
      if (runtime::text_equal(entries[i].key(), key)) return static_cast<int64_t>(i) + 1;
    return std::nullopt;
  };
  return source.ac() ? scan(source.ac_entries()) : scan(source.dc_entries());
}

std::vector<int64_t> nearby_entries(CatalogSource& source, const std::string& typed) {
  const std::string key = model_key(typed);
  return source.ac() ? nearby_in(source.ac_table(), key) : nearby_in(source.dc_table(), key);
}

WhyNot why_not(CatalogSource& source, const Criteria& c, const std::string& model) {
  // c.ac picks the entry type while find_entry goes by source.ac(), so the criteria must be of the
  // source's kind.
  return c.ac ? why_in<app::AcEntry>(source, c, model) : why_in<app::DcEntry>(source, c, model);
}

std::string model_of(CatalogSource& source, int64_t entry) {
  // The entry must be between 1 and the table size; nothing here checks it.
  const auto i = static_cast<size_t>(entry - 1);
  const std::string_view m = source.ac() ? source.ac_entries()[i].key() : source.dc_entries()[i].key();
  return platform::cp437_to_utf8(runtime::trim_right(m));
}

}  // namespace kx::kxfind
