#include "search/filters.h"

#include <cctype>
#include <limits>

#include "app/catalog_kind.h"

namespace kx::search {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// A whole number of at most digits digits (leading zeros aside).
bool whole(std::string_view s, size_t digits, int64_t& value) {
  if (!all_digits(s)) return false;
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  if (s.size() > digits) return false;
  value = 0;
  for (char c : s) value = value * 10 + (c - '0');
  return true;
}

// Inches with at most 3 digits before the point and 2 after, in hundredths.
bool inches(std::string_view s, int64_t& hundredths) {
  const size_t point = s.find('.');
  std::string_view w = s.substr(0, point), part = point == std::string_view::npos ? "" : s.substr(point + 1);
  if (w.empty() && point != std::string_view::npos) w = "0";
  int64_t v = 0;
  if (!whole(w, 3, v) || part.size() > 2 || (!part.empty() && !all_digits(part))) return false;
  if (point != std::string_view::npos && part.empty()) return false;
  hundredths = v * 100 + (part.size() > 0 ? (part[0] - '0') * 10 : 0) + (part.size() > 1 ? part[1] - '0' : 0);
  return true;
}

std::string hundredths_text(int64_t h) {
  const std::string frac = std::to_string(h % 100);
  std::string text = std::to_string(h / 100);
  text += frac.size() < 2 ? ".0" : ".";
  return text.append(frac);
}

constexpr const char* kMarks = "UCVT";

// The model's value for each filter, and whether it meets it; accounts appended to why
// when it is given.
template <class Kind>
bool check(const Filters& f, const typename Kind::Entry& e, std::vector<std::string>* why) {
  bool ok = true;
  auto fail = [&](std::string account) {
    ok = false;
    if (why) why->push_back(std::move(account));
  };
  const typename Kind::Record r(e.image);
  if (f.watts()) {
    const int64_t w = app::sort_watts(r.watts());
    if ((f.watts_min && w < *f.watts_min) || (f.watts_max && w > *f.watts_max))
      fail("watts " + std::to_string(w) + ", " + f.watts_text + " asked");
  }
  if constexpr (Kind::kKind == app::CatalogKind::kAc) {
    const char marks[] = {r.mark_u(), r.mark_c(), r.mark_v(), r.mark_t()};
    for (char letter : f.approvals) {
      const size_t k = std::string_view(kMarks).find(letter);
      if (marks[k] != 'Y') fail(std::string("approval ") + letter + " not marked, " + f.approvals + " asked");
    }
    if (f.max_size) {
      const int64_t size[] = {r.length_hundredths(), r.width_hundredths(), r.height_hundredths()};
      bool fits = true, blank = false;
      for (int k = 0; k < 3; ++k) {
        blank = blank || size[k] <= 0;
        fits = fits && size[k] <= (*f.max_size)[static_cast<size_t>(k)];
      }
      if (blank || !fits) {
        std::string asked;
        for (int k = 0; k < 3; ++k) asked += (k ? " x " : "") + hundredths_text((*f.max_size)[static_cast<size_t>(k)]);
        std::string has = blank ? "a blank dimension"
                                : hundredths_text(size[0]) + " x " + hundredths_text(size[1]) + " x " +
                                      hundredths_text(size[2]);
        fail("size " + has + ", at most " + asked + " asked");
      }
    }
  } else {
    if (f.min_efficiency) {
      const int eff = r.efficiency();
      if (eff == 0 || eff < *f.min_efficiency)
        fail("efficiency " + (eff == 0 ? std::string("blank") : std::to_string(eff)) + ", at least " +
             std::to_string(*f.min_efficiency) + " asked");
    }
    if (f.regulated && r.regulated() != 'Y') fail("not regulated, --regulated asked");
  }
  return ok;
}

template <class Kind>
std::vector<size_t> drop(const Filters& f, std::span<const typename Kind::Entry> part, app::MatchResult& m,
                         std::optional<int64_t> looked_up) {
  std::vector<size_t> dropped;
  if (!f.any()) return dropped;
  for (std::vector<app::Match>* list : {&m.exact, &m.alternate}) {
    size_t kept = 0;
    for (size_t k = 0; k < list->size(); ++k) {
      const app::Match& x = (*list)[k];
      const size_t i = static_cast<size_t>(x.entry - 1);
      const bool reference = list == &m.exact && k == 0 && looked_up && x.entry == *looked_up;
      if (reference || check<Kind>(f, part[i], nullptr)) {
        (*list)[kept++] = x;
      } else {
        dropped.push_back(i);
      }
    }
    list->resize(kept);
  }
  return dropped;
}

}  // namespace

