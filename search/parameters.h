// The parameter table: every parameter a search takes, by its name ("near_misses"), with
// the option that spells it on kxfind's command line ("--near-misses"), how many times it
// may be given, which searches take it, what reads its value, and its words in the help
// and in refusals. A Request is built from (name, value) pairs through it: kxfind's command
// line gives them (tools/kxfind/arguments.cpp), a query string gives them the same way.
// Every refusal names the parameter as kxfind's option and says what is accepted, so that
// a front end's refusals read as kxfind's.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog_kind.h"
#include "runtime/errors.h"
#include "search/request.h"

namespace kx::search {

// A search with the kind it lists (kList) or the kind --type names (kNone: none named).
struct SearchCommand {
  Search search = Search::kList;
  app::CatalogKind kind = app::CatalogKind::kNone;
};

// One of a parameter's three shapes: a flag (no value; given at most once), one value
// (at most once), a value each time it is given.
enum class Shape { kFlag, kOnce, kEach };

// The searches a parameter goes with: any list, only the lists of the kind whose own
// criterion it is (its search descriptor's kCriterion), and the searches by number.
enum Takers : unsigned {
  kLists = 1u << 0,
  kOwnCriterion = 1u << 1,
  kByModel = 1u << 2,
  kByCompare = 1u << 3,
  kByPattern = 1u << 4,
};

struct ParameterRow {
  std::string_view name;    // in a query string: "near_misses"
  std::string_view option;  // on kxfind's command line and in every refusal: "--near-misses"
  Shape shape;
  std::string_view value;  // the value's name in the help ("" for a flag)
  unsigned takers;         // Takers
  // Its lines in the help's option list, "\n" between them; "" when the usage lines and
  // the command it goes with describe it.
  std::string_view help;
  // A filter of the kinds whose search descriptors offer it (kFilters), not of every kind.
  bool kind_filter = false;
};

// The table, in the help's order (the order in which parameters a search does not take
// are refused).
std::span<const ParameterRow> parameter_rows();
// The row of a name, or of an option spelling ("--near-misses"); nullptr for none.
const ParameterRow* find_parameter(std::string_view name);
const ParameterRow* find_option(std::string_view option);

// The words of the searches as kxfind's commands, in the order the messages name them:
// each kind's list by its name ("ac", "dc"), then "model", "compare", "models".
std::vector<std::pair<std::string, SearchCommand>> command_words();
std::string command_word(SearchCommand c);
// Whether the search takes the parameter: its takers, and for a list a filter of its
// kind only (a look-up takes a filter of either kind, as --type allows).
bool search_takes(SearchCommand c, const ParameterRow& row);

// The parameters as given, before their values are read. add() refuses a parameter given
// more often than its shape allows ("--limit: given twice") and a flag with a value; the
// name may be a parameter's name or its option spelling.
class RequestBuilder {
 public:
  runtime::Status add(std::string_view name, std::string value);
  // The search and its other arguments (the model number, the numbers compared, the
  // pattern; none for a list): refuses a parameter the search does not take, then each
  // value that is not one the parameter takes, then a filter or sort key of another kind;
  // else request is the search asked.
  runtime::Status finish(SearchCommand c, std::span<const std::string> arguments, Request& request) const;

 private:
  struct Given {
    const ParameterRow* row;
    std::vector<std::string> values;
  };
  const std::vector<std::string>* values(std::string_view name) const;
  std::vector<Given> given_;
};

// (name, value) pairs all at once, as a query string gives them.
runtime::Status build_request(SearchCommand c, std::span<const std::pair<std::string, std::string>> parameters,
                              std::span<const std::string> arguments, Request& request);

// One out value: "+5", "-12", "+ 5", "5" (+5), "±12" / "+-12" (two outputs, +12 and -12),
// each optionally followed by "@" and a current such as "10A", "1.5A" or "500mA". Appends
// to outs; else a refusal naming no argument.
runtime::Status parse_out(std::string_view text, std::vector<OutArg>& outs);

// The help's lines of the parameters: each option with its value's name and help, and
// each command with the options it takes (first those in front, as kxfind's -C).
std::string option_lines();
std::string command_option_lines(std::span<const std::string_view> in_front = {});

}  // namespace kx::search
