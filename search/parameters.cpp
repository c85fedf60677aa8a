/*
 * Holds the one table of search parameters and turns named values and plain arguments into a
 * checked Request. RequestBuilder::add collects values under their table row; finish refuses rows
 * the search does not take, then reads the common settings, the list criteria or model numbers,
 * and the refinements. That order matters, since later steps use the format, kind and outputs that
 * earlier ones set. The first problem found comes back as a refusal and the caller's request stays
 * as it was. The help texts are made from the same table, so a new row shows up there as well.
 */
#include "search/parameters.h"

#include <initializer_list>
#include <utility>

#include "platform/cp437.h"
#include "search/patterns.h"
#include "search/refusal.h"
#include "search/search_kind.h"
#include "search/shown_text.h"
#include "search/values.h"

namespace kx::search {

namespace {

using runtime::Status;

// Characters (code points) of UTF-8 text.
size_t characters(std::string_view s) {
  size_t n = 0;
  // Continuation bytes (10xxxxxx) are not counted, so fifteen "±" are 30 bytes but 15 characters
  // and still pass the length limit of a model number.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// "10A", "1.5a", "500mA": 10 µA units. Ratings hold at most 99999.99 A.
bool parse_current(std::string_view s, int64_t& units, std::string& error) {
  const std::string l = lower(s);
  std::string_view number;
  int64_t scale = 0;
  int frac = 0;
  // "ma" has to be tested before "a": "500mA" ends in both, and the second test would leave "500m"
  // as the number. The size tests ask for at least one character before the unit.
  if (l.size() > 2 && l.compare(l.size() - 2, 2, "ma") == 0) {
    number = s.substr(0, s.size() - 2);
    frac = 2;
    scale = 1;  // hundredths of a milliampere are 10 µA
  } else if (l.size() > 1 && l.back() == 'a') {
    number = s.substr(0, s.size() - 1);
    // Five decimals of an ampere are 10 µA as well, so both units give the same scale: 1.5A is
    // 150000 and 500mA is 50000.
    frac = 5;
    scale = 1;
  } else {
    error = "a current needs its unit: A or mA, such as 10A or 500mA";
    return false;
  }
  int64_t v = 0;
  if (!scaled_decimal(number, frac == 5 ? 5 : 8, frac, v)) {
    error = frac == 5 ? "is not a current in amperes with up to 5 decimals, such as 10A or 1.5A"
                      : "is not a current in milliamperes with up to 2 decimals, such as 500mA";
    return false;
  }
  units = v * scale;
  // 99999.99 A is 9,999,999,000 units. The digit limits alone would let 99999.999A through, so the
  // value itself is tested.
  if (units > int64_t{9'999'999'000}) {
    error = "is more than any output can carry (99999.99 A)";
    return false;
  }
  return true;
}

// The value named by text (any letter case) among choices.
template <class T>
bool choose(const std::string& text, std::initializer_list<std::pair<const char*, T>> choices, T& value) {
  // The choices must be spelled in lower case, since only the text is lowered. Without a match
  // value is left alone, and the caller refuses the text.
  const std::string v = lower(text);
  for (const auto& [name, choice] : choices) {
    if (v == name) {
      value = choice;
      return true;
    }
  }
  return false;
}

const char* kOutAccepted = "accepted: +5, -12, \"+ 5\", 5 (= +5), ±12 or +-12 (two outputs), volts 1 to 999, "
                           "optionally @ and a least current such as +5@10A or +5@500mA";

// Sets of searches, tested bit by bit in takers_take. kByNumber leaves out the lists because a
// list's own word already names its catalog. kOwnCriterion is in none of these sets: it marks a
// row taken by just those lists whose criterion has its name.
constexpr unsigned kSearches = kLists | kByModel;
constexpr unsigned kByNumber = kByModel | kByCompare | kByPattern;
constexpr unsigned kEvery = kLists | kByNumber;

// Every parameter. Their order is the help's and the order in which parameters a search
// does not take are refused.
constexpr ParameterRow kRows[] = {
    {"tech", "--tech", Shape::kOnce, "S|L", kOwnCriterion, ""},
    {"input", "--input", Shape::kOnce, "VOLTS", kOwnCriterion, ""},
    {"out", "--out", Shape::kEach, "V", kLists,
     "a requested output: +5, -12, \"+ 5\", 5 (= +5); ±12 or +-12 is\n"
     "two outputs, +12 and -12; V@10A or V@500mA also asks that output\n"
     "to carry at least that current"},
    {"type", "--type", Shape::kOnce, "ac|dc", kByNumber,
     "which catalog to look in (default: AC, then DC, each when it\n"
     "is there)"},
    {"list", "--list", Shape::kOnce, "exact|alternate|both", kSearches,
     "exact: as many outputs as asked; alternate: more (default both)"},
    {"format", "--format", Shape::kOnce, "table|csv|json", kEvery, "(default table)"},
    {"limit", "--limit", Shape::kOnce, "N", kSearches, "at most N rows in each list"},
    {"why_not", "--why-not", Shape::kOnce, "MODEL", kSearches,
     "which rule keeps MODEL out, or where it is listed; a MODEL\n"
     "not in the catalog is said so, with the numbers that look\n"
     "like it on stderr (the exit status stays the search's)"},
    {"near_misses", "--near-misses", Shape::kFlag, "", kSearches,
     "also the models that fail exactly one rule, with that rule"},
    {"watts", "--watts", Shape::kOnce, "MIN-MAX", kSearches,
     "only models of MIN to MAX watts, both included; a side may be\n"
     "left out: 50-100, 50-, -100"},
    {"approvals", "--approvals", Shape::kOnce, "LETTERS", kSearches,
     "AC/DC: only models with each named mark set (U, C, V, T)", true},
    {"max_size", "--max-size", Shape::kOnce, "L,W,H", kSearches,
     "AC/DC: only models of at most L x W x H inches (a blank\n"
     "dimension never fits)",
     true},
    {"min_efficiency", "--min-efficiency", Shape::kOnce, "N", kSearches,
     "DC/DC: only models of at least N % efficiency", true},
    {"regulated", "--regulated", Shape::kFlag, "", kSearches, "DC/DC: only regulated models", true},
    {"headroom", "--headroom", Shape::kOnce, "P", kLists, "raise each least current (V@10A) by P % (0 to 1000)"},
    {"sort", "--sort", Shape::kOnce, "watts|model|current|efficiency|size", kSearches,
     "each list by watts (the default), model number, the current\n"
     "of requested output 1 (highest first), efficiency (DC/DC,\n"
     "highest first) or size (AC/DC, L x W x H, smallest first)"},
    {"all_outputs", "--all-outputs", Shape::kFlag, "", kSearches, "also every output of each model"},
};

// Whether the search takes the parameter by its takers alone.
bool takers_take(SearchCommand c, const ParameterRow& row) {
  switch (c.search) {
    case Search::kList:
      if (row.takers & kLists) return true;
      // A criterion row fits one list and not another: the row's name is compared with the
      // kCriterion of the list's kind.
      return (row.takers & kOwnCriterion) &&
             with_search_kind(c.kind, [&](auto k) { return decltype(k)::kCriterion == row.name; });
    case Search::kModel:
      return row.takers & kByModel;
    case Search::kCompare:
      return row.takers & kByCompare;
    case Search::kModels:
      return row.takers & kByPattern;
  }
  return false;
}

// "ac", "ac and dc", "ac, dc and model": the searches that take the row, by their words.
std::string commands_text(const ParameterRow& row) {
  std::vector<std::string> names;
  for (const auto& [word, c] : command_words())
    if (takers_take(c, row)) names.push_back(word);
  std::string text;
  // The last name gets " and ", the ones between get a comma, and a single name stands alone.
  for (size_t k = 0; k < names.size(); ++k)
    text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return text;
}

std::string shown(std::string_view a) { return shown_text(a); }

// The first kind whose search descriptor offers the filter or sort key (kNone: none).
template <class Offers>
app::CatalogKind first_offering(Offers&& offers) {
  // Kinds::each visits every kind and cannot be left early, so found itself guards the first hit
  // against later ones.
  app::CatalogKind found = app::CatalogKind::kNone;
  Kinds::each([&](auto k) {
    if (found == app::CatalogKind::kNone && offers(k)) found = decltype(k)::kKind;
  });
  return found;
}

// The type parameter's choices: the kinds by their words.
std::string kind_words(const char* between) {
  std::string text;
  Kinds::each([&](auto k) { text += (text.empty() ? "" : between) + std::string(decltype(k)::kWord); });
  return text;
}

}  // namespace

std::span<const ParameterRow> parameter_rows() { return kRows; }

// The pointer leads into the constant table, so it stays valid for the whole run and can stand for
// the parameter itself: RequestBuilder compares rows by address.
const ParameterRow* find_parameter(std::string_view name) {
  for (const ParameterRow& row : kRows)
    if (row.name == name) return &row;
  return nullptr;
}

const ParameterRow* find_option(std::string_view option) {
  for (const ParameterRow& row : kRows)
    if (row.option == option) return &row;
  return nullptr;
}

// One word per kind for its list, then the three fixed ones, which leave the kind at its default.
// Their order is the order in refusals and in the help of each command.
std::vector<std::pair<std::string, SearchCommand>> command_words() {
  std::vector<std::pair<std::string, SearchCommand>> words;
  Kinds::each([&](auto k) { words.push_back({decltype(k)::kWord, {Search::kList, decltype(k)::kKind}}); });
  words.push_back({"model", {Search::kModel}});
  words.push_back({"compare", {Search::kCompare}});
  words.push_back({"models", {Search::kModels}});
  return words;
}

std::string command_word(SearchCommand c) {
  // All lists share Search::kList, so they are told apart by kind; for the other searches the kind
  // does not matter. A list of a kind without a word gives an empty text.
  for (const auto& [word, w] : command_words())
    if (w.search == c.search && (c.search != Search::kList || w.kind == c.kind)) return word;
  return "";
}

// Stricter than takers_take: a filter that belongs to certain kinds is also checked against the
// list's kind. The help uses this one, while finish uses takers_take, so that a filter of another
// kind reaches read_refinements and gets the refusal that says which models it goes with.
bool search_takes(SearchCommand c, const ParameterRow& row) {
  if (!takers_take(c, row)) return false;
  if (c.search != Search::kList || !row.kind_filter) return true;
  return app::with_kind(c.kind, [&](auto k) { return offers_filter<decltype(k)>(row.name); });
}

// Splits "+5@500mA" into "+5" and "500mA" at the first @, then takes the sign, the volts and the
// current in turn: polarity +, 5 volts, 50000 units. Nothing is added to outs until all of it has
// passed, so a refused text leaves outs as it was.
Status parse_out(std::string_view text, std::vector<OutArg>& outs) {
  std::string s = trim(text);
  std::string current;
  if (const size_t at = s.find('@'); at != std::string::npos) {
    current = trim(std::string_view(s).substr(at + 1));
    s = trim(std::string_view(s).substr(0, at));
  }
  bool dual = false;
  char polarity = '+';
  std::string_view rest = s;
  // The double signs are tested before the single one; otherwise "+-12" would lose its plus and
  // leave "-12", which is not all digits.
  if (rest.starts_with("\xC2\xB1")) {  // "±" in UTF-8
    dual = true;
    rest.remove_prefix(2);
  } else if (rest.starts_with("+-") || rest.starts_with("-+")) {
    dual = true;
    rest.remove_prefix(2);
  } else if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    polarity = rest[0];
    rest.remove_prefix(1);
  }
  // The second trim is what allows a space between sign and number, as in "+ 5".
  const std::string digits = trim(rest);
  // At most three digits gives the upper limit of 999 volts and keeps std::stoi within range.
  // Zero, also as "000", passes here and is refused below.
  if (!all_digits(digits) || digits.size() > 3)
    return refusal("", "is not an output voltage; " + std::string(kOutAccepted));
  const int volts = std::stoi(digits);
  if (volts < 1) return refusal("", "0 volts is not an output voltage; " + std::string(kOutAccepted));
  OutArg out;
  out.volts = volts;
  out.text = trim(text);
  // s is shorter than the trimmed text only when an @ was cut off, which is how "+5@" is caught:
  // its current is empty, but 2 characters are left of 3.
  if (!current.empty() || s.size() != trim(text).size()) {
    int64_t units = 0;
    if (current.empty()) return refusal("", "has an @ without a current; " + std::string(kOutAccepted));
    std::string error;
    // The error text continues a sentence that starts with the current, so it is put together with
    // it below.
    if (!parse_current(current, units, error)) {
      // The whole argument is shown before this already: a current that would show long
      // (escaped bytes take four places each) is named, not shown a second time.
      const std::string shown_current = shown_text(current);
      return refusal("", (shown_current.size() <= 40 ? "\"" + shown_current + "\"" : std::string("the current after @")) +
                             " " + error);
    }
    out.min_current = units;
  }
  // Both halves carry the same volts, least current and text. They are two outputs from here on,
  // also when the outputs are counted against what the kind allows.
  if (dual) {
    out.polarity = '+';
    outs.push_back(out);
    out.polarity = '-';
    outs.push_back(out);
  } else {
    out.polarity = polarity;
    outs.push_back(out);
  }
  return {};
}

Status RequestBuilder::add(std::string_view name, std::string value) {
  // A parameter may come by its name ("watts") or its option ("--watts"). Both lead to the same
  // row, so giving it once each way still counts as twice.
  const ParameterRow* row = find_parameter(name);
  if (!row) row = find_option(name);
  if (!row) return refusal(shown(name), "unknown parameter");
  for (Given& g : given_) {
    if (g.row != row) continue;
    // Only a kEach parameter gathers several values, in the order given; a repeated flag is
    // refused like any other.
    if (row->shape != Shape::kEach) return refusal(std::string(row->option), "given twice");
    g.values.push_back(std::move(value));
    return {};
  }
  // A flag is stored with its empty value. That it is there at all is what the readers test.
  if (row->shape == Shape::kFlag && !value.empty()) return refusal(std::string(row->option), "takes no value");
  given_.push_back({row, {std::move(value)}});
  return {};
}

// The vector holds at least one value, because add stores the first together with the row; one()
// relies on that when it takes the front. The pointer leads into given_, so a later add may make
// it invalid.
const std::vector<std::string>* RequestBuilder::values(std::string_view name) const {
  for (const Given& g : given_)
    if (g.row->name == name) return &g.values;
  return nullptr;
}

namespace {

// The value of a parameter given once (nullptr: not given).
const std::string* one(const std::vector<std::string>* v) { return v ? &v->front() : nullptr; }

// list, format, limit, type and why_not, which every search that takes them reads alike.
template <class Values>
Status read_settings(const Values& given, Request& r) {
  // Each setting that was not given keeps the default of Request, since choose is not called
  // without a value.
  if (const std::string* v = one(given("list")); v && !choose(*v, {{"exact", ListChoice::kExact},
                                                                    {"alternate", ListChoice::kAlternate},
                                                                    {"both", ListChoice::kBoth}}, r.list))
    return refusal("--list " + shown(*v), "accepted: exact, alternate, both");
  if (const std::string* v = one(given("format"));
      v && !choose(*v, {{"table", Format::kTable}, {"csv", Format::kCsv}, {"json", Format::kJson}}, r.format))
    return refusal("--format " + shown(*v), "accepted: table, csv, json");
  if (const std::string* v = one(given("limit"))) {
    // The digits are checked first so that std::stoll does not throw, and twelve of them are far
    // below the range of int64_t. The last test refuses 0.
    if (!all_digits(*v) || v->size() > 12 || std::stoll(*v) < 1)
      return refusal("--limit " + shown(*v), "accepted: a whole number of rows from 1");
    r.limit = std::stoll(*v);
  }
  if (const std::string* v = one(given("type"))) {
    // The loop over the kinds cannot stop early, so named both keeps the first match and tells
    // afterwards that there was one.
    bool named = false;
    Kinds::each([&](auto k) {
      if (!named && lower(*v) == decltype(k)::kWord) {
        r.kind = decltype(k)::kKind;
        named = true;
      }
    });
    if (!named) return refusal("--type " + shown(*v), "accepted: " + kind_words(", "));
  }
  if (const std::string* v = one(given("why_not"))) {
    // Kept as typed. A blank one is refused here, one that is too long only at the end of finish.
    r.why_not = *v;
    if (trim(*v).empty()) return refusal("--why-not", "needs a model number");
  }
  return {};
}

// A list: the kind's own criterion and the outputs.
template <class Kind, class Values>
Status read_list(const Values& given, const std::string& word, std::span<const std::string> arguments, Request& r) {
  using Search = SearchKind<Kind>;
  // A list gets everything through parameters, so a plain argument is refused before anything else
  // is read.
  if (!arguments.empty()) return refusal(shown(arguments[0]), "unexpected argument for " + word);
  const std::string* criterion = one(given(Search::kCriterion));
  if (!criterion) return refusal(word, Search::kCriterionNeeded);
  // The criterion is written straight into the kind's own request. complete_criteria later adds
  // the outputs to that same object and must leave the criterion in place.
  if (Status s = Search::take_criterion(*criterion, r.criteria.template request<Kind>()); s.failed()) return s;
  // Stands in for a missing --out, so that the loop has something to run over and the refusal for
  // no outputs is given in one place below.
  const std::vector<std::string> none;
  const std::vector<std::string>* outs = given("out");
  for (const std::string& t : outs ? *outs : none)
    if (Status s = parse_out(t, r.outs); s.failed()) return refusal("--out " + shown(t), s.reason);
  if (r.outs.empty()) return refusal(word, std::string("needs at least one --out; ") + kOutAccepted);
  // Counted after the double outputs were split: two values of ±12 are four outputs. outs is not
  // null at the refusal, because r.outs can only have grown from it.
  const size_t most = static_cast<size_t>(Kind::kOutputs);
  if (r.outs.size() > most)
    return refusal("--out " + shown(outs->back()), word + " takes at most " + std::to_string(most) + " outputs, " +
                                                     std::to_string(r.outs.size()) + " given");
  return {};
}

// The filters, headroom and sort; then those of one kind only against the search's kind.
template <class Values>
Status read_refinements(const Values& given, SearchCommand c, const std::string& word, Request& r) {
  Filters& f = r.filters;
  // Runs one parser if its parameter was given and puts the option and the value in front of its
  // reason. The name must be in kRows, since the row found is used without a test.
  auto read = [&](const char* name, Status (*parse)(std::string_view, Filters&)) -> Status {
    const std::string* v = one(given(name));
    if (!v) return {};
    if (Status s = parse(*v, f); s.failed()) return refusal(std::string(find_parameter(name)->option) + " " + shown(*v), s.reason);
    return {};
  };
  // The order here decides which of several bad values is reported, not the order in which they
  // were given.
  for (const auto& [name, parse] : {std::pair{"watts", &parse_watts}, std::pair{"approvals", &parse_approvals},
                                    std::pair{"max_size", &parse_max_size},
                                    std::pair{"min_efficiency", &parse_min_efficiency}})
    if (Status s = read(name, parse); s.failed()) return s;
  f.regulated = given("regulated") != nullptr;
  r.all_outputs = given("all_outputs") != nullptr;
  r.near_misses = given("near_misses") != nullptr;
  if (const std::string* v = one(given("sort"));
      v && !choose(*v, {{"watts", SortKey::kWatts}, {"model", SortKey::kModel}, {"current", SortKey::kCurrent},
                        {"efficiency", SortKey::kEfficiency}, {"size", SortKey::kSize}}, r.sort))
    return refusal("--sort " + shown(*v), "accepted: watts, model, current, efficiency, size");
  // Changes the least currents in r.outs, so it has to run after read_list has filled them and
  // before complete_criteria copies them. Both halves of a ±12@1A are raised.
  if (const std::string* v = one(given("headroom"))) {
    int percent = 0;
    if (Status s = parse_headroom(*v, percent); s.failed()) return refusal("--headroom " + shown(*v), s.reason);
    bool any = false;
    for (OutArg& out : r.outs)
      if (out.min_current) {
        out.min_current = with_headroom(*out.min_current, percent);
        any = true;
      }
    // A headroom that raises nothing is refused rather than ignored, which is also what happens
    // when no --out names a current.
    if (!any) return refusal("--headroom", "raises least currents, and no --out asks one (such as --out +5@10A)");
    r.headroom = percent;
  }
  // The kind of catalog the search reads: a list its own, model the one type names.
  const app::CatalogKind reads = c.search == Search::kList ? c.kind : r.kind;
  // Whether a filter or key that the kinds for which offered() holds offer fits it.
  auto fits = [&](const std::string& what, auto offered) -> Status {
    const app::CatalogKind taker = first_offering(offered);
    // What no kind claims for itself ties the search to no catalog and passes at once, even for
    // model without --type.
    if (taker == app::CatalogKind::kNone) return {};
    if (reads != app::CatalogKind::kNone &&
        app::with_kind(reads, [&](auto k) { return static_cast<bool>(offered(k)); }))
      return {};
    // The reason depends on what fixed the kind: model without --type is told which type to add,
    // model with another type that it names the other catalog, and a list what its own word lists.
    const std::string reason =
        c.search == Search::kModel
            ? (reads == app::CatalogKind::kNone ? std::string("with model it needs --type ") + kind_word(taker)
                                                : std::string("--type ") + kind_word(reads) + " names the other catalog")
            : word + " lists " + kind_name(reads) + " models";
    return refusal(what, std::string("goes with ") + kind_name(taker) + " models only; " + reason);
  };
  // Goes through the table and not through a list of filters of its own, so a new row marked as a
  // kind filter is checked here without further code. The first misfit in table order is reported.
  for (const ParameterRow& row : kRows) {
    if (!row.kind_filter || !given(row.name)) continue;
    if (Status s = fits(std::string(row.option), [&](auto k) { return offers_filter<decltype(k)>(row.name); }); s.failed())
      return s;
  }
  // In the order of SortKey, whose number is the index. The sort key is checked even when --sort
  // was not given, with its default.
  static const char* kSortNames[] = {"watts", "model", "current", "efficiency", "size"};
  return fits(std::string("--sort ") + kSortNames[static_cast<size_t>(r.sort)],
              [&](auto k) { return offers_sort<decltype(k)>(r.sort); });
}

Status fits_model_number(const std::string& m) {
  // Blanks around the number do not count towards the 15, but the refusal shows the text as it was
  // typed.
  if (characters(trim(m)) > 15) return refusal(shown(m), "a model number has at most 15 characters");
  return {};
}

// model and compare: the model numbers; models: the pattern.
Status read_models(SearchCommand c, std::span<const std::string> p, Request& r) {
  if (c.search == Search::kModels) {
    if (p.empty()) return refusal("models", "needs a pattern of model numbers, such as 'QSD-*'");
    if (p.size() > 1) return refusal(shown(p[1]), "models takes one pattern (quote it: 'QSD-*')");
    if (Status s = check_pattern(p[0]); s.failed()) return refusal("\"" + shown(p[0]) + "\"", s.reason);
    // Uses the format and kind that read_settings has put into r, so that must have run before.
    // Table and JSON need no --type here.
    if (r.format == Format::kCsv && r.kind == app::CatalogKind::kNone)
      return refusal("--format csv",
                     "models writes the columns of one catalog: it needs --type " + kind_words(" or --type "));
    r.pattern = p[0];
    return {};
  }
  if (c.search == Search::kModel) {
    if (p.empty()) return refusal("model", "needs the model number");
    if (p.size() > 1) return refusal(shown(p[1]), "model takes one model number");
    // Stored untrimmed; only the test for an empty number looks past the blanks.
    r.model = p[0];
    // A number longer than a model number is taken: it is answered as not in the catalog.
    if (trim(r.model).empty()) return refusal("model", "needs the model number");
    return {};
  }
  // Every number is checked before any is stored. The same number given twice is accepted here,
  // and the order is kept.
  if (p.size() < 2) return refusal("compare", "needs at least two model numbers");
  for (const std::string& m : p) {
    if (trim(m).empty()) return refusal("compare", "a model number is empty");
    if (Status s = fits_model_number(m); s.failed()) return s;
  }
  r.models.assign(p.begin(), p.end());
  return {};
}

// A list's criteria in the form the matching takes: the kind's request with the outputs.
template <class Kind>
void complete_criteria(Request& r) {
  // The outputs are kept twice, in the general criteria and in the kind's typed request, and the
  // two must agree. "+5@10A" with "±12" gives a want_count of 3, outputs +5, +12 and -12, and a
  // least current of 1000000 for the first alone.
  Criteria& c = r.criteria;
  c.kind = Kind::kKind;
  c.outs = r.outs;
  c.want_count = static_cast<int>(r.outs.size());
  typename Kind::Request& request = c.template request<Kind>();
  request.want_count = c.want_count;
  // The second test keeps the index inside the kind's array; read_list has already refused more
  // outputs than the kind has.
  for (size_t k = 0; k < r.outs.size() && k < request.want_output.size(); ++k) {
    request.want_output[k] = {r.outs[k].polarity, r.outs[k].volts};
    request.least_current[k] = r.outs[k].min_current;
  }
  // A list has no model number entered, so the field is filled with blanks to its full length.
  request.entered_model = std::string(app::kModelLength, ' ');
}

}  // namespace

Status RequestBuilder::finish(SearchCommand c, std::span<const std::string> arguments, Request& request) const {
  // Everything is built in a local request and moved out at the very end, so a refusal at any step
  // leaves the caller's one unchanged.
  Request r;
  r.search = c.search;
  const std::string word = command_word(c);
  for (const ParameterRow& row : kRows)
    if (values(row.name) && !takers_take(c, row))
      return refusal(std::string(row.option), "not accepted by " + word + "; it goes with " + commands_text(row));
  auto given = [&](std::string_view name) { return values(name); };
  if (Status s = read_settings(given, r); s.failed()) return s;
  if (c.search == Search::kList) {
    // Lists do not take --type, so the kind comes from the command itself.
    r.kind = c.kind;
    if (Status s = app::with_kind(c.kind, [&](auto k) { return read_list<decltype(k)>(given, word, arguments, r); });
        s.failed())
      return s;
  } else if (Status s = read_models(c, arguments, r); s.failed()) {
    return s;
  }
  if (Status s = read_refinements(given, c, word, r); s.failed()) return s;
  if (r.why_not && characters(trim(*r.why_not)) > 15)
    return refusal("--why-not " + shown(*r.why_not), "a model number has at most 15 characters");
  // Last on purpose: it copies the outputs, whose least currents read_refinements may have raised.
  if (c.search == Search::kList)
    app::with_kind(c.kind, [&](auto k) { complete_criteria<decltype(k)>(r); });
  request = std::move(r);
  return {};
}

// Stops at the first parameter that add refuses, before the arguments are looked at.
Status build_request(SearchCommand c, std::span<const std::pair<std::string, std::string>> parameters,
                     std::span<const std::string> arguments, Request& request) {
  RequestBuilder b;
  for (const auto& [name, value] : parameters)
    if (Status s = b.add(name, value); s.failed()) return s;
  return b.finish(c, arguments, request);
}

std::string option_lines() {
  constexpr size_t kHelpColumn = 23, kWidth = 80;
  std::string text;
  for (const ParameterRow& row : kRows) {
    // A row without help text, such as the criteria tech and input, is left out here;
    // command_option_lines still shows it.
    if (row.help.empty()) continue;
    std::string label = "  " + std::string(row.option);
    if (!row.value.empty()) label.append(" ").append(row.value);
    std::string_view help = row.help;
    const std::string_view first = help.substr(0, help.find('\n'));
    // Three layouts. "  --limit N" is 11 wide and is padded to column 23. "  --format
    // table|csv|json" is 25, too wide for that, but with three blanks and its 15 characters of
    // help it stays within 80. "  --list exact|alternate|both" would reach 95, so its help starts
    // on the next line.
    if (label.size() + 2 <= kHelpColumn) text += label + std::string(kHelpColumn - label.size(), ' ');
    else if (label.size() + 3 + first.size() <= kWidth) text += label + "   ";
    else text += label + "\n" + std::string(kHelpColumn, ' ');
    // Writes the help line by line, each further one indented to the help column. At the last line
    // end is npos; substr then takes the rest and the loop ends.
    for (size_t at = 0;;) {
      const size_t end = help.find('\n', at);
      text += help.substr(at, end - at);
      text += '\n';
      if (end == std::string_view::npos) break;
      text += std::string(kHelpColumn, ' ');
      at = end + 1;
    }
  }
  return text;
}

std::string command_option_lines(std::span<const std::string_view> in_front) {
  constexpr size_t kColumn = 11, kWidth = 80;
  std::string text;
  for (const auto& [word, c] : command_words()) {
    std::string line = "  " + word;
    // resize cuts as well as pads: a word of up to 8 characters keeps a blank after it, and one of
    // more than 9 would lose its end.
    line.resize(kColumn, ' ');
    size_t on_line = 0;
    auto put = [&](std::string_view option) {
      // The test of on_line lets the first option of a line through however long it is, so no line
      // is left with the indent alone. The 1 is the blank before the option.
      if (on_line > 0 && line.size() + 1 + option.size() > kWidth) {
        text += line + "\n";
        line = std::string(kColumn, ' ');
        on_line = 0;
      }
      // Tests the count before raising it, so the first option on a line gets no blank in front.
      if (on_line++) line += ' ';
      line += option;
    };
    for (std::string_view option : in_front) put(option);
    // search_takes also looks at the kind, so a list shows the filters its own kind offers and not
    // those of another.
    for (const ParameterRow& row : kRows)
      if (search_takes(c, row)) put(row.option);
    text += line + "\n";
  }
  return text;
}

}  // namespace kx::search