bool parse_watts(std::string_view text, Filters& f, std::string& error) {
  const std::string_view t = trim(text);
  const size_t dash = t.find('-');
  const char* accepted = "accepted: MIN-MAX in whole watts, either side may be left out: 50-100, 50-, -100";
  if (dash == std::string_view::npos || t.find('-', dash + 1) != std::string_view::npos) {
    error = accepted;
    return false;
  }
  const std::string_view low = trim(t.substr(0, dash)), high = trim(t.substr(dash + 1));
  if (low.empty() && high.empty()) {
    error = std::string("needs a bound; ") + accepted;
    return false;
  }
  int64_t v = 0;
  if (!low.empty()) {
    if (!whole(low, 9, v)) return error = accepted, false;
    f.watts_min = v;
  }
  if (!high.empty()) {
    if (!whole(high, 9, v)) return error = accepted, false;
    f.watts_max = v;
  }
  if (f.watts_min && f.watts_max && *f.watts_min > *f.watts_max) {
    error = "the lower bound is above the upper one";
    return false;
  }
  f.watts_text = std::string(low) + "-" + std::string(high);
  return true;
}

bool parse_approvals(std::string_view text, Filters& f, std::string& error) {
  bool named[4] = {};
  const std::string_view t = trim(text);
  for (char c : t) {
    const size_t k = std::string_view(kMarks).find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (k == std::string_view::npos) {
      error = "accepted: some of the letters U, C, V and T (the marks that must be set), such as UC";
      return false;
    }
    named[k] = true;
  }
  if (t.empty()) {
    error = "needs at least one of U, C, V and T";
    return false;
  }
  f.approvals.clear();
  for (int k = 0; k < 4; ++k)
    if (named[k]) f.approvals += kMarks[k];
  return true;
}

bool parse_max_size(std::string_view text, Filters& f, std::string& error) {
  std::array<int64_t, 3> size{};
  std::string_view rest = trim(text);
  for (size_t k = 0; k < 3; ++k) {
    const size_t comma = rest.find(',');
    if ((comma == std::string_view::npos) != (k == 2) || !inches(trim(rest.substr(0, comma)), size[k])) {
      error = "accepted: the length, width and height in inches, each up to 999.99, such as 5,3,1.5";
      return false;
    }
    if (comma != std::string_view::npos) rest = rest.substr(comma + 1);
  }
  f.max_size = size;
  return true;
}

bool parse_min_efficiency(std::string_view text, Filters& f, std::string& error) {
  int64_t v = 0;
  if (!whole(trim(text), 3, v) || v > 100) {
    error = "accepted: a whole percentage from 0 to 100, such as 80";
    return false;
  }
  f.min_efficiency = static_cast<int>(v);
  return true;
}

bool parse_headroom(std::string_view text, int& percent, std::string& error) {
  int64_t v = 0;
  if (!whole(trim(text), 4, v) || v > 1000) {
    error = "accepted: a whole percentage from 0 to 1000, such as 20";
    return false;
  }
  percent = static_cast<int>(v);
  return true;
}

int64_t with_headroom(int64_t least, int percent) {
  const int64_t scaled = least * (100 + percent);
  return scaled / 100 + (scaled % 100 != 0);
}

bool passes(const Filters& f, const app::AcEntry& e) { return check<app::AcKind>(f, e, nullptr); }
bool passes(const Filters& f, const app::DcEntry& e) { return check<app::DcKind>(f, e, nullptr); }

std::vector<std::string> filter_failures(const Filters& f, const app::AcEntry& e) {
  std::vector<std::string> why;
  check<app::AcKind>(f, e, &why);
  return why;
}
std::vector<std::string> filter_failures(const Filters& f, const app::DcEntry& e) {
  std::vector<std::string> why;
  check<app::DcKind>(f, e, &why);
  return why;
}

std::vector<size_t> drop_filtered(const Filters& f, std::span<const app::AcEntry> part, app::MatchResult& m,
                                  std::optional<int64_t> looked_up) {
  return drop<app::AcKind>(f, part, m, looked_up);
}
std::vector<size_t> drop_filtered(const Filters& f, std::span<const app::DcEntry> part, app::MatchResult& m,
                                  std::optional<int64_t> looked_up) {
  return drop<app::DcKind>(f, part, m, looked_up);
}

}  // namespace kx::search
