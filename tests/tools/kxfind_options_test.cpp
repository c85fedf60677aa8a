// kxfind's command line read into its options: each kind of option (a flag, one value, a
// value each time) in each of its spellings, where each value lands, and the refusals the
// run tests do not reach, each with its whole message.
#include "tools/kxfind/arguments.h"

#include "search/parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kx::search {
namespace {

using kxfind::ParseResult;
using kxfind::usage_text;

// Hands the arguments over as they follow the program's name and runs no search, so a test here
// looks only at ok, error and options. A case can therefore name models and directories that need
// not exist.
ParseResult parse(const std::vector<std::string>& args) { return kxfind::parse_options(args); }

// The options a parse gave, in a line: the command, then each field that is not its default.
std::string described(const kxfind::Options& options) {
  // Indexed by the number of the Command value, so the entries must stay in the order of its
  // enumerators. The first is blank because a search takes its word from command_word() instead,
  // which needs both the search and the kind to tell ac from dc.
  static const char* kCommand[] = {"", "help", "version"};
  const Request& o = options.request;
  // True for ac and dc, the two commands that ask for outputs. Only then are the criteria read for
  // the catalog's kind; model, compare and models show their kind as type= further down.
  const bool list = o.search == Search::kList;
  // For help and version nothing but this word is expected. The fields below are still described,
  // so an option left over from the other arguments, such as the why-not of "model --why-not
  // --help", would show up and fail the case.
  std::string s = options.command == kxfind::Command::kSearch ? command_word({o.search, o.kind})
                                                               : kCommand[static_cast<int>(options.command)];
  // From here on a field is added only when it differs from its default, in a fixed order that is
  // not the order of the arguments. The expected strings in the cases must follow the order of
  // these lines.
  if (!options.dir.empty()) s += " dir=" + options.dir;
  // The technology is shown for every ac search, by its one letter: "switcher" is expected as S
  // and "l" as L, so the case shows that the word was reduced and the letter raised.
  if (list && o.kind == app::CatalogKind::kAc) s += std::string(" tech=") + o.criteria.request<app::AcKind>().tech;
  // The input voltage is a whole number of tenths of a volt: 24 gives 240, 12.5 gives 125 and .5
  // gives 5.
  if (list && o.kind == app::CatalogKind::kDc)
    s += " input=" + std::to_string(o.criteria.request<app::DcKind>().input_tenths);
  // Outputs are shown in the order they are held, which the cases expect to be the order given. A
  // ±12 takes two entries, +12 before -12, and an output given twice stays twice.
  for (const OutArg& a : o.outs) {
    s += std::string(" out=") + a.polarity + std::to_string(a.volts);
    // The least current counts units of 10 µA: 1.5A is 150000, 500mA is 50000 and 0.00001A is 1.
    // An output without an @ has no value here, which is not the same as zero. With --headroom
    // this is the current already raised, not the one typed.
    if (a.min_current) s += "@" + std::to_string(*a.min_current);
  }
  // The model command fills this single field, while compare puts its model numbers in the list
  // below, in the order given; a wrong field shows as model= against models=.
  if (!o.model.empty()) s += " model=" + o.model;
  for (const std::string& m : o.models) s += " models=" + m;
  // For ac and dc the command word already tells the kind, so it is left out. For the other
  // commands no kind means that no --type was given, and nothing is shown.
  if (!list && o.kind != app::CatalogKind::kNone) s += o.kind == app::CatalogKind::kAc ? " type=ac" : " type=dc";
  if (o.list != ListChoice::kBoth) s += o.list == ListChoice::kExact ? " list=exact" : " list=alternate";
  if (o.format != Format::kTable) s += o.format == Format::kCsv ? " format=csv" : " format=json";
  // Tested for being present, not for being nonzero, as are the other optional numbers. That keeps
  // "--min-efficiency 0" and "--headroom 0" apart from not giving the option at all.
  if (o.limit) s += " limit=" + std::to_string(*o.limit);
  if (o.why_not) s += " why-not=" + *o.why_not;
  if (o.near_misses) s += " near-misses";
  const Filters& f = o.filters;
  // The dash is written even when one side is missing, so the text tells the three forms apart:
  // "50-100", "50-" and "-0". The last also shows that an upper bound of 0 is a bound and not a
  // missing one.
  if (f.watts()) s += " watts=" + (f.watts_min ? std::to_string(*f.watts_min) : "") + "-" +
                      (f.watts_max ? std::to_string(*f.watts_max) : "");
  // Shown as stored, after the letters were raised, put in order and freed of repeats: "tvUu" is
  // expected as UVT.
  if (!f.approvals.empty()) s += " approvals=" + f.approvals;
  // Length, width and height in hundredths of an inch, in that order: "5,3.5,.75" gives
  // 500,350,75. A dimension of 0 is accepted and kept.
  if (f.max_size)
    s += " max-size=" + std::to_string((*f.max_size)[0]) + "," + std::to_string((*f.max_size)[1]) + "," +
         std::to_string((*f.max_size)[2]);
  if (f.min_efficiency) s += " min-efficiency=" + std::to_string(*f.min_efficiency);
  if (f.regulated) s += " regulated";
  if (o.headroom) s += " headroom=" + std::to_string(*o.headroom);
  // Indexed by the number of the SortKey value, so a key added or moved in the enumeration must be
  // added or moved here too. Watts is the default and is not printed, so "--sort watts" would read
  // the same as no --sort.
  static const char* kSort[] = {"watts", "model", "current", "efficiency", "size"};
  if (o.sort != SortKey::kWatts) s += std::string(" sort=") + kSort[static_cast<int>(o.sort)];
  if (o.all_outputs) s += " all-outputs";
  // The pattern is shown as it was typed, with its brackets and backslashes, since reading the
  // command line checks its form but must not rewrite it.
  if (!o.pattern.empty()) s += " pattern=" + o.pattern;
  return s;
}

// A complete ac search with more arguments after it. Each description built on it starts with "ac
// tech=S out=+5", so what follows in the expected text comes from the added arguments alone.
std::vector<std::string> ac_with_args(std::vector<std::string> more) {
  std::vector<std::string> args = {"ac", "--tech", "S", "--out", "5"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A command line that must be taken, and what it must be read as. The name becomes part of the
// test's name, so GoogleTest needs it unique in the suite and made of letters, digits or
// underscores.
struct Accepted {
  std::string name;
  // Without the program's name, split as the shell would have split them: a value with blanks,
  // such as " 12.5 ", is one element.
  std::vector<std::string> args;
  std::string options;  // described()
};

// Holds no state: each case is parsed afresh from its own arguments.
class KxfindOptionsAccepted : public ::testing::TestWithParam<Accepted> {};

// Compares the whole description at once, so a value that lands in the wrong field fails twice
// over: it is missing where it belongs and shows where it does not.
TEST_P(KxfindOptionsAccepted, LandWhereTheyGo) {
  const ParseResult r = parse(GetParam().args);
  // Stops the case here when the line was refused, with the refusal as the message; the options of
  // a failed parse say nothing worth comparing.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(described(r.options), GetParam().options);
}

// The numbers for the larger cases: 5@1mA is 100 units of 10 µA, and 20 % more is 120. 0.01mA is 1
// unit, and 50 % more is 1.5, rounded up to 2. 99999.99A is 9999999000 units, and 1000 % more
// makes it eleven times as much, 109999989000, which does not fit in 32 bits. The empty first
// argument leaves the tests without a prefix, and the lambda at the end ends their names with the
// case's name.
INSTANTIATE_TEST_SUITE_P(
    , KxfindOptionsAccepted,
    ::testing::Values(
        // One value: the next argument, or after "=" in the same one.
        Accepted{"ValueAsNextArgument", {"ac", "--tech", "switcher", "--out", "5"}, "ac tech=S out=+5"},
        Accepted{"ValueAfterEquals", {"ac", "--tech=l", "--out=-12"}, "ac tech=L out=-12"},
        // The next argument is the value even when it looks like an option.
        Accepted{"ValueLooksLikeAnOption", {"ac", "--tech", "S", "--out", "5", "--why-not", "--list"},
                 "ac tech=S out=+5 why-not=--list"},
        // A value each time: in the order given, ±12 as two.
        Accepted{"RepeatedInOrder",
                 {"ac", "--tech", "S", "--out", "-12", "--out=±12", "--out", "+5@1.5A", "--out", "5 @ 500mA"},
                 "ac tech=S out=-12 out=+12 out=-12 out=+5@150000 out=+5@50000"},
        Accepted{"LeastCurrentLimits", {"dc", "--input", "24", "--out", "+5@99999.99A", "--out", "+12@0.00001A"},
                 "dc input=240 out=+5@9999999000 out=+12@1"},
        // A flag.
        Accepted{"Flag", {"ac", "--tech", "S", "--out", "5", "--near-misses"}, "ac tech=S out=+5 near-misses"},
        // Options before the command, the command in any letter case.
        Accepted{"OptionsBeforeTheCommand", {"-C", "/data", "--format", "csv", "MODEL", "A"},
                 "model dir=/data model=A format=csv"},
        Accepted{"InputInTenths", {"dc", "--input", " 12.5 ", "--out", "5"}, "dc input=125 out=+5"},
        Accepted{"InputWithoutWhole", {"dc", "--input", ".5", "--out", "5"}, "dc input=5 out=+5"},
        Accepted{"ChoicesInAnyCase", {"model", "A", "--type", "DC", "--list", "Exact", "--format", "JSON"},
                 "model model=A type=dc list=exact format=json"},
        Accepted{"LimitWithLeadingZeros", {"ac", "--tech", "S", "--out", "5", "--list", "alternate", "--limit", "007"},
                 "ac tech=S out=+5 list=alternate limit=7"},
        // After the command a single dash begins a model number.
        Accepted{"DashModelNumbers", {"compare", "-X", "A", "--type", "ac"}, "compare models=-X models=A type=ac"},
        // A model number's length is counted in characters, not bytes.
        Accepted{"FifteenCharactersInThirtyBytes", {"model", "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"}, "model model=ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"},
        // Longer than a model number: taken, and answered as not in the catalog.
        Accepted{"SixteenCharactersInThirtyTwoBytes", {"model", "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"}, "model model=ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"},
        Accepted{"FiveAcOutputs", {"ac", "--tech", "S", "--out", "±5", "--out", "±12", "--out", "24"},
                 "ac tech=S out=+5 out=-5 out=+12 out=-12 out=+24"},
        // The filters at their bounds: either side of --watts left out, letters in any
        // order and case (kept in the order U C V T, each once), sizes in hundredths.
        Accepted{"WattsBothSides", ac_with_args({"--watts", "50-100"}), "ac tech=S out=+5 watts=50-100"},
        Accepted{"WattsFrom", ac_with_args({"--watts=50-"}), "ac tech=S out=+5 watts=50-"},
        Accepted{"WattsUpTo", ac_with_args({"--watts", " -0 "}), "ac tech=S out=+5 watts=-0"},
        Accepted{"WattsOneValue", ac_with_args({"--watts", "40-40"}), "ac tech=S out=+5 watts=40-40"},
        Accepted{"Approvals", ac_with_args({"--approvals", "tvUu"}), "ac tech=S out=+5 approvals=UVT"},
        Accepted{"MaxSize", ac_with_args({"--max-size", "5,3.5,.75"}), "ac tech=S out=+5 max-size=500,350,75"},
        Accepted{"MaxSizeLargest", ac_with_args({"--max-size", "999.99, 0 ,1"}),
                 "ac tech=S out=+5 max-size=99999,0,100"},
        Accepted{"DcFilters", {"dc", "--input", "24", "--out", "5", "--min-efficiency", "100", "--regulated"},
                 "dc input=240 out=+5 min-efficiency=100 regulated"},
        Accepted{"MinEfficiencyZero", {"dc", "--input", "24", "--out", "5", "--min-efficiency", "0"},
                 "dc input=240 out=+5 min-efficiency=0"},
        // A kind's filters with model when --type names that kind.
        Accepted{"ModelAcFilters", {"model", "A", "--type", "ac", "--approvals", "U", "--sort", "size"},
                 "model model=A type=ac approvals=U sort=size"},
        Accepted{"ModelDcFilters", {"model", "A", "--type", "dc", "--regulated", "--sort", "Efficiency"},
                 "model model=A type=dc regulated sort=efficiency"},
        Accepted{"ModelAnyKind", {"model", "A", "--watts", "-5", "--sort", "current", "--all-outputs"},
                 "model model=A watts=-5 sort=current all-outputs"},
        // --headroom raises each least current, rounding up to 10 µA, and leaves the others.
        Accepted{"Headroom", {"ac", "--tech", "S", "--out", "+5@10A", "--out", "12", "--out", "5@1mA", "--headroom", "20"},
                 "ac tech=S out=+5@1200000 out=+12 out=+5@120 headroom=20"},
        Accepted{"HeadroomRoundsUp", {"ac", "--tech", "S", "--out", "+5@0.01mA", "--headroom", "50"},
                 "ac tech=S out=+5@2 headroom=50"},
        Accepted{"HeadroomBounds", {"dc", "--input", "24", "--out", "+5@99999.99A", "--out", "5@1A", "--headroom", "1000"},
                 "dc input=240 out=+5@109999989000 out=+5@1100000 headroom=1000"},
        Accepted{"HeadroomZero", {"ac", "--tech", "S", "--out", "+5@3A", "--headroom", "0"},
                 "ac tech=S out=+5@300000 headroom=0"},
        Accepted{"Models", {"models", "qsd-*", "--type", "dc", "--format", "csv"}, "models type=dc format=csv pattern=qsd-*"},
        Accepted{"ModelsBracket", {"models", "[]x]?\\*"}, "models pattern=[]x]?\\*"},
        // --help and --version answer whatever stands beside them, even as a value or
        // before an argument that is not UTF-8; the first of them wins.
        Accepted{"HelpAsAValue", {"model", "--why-not", "--help"}, "help"},
        Accepted{"ShortHelp", {"compare", "-h"}, "help"},
        Accepted{"VersionBeforeHelp", {"\xFF", "--version", "--help"}, "version"}),
    [](const auto& info) { return info.param.name; });

// A command line that must be refused, and why. The name follows the same rules as that of an
// accepted case; the two suites are separate, so a name may occur in both.
struct Refused {
  std::string name;
  std::vector<std::string> args;
  // The whole message, not a part of it: a change of wording in the parser, even of a comma, has
  // to be made here too.
  std::string error;
};

class KxfindOptionsRefused : public ::testing::TestWithParam<Refused> {};

// Where a line has several faults, the expected message also fixes which of them is reported, and
// so the order in which the parser makes its checks.
TEST_P(KxfindOptionsRefused, WithTheirMessage) {
  const ParseResult r = parse(GetParam().args);
  // Does not stop the case, so a line wrongly accepted shows both what it was read as and the
  // message that was expected.
  EXPECT_FALSE(r.ok) << described(r.options);
  EXPECT_EQ(r.error, GetParam().error);
}

// A complete ac search that is accepted by itself, so in the cases built on it the refusal comes
// from what is added. Its output asks no least current, which the case of --headroom without one
// depends on.
const std::vector<std::string> kAc = {"ac", "--tech", "S", "--out", "5"};
// Works on a copy, so kAc stays the same for each case. The additions go at the end, which lets a
// case leave an option as the very last argument, without its value.
std::vector<std::string> ac_with(std::vector<std::string> more) {
  std::vector<std::string> args = kAc;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Some cases are worked out to a number. 99999.999A has 3 decimals, which amperes allow, but is
// 9999999900 units of 10 µA, above the limit of 9999999000: refused for its size, not its form.
// The value of control characters has 5 + 60 + 1 = 66 characters; 35 of the 60 are shown, so 5 +
// 35 x 4 = 145 places come before the dots. In FirstRefusedInOrder --tech is typed last and still
// named first. Three outputs with ± count as 6, one more than ac takes.
INSTANTIATE_TEST_SUITE_P(
    , KxfindOptionsRefused,
    ::testing::Values(
        // The spellings of an option.
        Refused{"EmptyDirectory", {"-C", "", "model", "A"}, "-C: needs a directory"},
        Refused{"DirectoryAfterEquals", {"-C=/data", "model", "A"}, "-C=/data: unknown option; see kxfind --help"},
        Refused{"FlagWithAValue", ac_with({"--near-misses=yes"}), "--near-misses=yes: takes no value"},
        Refused{"LastWithoutItsValue", ac_with({"--out"}), "--out: needs a value"},
        Refused{"OnceGivenTwice", ac_with({"--limit", "5", "--limit=6"}), "--limit: given twice"},
        Refused{"HelpWithAValue", ac_with({"--help=1"}), "--help=1: unknown option; see kxfind --help"},
        Refused{"SingleDashBeforeTheCommand", {"-x", "compare", "A", "B"}, "-x: unknown option; see kxfind --help"},
        Refused{"DoubleDashAfterTheCommand", {"compare", "A", "--", "B"}, "--: unknown option; see kxfind --help"},
        // The commands each option goes with, and the first refused in the help's order.
        Refused{"InputWithAc", ac_with({"--input", "24"}), "--input: not accepted by ac; it goes with dc"},
        Refused{"OutWithModel", {"model", "A", "--out", "5"}, "--out: not accepted by model; it goes with ac and dc"},
        Refused{"TypeWithDc", {"dc", "--input", "24", "--out", "5", "--type", "dc"},
                "--type: not accepted by dc; it goes with model, compare and models"},
        Refused{"HeadroomWithModel", {"model", "A", "--headroom", "10"},
                "--headroom: not accepted by model; it goes with ac and dc"},
        Refused{"WattsWithModels", {"models", "A*", "--watts", "1-"},
                "--watts: not accepted by models; it goes with ac, dc and model"},
        Refused{"NearMissesWithCompare", {"compare", "A", "B", "--near-misses"},
                "--near-misses: not accepted by compare; it goes with ac, dc and model"},
        Refused{"FirstRefusedInOrder", {"compare", "A", "B", "--near-misses", "--limit", "2", "--tech", "S"},
                "--tech: not accepted by compare; it goes with ac"},
        // A refused command beats a bad value.
        Refused{"ForeignBeforeBadValue", {"compare", "A", "B", "--format", "xml", "--list", "all"},
                "--list: not accepted by compare; it goes with ac, dc and model"},
        // Values.
        Refused{"LimitTooLong", ac_with({"--limit", "1000000000000"}),
                "--limit 1000000000000: accepted: a whole number of rows from 1"},
        Refused{"LimitNotANumber", ac_with({"--limit", "-1"}), "--limit -1: accepted: a whole number of rows from 1"},
        Refused{"InputTooHigh", {"dc", "--input", "1000", "--out", "5"},
                "--input 1000: accepted: an input voltage from 0 to 999.9 with up to 1 decimal, such as 24"},
        Refused{"InputTwoDecimals", {"dc", "--input", "12.25", "--out", "5"},
                "--input 12.25: accepted: an input voltage from 0 to 999.9 with up to 1 decimal, such as 24"},
        Refused{"CurrentTooHigh", {"ac", "--tech", "S", "--out", "5@99999.999A"},
                "--out 5@99999.999A: \"99999.999A\" is more than any output can carry (99999.99 A)"},
        Refused{"MilliampsThreeDecimals", {"ac", "--tech", "S", "--out", "5@1.234mA"},
                "--out 5@1.234mA: \"1.234mA\" is not a current in milliamperes with up to 2 decimals, such as 500mA"},
        // Escaped control characters take four places each: the current is not shown twice.
        Refused{"CurrentOfControlCharacters", {"ac", "--tech", "S", "--out", "+6@kx" + std::string(60, '\v') + "A"},
                "--out +6@kx" + [] { std::string e; for (int i = 0; i < 35; ++i) e += "\\x0B"; return e; }() +
                    "... (66 characters): the current after @ is not a current in amperes with up to 5 decimals, "
                    "such as 10A or 1.5A"},
        Refused{"AtWithoutCurrent", {"ac", "--tech", "S", "--out", "5@"},
                "--out 5@: has an @ without a current; accepted: +5, -12, \"+ 5\", 5 (= +5), ±12 or +-12 (two "
                "outputs), volts 1 to 999, optionally @ and a least current such as +5@10A or +5@500mA"},
        Refused{"FourDigitVolts", {"ac", "--tech", "S", "--out", "1000"},
                "--out 1000: is not an output voltage; accepted: +5, -12, \"+ 5\", 5 (= +5), ±12 or +-12 (two "
                "outputs), volts 1 to 999, optionally @ and a least current such as +5@10A or +5@500mA"},
        Refused{"SixAcOutputs", {"ac", "--tech", "S", "--out", "±5", "--out", "±12", "--out", "±15"},
                "--out ±15: ac takes at most 5 outputs, 6 given"},
        Refused{"WhyNotBlank", ac_with({"--why-not", "  "}), "--why-not: needs a model number"},
        Refused{"WhyNotTooLong", ac_with({"--why-not", "ABCDEFGHIJKLMNOP"}),
                "--why-not ABCDEFGHIJKLMNOP: a model number has at most 15 characters"},
        // The model number's own errors come before --why-not's length.
        Refused{"ModelBeforeWhyNot", {"model", "A", "B", "--why-not", "ABCDEFGHIJKLMNOP"},
                "B: model takes one model number"},
        // A value is shown on one line, a carriage return as \r.
        Refused{"CarriageReturnShown", {"ac", "--tech", "S\rL", "--out", "5"},
                "--tech S\\rL: accepted: S or Switcher, L or Linear"},
        Refused{"ExtraArgument", ac_with({"extra"}), "extra: unexpected argument for ac"},
        // The filters' values.
        Refused{"WattsNoDash", ac_with({"--watts", "50"}),
                "--watts 50: accepted: MIN-MAX in whole watts, either side may be left out: 50-100, 50-, -100"},
        Refused{"WattsNoBound", ac_with({"--watts", "-"}),
                "--watts -: needs a bound; accepted: MIN-MAX in whole watts, either side may be left out: 50-100, "
                "50-, -100"},
        Refused{"WattsNegative", ac_with({"--watts", "-5-10"}),
                "--watts -5-10: accepted: MIN-MAX in whole watts, either side may be left out: 50-100, 50-, -100"},
        Refused{"WattsReversed", ac_with({"--watts", "100-50"}), "--watts 100-50: the lower bound is above the upper one"},
        Refused{"ApprovalsOther", ac_with({"--approvals", "UX"}),
                "--approvals UX: accepted: some of the letters U, C, V and T (the marks that must be set), such as UC"},
        Refused{"ApprovalsBlank", ac_with({"--approvals", " "}), "--approvals  : needs at least one of U, C, V and T"},
        Refused{"MaxSizeTwo", ac_with({"--max-size", "5,3"}),
                "--max-size 5,3: accepted: the length, width and height in inches, each up to 999.99, such as 5,3,1.5"},
        Refused{"MaxSizeFour", ac_with({"--max-size", "5,3,1,1"}),
                "--max-size 5,3,1,1: accepted: the length, width and height in inches, each up to 999.99, such as "
                "5,3,1.5"},
        Refused{"MaxSizeTooBig", ac_with({"--max-size", "1000,1,1"}),
                "--max-size 1000,1,1: accepted: the length, width and height in inches, each up to 999.99, such as "
                "5,3,1.5"},
        Refused{"MaxSizeThreeDecimals", ac_with({"--max-size", "1,1,1.005"}),
                "--max-size 1,1,1.005: accepted: the length, width and height in inches, each up to 999.99, such as "
                "5,3,1.5"},
        Refused{"MinEfficiencyAbove100", {"dc", "--input", "24", "--out", "5", "--min-efficiency", "101"},
                "--min-efficiency 101: accepted: a whole percentage from 0 to 100, such as 80"},
        Refused{"HeadroomAbove1000", ac_with({"--out", "5@1A", "--headroom", "1001"}),
                "--headroom 1001: accepted: a whole percentage from 0 to 1000, such as 20"},
        Refused{"HeadroomDecimal", ac_with({"--out", "5@1A", "--headroom", "2.5"}),
                "--headroom 2.5: accepted: a whole percentage from 0 to 1000, such as 20"},
        Refused{"HeadroomWithoutMinimum", ac_with({"--headroom", "20"}),
                "--headroom: raises least currents, and no --out asks one (such as --out +5@10A)"},
        Refused{"SortUnknown", ac_with({"--sort", "price"}),
                "--sort price: accepted: watts, model, current, efficiency, size"},
        // A filter or sort key of the other kind.
        Refused{"ApprovalsWithDc", {"dc", "--input", "24", "--out", "5", "--approvals", "U"},
                "--approvals: goes with AC/DC models only; dc lists DC/DC models"},
        Refused{"MaxSizeWithDc", {"dc", "--input", "24", "--out", "5", "--max-size", "1,1,1"},
                "--max-size: goes with AC/DC models only; dc lists DC/DC models"},
        Refused{"MinEfficiencyWithAc", ac_with({"--min-efficiency", "80"}),
                "--min-efficiency: goes with DC/DC models only; ac lists AC/DC models"},
        Refused{"RegulatedWithAc", ac_with({"--regulated"}), "--regulated: goes with DC/DC models only; ac lists AC/DC models"},
        Refused{"SortSizeWithDc", {"dc", "--input", "24", "--out", "5", "--sort", "size"},
                "--sort size: goes with AC/DC models only; dc lists DC/DC models"},
        Refused{"SortEfficiencyWithAc", ac_with({"--sort", "efficiency"}),
                "--sort efficiency: goes with DC/DC models only; ac lists AC/DC models"},
        Refused{"ModelKindFilterWithoutType", {"model", "A", "--approvals", "U"},
                "--approvals: goes with AC/DC models only; with model it needs --type ac"},
        Refused{"ModelKindFilterOtherType", {"model", "A", "--type", "ac", "--regulated"},
                "--regulated: goes with DC/DC models only; --type ac names the other catalog"},
        // models.
        Refused{"ModelsWithoutPattern", {"models"}, "models: needs a pattern of model numbers, such as 'QSD-*'"},
        Refused{"ModelsTwoPatterns", {"models", "A*", "B*"}, "B*: models takes one pattern (quote it: 'QSD-*')"},
        Refused{"ModelsOpenBracket", {"models", "QSD-[0-9*"},
                "\"QSD-[0-9*\": a [ is not closed by ]; accepted: *, ?, [...] (such as 'QSD-[0-9]*')"},
        Refused{"ModelsTrailingBackslash", {"models", "QSD\\"},
                "\"QSD\\\\\": ends with \\, which takes the next character as it is"},
        Refused{"ModelsCsvWithoutType", {"models", "Q*", "--format", "csv"},
                "--format csv: models writes the columns of one catalog: it needs --type ac or --type dc"},
        Refused{"BlankModel", {"model", "   "}, "model: needs the model number"},
        Refused{"BlankCompared", {"compare", "A", " "}, "compare: a model number is empty"},
        Refused{"SixteenCharactersInThirtyTwoBytes", {"compare", "A", "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ"},
                "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄÄ: a model number has at most 15 characters"}),
    [](const auto& info) { return info.param.name; });

// The option list of the help in its three shapes: the help at column 23, after three
// blanks when the option and its value are too long for that, or on the lines below.
TEST(KxfindOptionsHelp, OptionLinesInTheirThreeShapes) {
  // The text itself is searched, so the line breaks and the blanks count. Rewording one of the
  // options quoted below means changing it here as well.
  const std::string help = usage_text();
  // The blanks before a help text that continues on, or starts on, a line of its own. "  --out V"
  // takes 9 places and is filled up with 14, "  --near-misses" takes 15 and gets 8, both reaching
  // 23.
  const std::string column(23, ' ');
  // "  --format table|csv|json" is 25 places long, past the column, so its short text follows
  // after three blanks; "  --list exact|alternate|both" is 29, and its text goes below. The line
  // feed at the start of each piece ties it to the start of a line. The piece without a column is
  // made a std::string by hand, because the list needs elements of one type.
  for (const std::string& lines :
       {"\n  --out V" + std::string(14, ' ') + "a requested output: +5, -12, \"+ 5\", 5 (= +5); ±12 or +-12 is\n" +
            column + "two outputs, +12 and -12; V@10A or V@500mA also asks that output\n" + column +
            "to carry at least that current\n",
        std::string("\n  --format table|csv|json   (default table)\n"),
        "\n  --list exact|alternate|both\n" + column + "exact: as many outputs as asked; alternate: more (default both)\n",
        "\n  --near-misses" + std::string(8, ' ') + "also the models that fail exactly one rule, with that rule\n"})
    EXPECT_NE(help.find(lines), std::string::npos) << lines << "\nnot in\n" << help;
}

// The help's list of each command's options (which the bash completion offers) against the
// parser: each option listed for a command is taken by it, each other one refused.
TEST(KxfindOptionsHelp, EachCommandsListIsWhatItTakes) {
  // The options the help lists, by command. A set, since only whether an option is listed matters,
  // not where or how often.
  std::map<std::string, std::set<std::string>> listed;
  std::istringstream help(usage_text());
  // The command is kept outside the loop because it has to last from one line to the next: a line
  // that only continues a list belongs to the command named before it.
  std::string line, command;
  // Skips everything up to and including the heading. Should the heading change, this reads to the
  // end, the next loop finds no line, and the count of commands below fails.
  while (std::getline(help, line) && !line.starts_with("The options of each command")) {
  }
  // The list ends at the first blank line or at the end of the help.
  while (std::getline(help, line) && !line.empty()) {
    std::istringstream words(line);
    // A line with fewer than three blanks in front starts a new command, and its first word is the
    // name. One with three or more continues the list, and all its words are options.
    if (line.substr(0, 3) != "   ") words >> command;
    for (std::string w; words >> w;) listed[command].insert(w);
  }
  // Stops here if the help was not read as five commands: comparing against a list that is empty
  // or wrongly split would only give a long row of misleading failures.
  ASSERT_EQ(listed.size(), 5u) << usage_text();
  // Each option with a value it takes, and each command with what it needs besides.
  const std::map<std::string, std::vector<std::string>> value = {
      {"-C", {"/tmp"}}, {"--tech", {"S"}}, {"--input", {"24"}}, {"--out", {"+5"}}, {"--type", {"ac"}},
      {"--list", {"exact"}}, {"--format", {"json"}}, {"--limit", {"3"}}, {"--why-not", {"X"}},
      {"--near-misses", {}}, {"--watts", {"1-"}}, {"--approvals", {"U"}}, {"--max-size", {"1,1,1"}},
      {"--min-efficiency", {"50"}}, {"--regulated", {}}, {"--headroom", {"10"}}, {"--sort", {"watts"}},
      {"--all-outputs", {}}};
  // What each command cannot do without, so that the option under test is the only reason for a
  // refusal. The outputs ask a least current because --headroom is refused when none does; compare
  // gets two model numbers and models a pattern.
  const std::map<std::string, std::vector<std::string>> needs = {
      {"ac", {"ac", "--tech", "S", "--out", "+5@1A"}}, {"dc", {"dc", "--input", "24", "--out", "+5@1A"}},
      {"model", {"model", "X"}}, {"compare", {"compare", "A", "B"}}, {"models", {"models", "A*"}}};
  // Each command is tried with each option that has an entry in value, so an option new to the
  // parser needs one there to be compared.
  for (const auto& [name, base] : needs) {
    for (const auto& [option, v] : value) {
      // An option the command already has in its base would be given a second time, which is
      // refused for most options and would say nothing about the list. So --tech and --out are
      // passed over for ac, and --input and --out for dc.
      if (std::find(base.begin(), base.end(), option) != base.end()) continue;
      // model takes a filter of one kind with the --type of that kind.
      bool taken = false;
      // Three tries, and one accepted is enough: model takes --approvals only with --type ac and
      // --regulated only with --type dc. For ac and dc, which refuse --type, only the first try,
      // without it, can succeed.
      for (const char* type : {"", "ac", "dc"}) {
        std::vector<std::string> args = base;
        // When --type is itself the option under test it is not added here, or it would be given
        // twice; the three tries are then the same.
        if (*type && option != "--type") args.insert(args.end(), {"--type", type});
        args.push_back(option);
        args.insert(args.end(), v.begin(), v.end());
        // Keeps an earlier success, so a later try that is refused does not undo it.
        taken = taken || parse(args).ok;
      }
      // Checks both ways: an option listed but refused fails, and so does one that is taken but
      // not listed. Failing does not end the loops, so one run names each pair that disagrees.
      EXPECT_EQ(taken, listed[name].contains(option)) << name << " " << option;
    }
  }
}

}  // namespace
}  // namespace kx::search
