// kxfind's command line: what to search for and how to print it. Parsing reads no file;
// every refusal names the argument and what is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/catalog_source.h"
#include "search/filters.h"

namespace kx::search {

enum class Command { kAc, kDc, kModel, kCompare, kModels, kHelp, kVersion };
enum class ListChoice { kExact, kAlternate, kBoth };
enum class Format { kTable, kCsv, kJson };
enum class CatalogType { kAny, kAc, kDc };
enum class SortKey { kWatts, kModel, kCurrent, kEfficiency, kSize };

// A requested output, as typed ("+5@10A"): polarity, whole volts and an optional least
// current in hundred-thousandths of an ampere (10 µA), the finest unit that both "A" and
// "mA" ratings with two decimals reach.
struct OutArg {
  char polarity = '+';
  int volts = 0;
  std::optional<int64_t> min_current;  // 10 µA units
  std::string text;                    // as typed, for messages and the query echo
};

struct Options {
  CatalogSource::Split split = CatalogSource::default_split();  // the work shared out among threads
  Command command = Command::kHelp;
  std::string dir;        // -C DIR as given (empty: not given); see catalog_dir()
  char tech = ' ';        // ac: 'S' or 'L'
  int input_tenths = 0;   // dc: requested input voltage, tenths of a volt
  std::string input_text;
  std::vector<OutArg> outs;            // ac and dc, in the order given ("±12" gives two)
  std::string model;                   // model: the number as typed
  CatalogType type = CatalogType::kAny;  // model, compare: --type
  std::vector<std::string> models;     // compare
  ListChoice list = ListChoice::kBoth;
  Format format = Format::kTable;
  std::optional<int64_t> limit;  // rows per list
  std::optional<std::string> why_not;
  bool near_misses = false;
  Filters filters;                 // ac, dc, model: on top of the matching
  std::optional<int> headroom;     // ac, dc: percent added to each least current (in outs)
  SortKey sort = SortKey::kWatts;  // ac, dc, model
  bool all_outputs = false;        // ac, dc, model
  std::string pattern;             // models: the shell pattern as typed
};

struct ParseResult {
  bool ok = false;
  Options options;
  std::string error;  // when !ok: "ARGUMENT: what is wrong; what is accepted"
};

// args are the arguments after the program name. --help, -h or --version anywhere answers
// at once; otherwise every argument must be UTF-8 text, and the first fault found is the
// error: an unknown word, an option's value missing or given twice, an option the command
// does not take, then the values themselves, then a filter or sort key of the other
// catalog kind (for model, one that --type does not name).
ParseResult parse_options(std::span<const std::string> args);

// The directory whose catalog is read: -C DIR, else KX_CATALOG, else the current directory
// when it holds a catalog, else the installed catalog (read in place: kxfind never writes).
std::string catalog_dir(const Options& o);

// One --out value: "+5", "-12", "+ 5", "5" (+5), "±12" / "+-12" (two outputs, +12 and -12),
// each optionally followed by "@" and a current such as "10A", "1.5A" or "500mA". Appends
// to outs; false with the reason.
bool parse_out(std::string_view text, std::vector<OutArg>& outs, std::string& error);

// The help text with examples, and the version line.
std::string usage_text();
std::string version_text();

}  // namespace kx::search
