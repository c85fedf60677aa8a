// The parameter table filled from (name, value) pairs, as a query string fills it, against
// kxfind's command line: the same pairs give the same request, the same faults the same
// refusal, in kxfind's words.
#include "search/parameters.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "search/refusal.h"
#include "search/search_kind.h"
#include "tools/kxfind/arguments.h"

namespace kx::search {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The request in a line: every field the search reads.
std::string described(const Request& o) {
  // The text form lets two requests be compared in one EXPECT_EQ, and a mismatch prints both
  // lines. A field added to Request is compared only once it is also appended here. Enums go in as
  // their numbers.
  std::string s = command_word({o.search, o.kind}) + " kind=" + std::to_string(static_cast<int>(o.kind));
  // Criteria are written for lists only. The model, compare and models searches are told apart by
  // the model, pattern and compared fields further down.
  if (o.search == Search::kList)
    app::with_kind(o.kind, [&](auto k) {
      using Kind = decltype(k);
      // with_kind calls the lambda with a value of the kind's tag type, and decltype turns that
      // back into the type that selects the AC or DC request. An ordinary variable could not
      // choose between the two Request types.
      const typename Kind::Request& r = o.criteria.request<Kind>();
      s += " want=" + std::to_string(r.want_count);
      // Only the first want_count entries are read; entries of the arrays beyond that count are no
      // part of the request.
      for (int i = 0; i < r.want_count; ++i) {
        const auto& w = r.want_output[static_cast<size_t>(i)];
        // The std::string has to come first: a bare literal plus a char would move a pointer
        // instead of joining text.
        s += std::string(" ") + w.polarity + std::to_string(w.volts);
        // A current is written only where one was asked for, so "+12" and "+12@2A" give different
        // lines.
        if (r.least_current[static_cast<size_t>(i)]) s += "@" + std::to_string(*r.least_current[static_cast<size_t>(i)]);
      }
      nlohmann::ordered_json q;
      // This covers what only one kind has, such as tech or input. ordered_json keeps keys in the
      // order they were added, so the dumps match only if both were written in the same order.
      SearchKind<Kind>::criterion_json(q, r);
      s += " " + q.dump();
    });
  s += " model=" + o.model + " pattern=" + o.pattern;
  // Written one by one in order, so the same models compared in another order give another line.
  for (const std::string& m : o.models) s += " compared=" + m;
  s += " list=" + std::to_string(static_cast<int>(o.list)) + " format=" + std::to_string(static_cast<int>(o.format));
  // Optional fields leave nothing behind when unset, which keeps "not given" apart from any value
  // given.
  if (o.limit) s += " limit=" + std::to_string(*o.limit);
  if (o.why_not) s += " why_not=" + *o.why_not;
  if (o.near_misses) s += " near_misses";
  const Filters& f = o.filters;
  if (f.watts()) s += " watts=" + f.watts_text;
  s += " approvals=" + f.approvals;
  if (f.max_size) s += " max_size=" + std::to_string((*f.max_size)[0] * (*f.max_size)[1] * (*f.max_size)[2]);
  if (f.min_efficiency) s += " min_efficiency=" + std::to_string(*f.min_efficiency);
  if (f.regulated) s += " regulated";
  if (o.headroom) s += " headroom=" + std::to_string(*o.headroom);
  s += " sort=" + std::to_string(static_cast<int>(o.sort));
  if (o.all_outputs) s += " all_outputs";
  return s;
}

// One search written twice. The command, pairs and arguments go to build_request, and
// command_line, whose first word is the command, goes to kxfind's parser.
struct Case {
  std::string name;
  SearchCommand command;
  // A vector rather than a map, because a name may come twice ("out") and the order of the pairs
  // counts.
  Pairs pairs;
  // The words that stand without a name: a model number, the models to compare, or a pattern.
  std::vector<std::string> arguments;
  std::vector<std::string> command_line;  // kxfind's, the same search
};

class SearchParameters : public ::testing::TestWithParam<Case> {};

// Whatever the pairs ask, or refuse, kxfind's command line asks or refuses in the same words.
TEST_P(SearchParameters, AsKxfindsCommandLine) {
  const Case& c = GetParam();
  Request from_pairs;
  const runtime::Status s = build_request(c.command, c.pairs, c.arguments, from_pairs);
  const kxfind::ParseResult p = kxfind::parse_options(c.command_line);
  // This stops the test when one side accepts and the other refuses, since the comparisons below
  // need both to have gone the same way.
  ASSERT_EQ(s.ok(), p.ok) << refusal_text(s) << " / " << p.error;
  if (!p.ok) {
    // The code must be the one for a refusal that carries its own message; the next check then
    // compares that message with kxfind's.
    EXPECT_EQ(s.code, runtime::err::kSuppliedMessage);
    EXPECT_EQ(refusal_text(s), p.error);
    return;
  }
  EXPECT_EQ(described(from_pairs), described(p.options.request));
}

// A list command needs its kind from the start. The other searches are given below without one and
// take it, if at all, from a "type" pair.
const SearchCommand kAc{Search::kList, app::CatalogKind::kAc};
const SearchCommand kDc{Search::kList, app::CatalogKind::kDc};

// The prefix is empty, so a test is named by its case alone; names must therefore be unique and
// hold only letters, digits and underscores. Pairs use underscores and an empty value for a flag:
// {"near_misses", ""} stands for "--near-misses". No case says whether it is refused, as the test
// only holds the two sides against each other. Keep the pairs in the order of the options.
INSTANTIATE_TEST_SUITE_P(
    , SearchParameters,
    ::testing::Values(
        Case{"AcList", kAc, {{"tech", "S"}, {"out", "+5"}, {"out", "+12@2A"}, {"near_misses", ""}, {"limit", "3"}},
             {}, {"ac", "--tech", "S", "--out", "+5", "--out", "+12@2A", "--near-misses", "--limit", "3"}},
        Case{"DcListWithFilters", kDc,
             {{"input", "24"}, {"out", "±12"}, {"min_efficiency", "80"}, {"regulated", ""}, {"sort", "efficiency"},
              {"format", "json"}},
             {},
             {"dc", "--input", "24", "--out", "±12", "--min-efficiency", "80", "--regulated", "--sort", "efficiency",
              "--format", "json"}},
        Case{"HeadroomRaisesLeastCurrents", kAc, {{"tech", "L"}, {"out", "5@1A"}, {"headroom", "20"}, {"all_outputs", ""}},
             {}, {"ac", "--tech", "L", "--out", "5@1A", "--headroom", "20", "--all-outputs"}},
        Case{"ModelWithType", {Search::kModel}, {{"type", "ac"}, {"approvals", "UC"}, {"why_not", "X1"}}, {"QSD-40-512"},
             {"model", "QSD-40-512", "--type", "ac", "--approvals", "UC", "--why-not", "X1"}},
        Case{"Compare", {Search::kCompare}, {{"format", "csv"}}, {"A", "B", "C"},
             {"compare", "A", "B", "C", "--format", "csv"}},
        Case{"Models", {Search::kModels}, {{"type", "dc"}, {"format", "csv"}}, {"Q*"},
             {"models", "Q*", "--type", "dc", "--format", "csv"}},
        // Refusals, in the order kxfind finds them.
        Case{"GivenTwice", kAc, {{"tech", "S"}, {"out", "5"}, {"limit", "1"}, {"limit", "2"}}, {},
             {"ac", "--tech", "S", "--out", "5", "--limit", "1", "--limit", "2"}},
        Case{"NotTakenBeforeAnyValue", kDc, {{"input", "x"}, {"out", "5"}, {"tech", "S"}}, {},
             {"dc", "--input", "x", "--out", "5", "--tech", "S"}},
        Case{"CriterionMissing", kDc, {{"out", "5"}}, {}, {"dc", "--out", "5"}},
        Case{"CriterionValue", kAc, {{"tech", "Q"}, {"out", "5"}}, {}, {"ac", "--tech", "Q", "--out", "5"}},
        Case{"TooManyOutputs", kDc, {{"input", "5"}, {"out", "±5"}, {"out", "±12"}}, {},
             {"dc", "--input", "5", "--out", "±5", "--out", "±12"}},
        Case{"FilterOfTheOtherKind", kDc, {{"input", "5"}, {"out", "5"}, {"max_size", "1,1,1"}}, {},
             {"dc", "--input", "5", "--out", "5", "--max-size", "1,1,1"}},
        Case{"SortKeyOfTheOtherKind", kAc, {{"tech", "S"}, {"out", "5"}, {"sort", "efficiency"}}, {},
             {"ac", "--tech", "S", "--out", "5", "--sort", "efficiency"}},
        Case{"ModelFilterWithoutType", {Search::kModel}, {{"regulated", ""}}, {"X"}, {"model", "X", "--regulated"}},
        Case{"ModelFilterOfTheOtherType", {Search::kModel}, {{"type", "dc"}, {"sort", "size"}}, {"X"},
             {"model", "X", "--type", "dc", "--sort", "size"}},
        Case{"BadType", {Search::kCompare}, {{"type", "ec"}}, {"A", "B"}, {"compare", "A", "B", "--type", "ec"}},
        Case{"BadLimit", kAc, {{"tech", "S"}, {"out", "5"}, {"limit", "0"}}, {},
             {"ac", "--tech", "S", "--out", "5", "--limit", "0"}},
        Case{"BadOut", kAc, {{"tech", "S"}, {"out", "5@"}}, {}, {"ac", "--tech", "S", "--out", "5@"}},
        Case{"ArgumentForAList", kAc, {{"tech", "S"}, {"out", "5"}}, {"extra"}, {"ac", "--tech", "S", "--out", "5", "extra"}},
        Case{"CsvModelsWithoutType", {Search::kModels}, {{"format", "csv"}}, {"A*"}, {"models", "A*", "--format", "csv"}}),
    [](const auto& info) { return info.param.name; });

// What only pairs can give: a name no parameter has, a flag with a value. Options'
// spellings name the same parameters.
TEST(SearchParameterPairs, RefusedWhereNoCommandLineReaches) {
  // The same request serves all four calls. The count of 1 checked at the end therefore also shows
  // that the outputs of the refused calls are not carried over.
  Request r;
  // No output is given either, yet the refusal expected is that of the unknown name. It is quoted
  // as typed, while known parameters are named by their option.
  runtime::Status s = build_request(kAc, Pairs{{"tech", "S"}, {"colour", "red"}}, {}, r);
  EXPECT_EQ(refusal_text(s), "colour: unknown parameter");
  s = build_request(kAc, Pairs{{"tech", "S"}, {"out", "5"}, {"regulated", "yes"}}, {}, r);
  EXPECT_EQ(refusal_text(s), "--regulated: takes no value");
  // "--tech" and "tech" count as one parameter, so mixing the spellings is still giving it twice.
  s = build_request(kAc, Pairs{{"--tech", "S"}, {"out", "5"}, {"tech", "L"}}, {}, r);
  EXPECT_EQ(refusal_text(s), "--tech: given twice");
  ASSERT_TRUE(build_request(kAc, Pairs{{"--tech", "S"}, {"--out", "+5"}}, {}, r).ok());
  EXPECT_EQ(r.criteria.request<app::AcKind>().tech, 'S');
  EXPECT_EQ(r.criteria.want_count, 1);
}

// The table knows the web API's names, each spelled as kxfind's option.
TEST(SearchParameterPairs, EveryApiNameIsAParameter) {
  for (const char* name : {"tech", "input", "out", "list", "limit", "near_misses", "why_not", "watts", "approvals",
                           "max_size", "min_efficiency", "regulated", "headroom", "sort", "all_outputs", "format"}) {
    const ParameterRow* row = find_parameter(name);
    // Fatal, because row is dereferenced below; a missing name ends the test there.
    ASSERT_NE(row, nullptr) << name;
    std::string option = "--" + std::string(name);
    // Changes the string in place through the reference: "--near_misses" becomes "--near-misses".
    for (char& c : option)
      if (c == '_') c = '-';
    EXPECT_EQ(row->option, option);
  }
}

}  // namespace
}  // namespace kx::search
