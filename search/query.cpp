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
#include "search/list_table.h"
#include "search/refusal.h"
#include "search/search_kind.h"
#include "search/sorting.h"
#include "search/suggestions.h"

namespace kx::search {

using list_detail::Collector;
using list_detail::output_text;

namespace {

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
    return list_table<Kind>({source.entries<Kind>(), &source.tables()}, c.request<Kind>(), c, r);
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
