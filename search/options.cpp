/*
 * Turns the words of the command line into one Options value or one error text, and builds the
 * help from the same option table. parse_options answers help and version first, then has
 * split_arguments sort the words into Arguments by way of kOptions, without judging most values.
 * read_settings, then read_request or read_models, then read_refinements turn those strings into
 * fields of Options. The order matters: the later readers use the command, the --type and --format
 * choices and the outputs that earlier ones stored. A step that fails writes the error and returns
 * false, and parse_options stops there. option_lines and command_option_lines walk the same
 * tables, so a new row reaches parsing, refusals and help together.
 */
#include "search/options.h"

#include <cctype>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/cp437.h"
#include "storage/catalog_folder.h"
#include "search/shown_text.h"
#include "search/patterns.h"

namespace kx::search {

namespace {

// Removes blanks only: a tab or line break stays and makes a later digit check fail. Text of
// nothing but blanks gives an empty string, because the second loop stops where the first one did.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Works byte by byte and keeps the length, which parse_current relies on when it finds the unit in
// the lowered copy and cuts the original. The cast to unsigned char is needed because std::tolower
// is undefined for negative values, which bytes of UTF-8 text can be where char is signed.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Characters (code points) of UTF-8 text.
size_t characters(std::string_view s) {
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted, so "±" (C2 B1) adds one, not
  // two. The result is a count of characters only for valid UTF-8, which all_utf8 has established
  // before the callers get here.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool is_utf8(std::string_view s) {
  // The loop has no step of its own: decode_utf8 gets i by reference and moves it past the
  // character it read. The decoded character itself is not needed.
  for (size_t i = 0; i < s.size();) {
    bool ok = true;
    (void)platform::decode_utf8(s, i, ok);
    if (!ok) return false;
  }
  return true;
}

bool all_digits(std::string_view s) {
  // Empty text is refused, and so is a sign. Callers that go on to std::stoi or std::stoll depend
  // on this, since those throw when there is no number to read.
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A non-negative decimal with at most frac fraction digits and int_digits before the
// point, scaled by 10^frac.
bool scaled_decimal(std::string_view s, int int_digits, int frac, int64_t& value) {
  // With frac 5, "1.5" splits into "1" and "5" and becomes 150000; with frac 1, "24" becomes 240.
  // Integers keep the typed decimal exact, where a double could round it. On failure value is left
  // as it was.
  const size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view part = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  // ".5" is read as "0.5". A lone "." keeps an empty whole part and fails on the next line, and
  // "5." fails on its empty fraction.
  if (whole.empty() && !part.empty()) whole = "0";
  if (!all_digits(whole)) return false;
  if (point != std::string_view::npos && !all_digits(part)) return false;
  // Surplus digits are refused rather than rounded, even when they are zeros: "24.00" fails where
  // one decimal is allowed.
  if (part.size() > static_cast<size_t>(frac)) return false;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  // Leading zeros are gone by now, so "0005" counts as one digit. This limit also bounds the
  // result: the largest calls here allow 5 + 5 or 8 + 2 digits, ten in all, which int64_t holds
  // easily.
  if (whole.size() > static_cast<size_t>(int_digits)) return false;
  value = 0;
  for (char c : whole) value = value * 10 + (c - '0');
  // Fraction digits that were not typed count as zeros, so the result has the same scale however
  // many were given.
  for (int k = 0; k < frac; ++k) value = value * 10 + (static_cast<size_t>(k) < part.size() ? part[k] - '0' : 0);
  return true;
}

// "10A", "1.5a", "500mA": 10 µA units. Ratings hold at most 99999.99 A.
bool parse_current(std::string_view s, int64_t& units, std::string& error) {
  const std::string l = lower(s);
  std::string_view number;
  int64_t scale = 0;
  int frac = 0;
  // "mA" has to be tried before "A", because "500mA" ends in "a" too and would leave "500m" as the
  // number. The size tests ask for at least one character before the unit.
  if (l.size() > 2 && l.compare(l.size() - 2, 2, "ma") == 0) {
    number = s.substr(0, s.size() - 2);
    frac = 2;
    scale = 1;  // hundredths of a milliampere are 10 µA
  } else if (l.size() > 1 && l.back() == 'a') {
    number = s.substr(0, s.size() - 1);
    frac = 5;
    scale = 1;
  } else {
    error = "a current needs its unit: A or mA, such as 10A or 500mA";
    return false;
  }
  int64_t v = 0;
  // "500mA" gives 50000 and "0.5A" gives 50000 as well, so both units end up on one scale. Eight
  // digits before the point are allowed in milliamperes because 99999 A is 99999000 mA. A blank
  // between number and unit, as in "10 A", is refused here.
  if (!scaled_decimal(number, frac == 5 ? 5 : 8, frac, v)) {
    error = frac == 5 ? "is not a current in amperes with up to 5 decimals, such as 10A or 1.5A"
                      : "is not a current in milliamperes with up to 2 decimals, such as 500mA";
    return false;
  }
  units = v * scale;
  // The digit limits alone would let 99999.995A through as 9999999500, so the top of the range,
  // 9999999000, is checked separately.
  if (units > int64_t{9'999'999'000}) {
    error = "is more than any output can carry (99999.99 A)";
    return false;
  }
  return true;
}

// The value named by text (any letter case) among choices.
template <class T>
bool choose(const std::string& text, std::initializer_list<std::pair<const char*, T>> choices, T& value) {
  // Only the typed text is lowered, so the names in choices must be written in lower case. Blanks
  // are not trimmed. When nothing matches, value keeps what it had.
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

}  // namespace

std::string catalog_dir(const Options& o) { return storage::catalog_folder_to_read(o.dir); }

bool parse_out(std::string_view text, std::vector<OutArg>& outs, std::string& error) {
  // The text is cut at the first "@"; a second one stays in the current part and is refused there.
  // Both parts are trimmed, so "+5 @ 10A" reads like "+5@10A".
  std::string s = trim(text);
  std::string current;
  if (const size_t at = s.find('@'); at != std::string::npos) {
    current = trim(std::string_view(s).substr(at + 1));
    s = trim(std::string_view(s).substr(0, at));
  }
  bool dual = false;
  char polarity = '+';
  // This is a view into s, so it is taken after s has been cut down to the voltage, and s must not
  // change while it is in use.
  std::string_view rest = s;
  // The two-output forms are tested before the single sign. Otherwise "+-12" would lose its "+"
  // and fail on the "-" that is left.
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
  // The second trim accepts blanks between sign and number, as in "+ 5".
  const std::string digits = trim(rest);
  // At most three digits keeps std::stoi in range and makes 999 the largest voltage. Leading zeros
  // count here: "005" is 5 volts, while "0005" is refused.
  if (!all_digits(digits) || digits.size() > 3) {
    error = "is not an output voltage; " + std::string(kOutAccepted);
    return false;
  }
  const int volts = std::stoi(digits);
  if (volts < 1) {
    error = "0 volts is not an output voltage; " + std::string(kOutAccepted);
    return false;
  }
  OutArg out;
  out.volts = volts;
  out.text = trim(text);
  // The size comparison tells "+5@" from "+5". Both have an empty current, but for "+5@" s holds
  // two characters and the trimmed text three, so an "@" was cut off.
  if (!current.empty() || s.size() != trim(text).size()) {
    int64_t units = 0;
    if (current.empty()) {
      error = "has an @ without a current; " + std::string(kOutAccepted);
      return false;
    }
    if (!parse_current(current, units, error)) {
      // The whole argument is shown before this already: a current that would show long
      // (escaped bytes take four places each) is named, not shown a second time.
      const std::string shown_current = search::shown_text(current);
      error = (shown_current.size() <= 40 ? "\"" + shown_current + "\"" : std::string("the current after @")) + " " + error;
      return false;
    }
    out.min_current = units;
  }
  // outs is touched only from here on, after the checks, so a refused argument adds nothing to it.
  // The two outputs of "±12@1A" share volts, least current and text and differ only in polarity,
  // the positive one first.
  if (dual) {
    out.polarity = '+';
    outs.push_back(out);
    out.polarity = '-';
    outs.push_back(out);
  } else {
    out.polarity = polarity;
    outs.push_back(out);
  }
  return true;
}

namespace {

// The options as given, before their values are read.
struct Given {
  // An option not given is nullopt, which differs from one given an empty value: without --list
  // the default stays, while "--list=" reaches choose and is refused.
  std::optional<std::string> dir, tech, input, type, list, format, limit, why_not;
  std::optional<std::string> watts, approvals, max_size, min_efficiency, headroom, sort;
  std::vector<std::string> outs;
  bool near_misses = false, regulated = false, all_outputs = false;
};

// Where an option goes in Given: a flag (takes no value), one value, or a value each time
// it is given.
using Slot = std::variant<bool Given::*, std::optional<std::string> Given::*, std::vector<std::string> Given::*>;

// The commands, in the order the messages name them.
struct CommandName {
  const char* name;
  Command command;
};
// kHelp and kVersion are left out on purpose of this table: parse_options answers them before
// commands are looked up, so the bare word "help" is an unknown command.
constexpr CommandName kCommands[] = {
    {"ac", Command::kAc},           {"dc", Command::kDc},         {"model", Command::kModel},
    {"compare", Command::kCompare}, {"models", Command::kModels}};

// A set of commands.
using Commands = unsigned;
// Each command gets the bit of its enumerator's position: kAc 1, kDc 2, kModel 4, kCompare 8,
// kModels 16. kSearches is therefore 7, and membership is a single & with the mask.
constexpr Commands with(Command c) { return 1u << static_cast<unsigned>(c); }
constexpr Commands kAcOnly = with(Command::kAc);
constexpr Commands kDcOnly = with(Command::kDc);
constexpr Commands kByNumber = with(Command::kModel) | with(Command::kCompare) | with(Command::kModels);
constexpr Commands kSearches = with(Command::kAc) | with(Command::kDc) | with(Command::kModel);
constexpr Commands kEveryCommand = kSearches | with(Command::kCompare) | with(Command::kModels);

// The catalog kind an option's models must be of: either, or AC/DC or DC/DC only (a filter
// of one kind's fields).
enum class ForKind { kEither, kAc, kDc };

// One row drives parsing, the refusals and the help. The views do not own their text, so they must
// refer to string literals or other storage that outlives the table.
struct OptionRow {
  std::string_view name;
  // The kind of member pointer decides the behaviour: bool makes a flag, optional an option given
  // once, vector one that may be repeated.
  Slot slot;
  std::string_view value;  // the value's name in the help ("" for a flag)
  Commands commands;       // the commands that take it
  // Its lines in the help's option list, "\n" between them; "" when the usage lines and
  // the command it goes with describe it.
  std::string_view help;
  // Set where an empty value would pass for something else: an empty -C would look like no -C in
  // Options::dir. Elsewhere the empty value goes on to the option's own reader.
  std::string_view if_empty = {};  // the refusal of an empty value ("": an empty value is one)
  ForKind kind = ForKind::kEither;
};

// Every option but --help and --version (which answer whatever else is given). Their
// order is the help's and the order in which options a command does not take are refused.
const OptionRow kOptions[] = {
    {"-C", &Given::dir, "DIR", kEveryCommand, "", "needs a directory"},
    {"--tech", &Given::tech, "S|L", kAcOnly, ""},
    {"--input", &Given::input, "VOLTS", kDcOnly, ""},
    {"--out", &Given::outs, "V", kAcOnly | kDcOnly,
     "a requested output: +5, -12, \"+ 5\", 5 (= +5); ±12 or +-12 is\n"
     "two outputs, +12 and -12; V@10A or V@500mA also asks that output\n"
     "to carry at least that current"},
    {"--type", &Given::type, "ac|dc", kByNumber,
     "which catalog to look in (default: AC, then DC, each when it\n"
     "is there)"},
    {"--list", &Given::list, "exact|alternate|both", kSearches,
     "exact: as many outputs as asked; alternate: more (default both)"},
    {"--format", &Given::format, "table|csv|json", kEveryCommand, "(default table)"},
    {"--limit", &Given::limit, "N", kSearches, "at most N rows in each list"},
    {"--why-not", &Given::why_not, "MODEL", kSearches,
     "which rule keeps MODEL out, or where it is listed; a MODEL\n"
     "not in the catalog is said so, with the numbers that look\n"
     "like it on stderr (the exit status stays the search's)"},
    {"--near-misses", &Given::near_misses, "", kSearches, "also the models that fail exactly one rule, with that rule"},
    {"--watts", &Given::watts, "MIN-MAX", kSearches,
     "only models of MIN to MAX watts, both included; a side may be\n"
     "left out: 50-100, 50-, -100"},
    {"--approvals", &Given::approvals, "LETTERS", kSearches,
     "AC/DC: only models with each named mark set (U, C, V, T)", {}, ForKind::kAc},
    {"--max-size", &Given::max_size, "L,W,H", kSearches,
     "AC/DC: only models of at most L x W x H inches (a blank\n"
     "dimension never fits)", {}, ForKind::kAc},
    {"--min-efficiency", &Given::min_efficiency, "N", kSearches,
     "DC/DC: only models of at least N % efficiency", {}, ForKind::kDc},
    {"--regulated", &Given::regulated, "", kSearches, "DC/DC: only regulated models", {}, ForKind::kDc},
    {"--headroom", &Given::headroom, "P", kAcOnly | kDcOnly,
     "raise each least current (V@10A) by P % (0 to 1000)"},
    {"--sort", &Given::sort, "watts|model|current|efficiency|size", kSearches,
     "each list by watts (the default), model number, the current\n"
     "of requested output 1 (highest first), efficiency (DC/DC,\n"
     "highest first) or size (AC/DC, L x W x H, smallest first)"},
    {"--all-outputs", &Given::all_outputs, "", kSearches, "also every output of each model"},
};

// Names match exactly, with their dashes and letter case; shortened names are not found. The
// pointer leads into kOptions itself, which lets split_arguments compute the row's index from it.
const OptionRow* find_option(std::string_view name) {
  for (const OptionRow& option : kOptions)
    if (option.name == name) return &option;
  return nullptr;
}

bool takes_value(const OptionRow& option) { return !std::holds_alternative<bool Given::*>(option.slot); }

// Whether the option was given.
bool given(const OptionRow& option, const Given& g) {
  // The visitor is compiled once for each kind of slot, and if constexpr drops the branches that
  // would not fit its type. An empty vector means not given, since store adds an entry each time,
  // even for an empty value.
  return std::visit(
      [&](auto slot) {
        const auto& value = g.*slot;
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, bool>)
          return value;
        else if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::vector<std::string>>)
          return !value.empty();
        else
          return value.has_value();
      },
      option.slot);
}

// Whether a command takes the option with its models' kind: ac AC/DC, dc DC/DC, model
// either (as --type names).
bool command_takes(Command c, const OptionRow& option) {
  // The help's list uses this stricter test; split_arguments checks the command mask alone. So "ac
  // --regulated" passes the split and is refused in read_refinements, whose message can explain
  // the catalog kind.
  if (!(option.commands & with(c))) return false;
  if (c == Command::kAc) return option.kind != ForKind::kDc;
  if (c == Command::kDc) return option.kind != ForKind::kAc;
  return true;
}

// Puts value where the option goes; false when it goes there once and was given before.
bool store(const OptionRow& option, Given& given, const std::string& value) {
  // std::exchange sets the flag and hands back its former value, so the first use gives true and a
  // repeat false. In given.**flag the first star belongs to the .* operator and the second reads
  // the member pointer that get_if points to.
  if (const auto* flag = std::get_if<bool Given::*>(&option.slot)) return !std::exchange(given.**flag, true);
  if (const auto* each = std::get_if<std::vector<std::string> Given::*>(&option.slot)) {
    (given.**each).push_back(value);
    return true;
  }
  std::optional<std::string>& once = given.*std::get<std::optional<std::string> Given::*>(option.slot);
  if (once) return false;
  once = value;
  return true;
}

const char* name_of(Command c) {
  for (const CommandName& n : kCommands)
    if (n.command == c) return n.name;
  return "";
}

// "ac", "ac and dc", "ac, dc and model".
std::string commands_text(Commands commands) {
  std::vector<std::string> names;
  for (const CommandName& n : kCommands)
    if (commands & with(n.command)) names.push_back(n.name);
  std::string text;
  for (size_t k = 0; k < names.size(); ++k)
    text += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
  return text;
}

std::string unknown_command_text() {
  std::string text = "accepted: ";
  // The loop variable is a reference, so comparing its address with the start of the array singles
  // out the first entry, which gets no comma.
  for (const CommandName& n : kCommands) text += std::string(&n == kCommands ? "" : ", ") + n.name;
  return text + " (see kxfind --help)";
}

// Sets error to "ARGUMENT: why" and says false.
bool refuse(std::string& error, const std::string& argument, const std::string& why) {
  error = argument + ": " + why;
  return false;
}

std::string shown(std::string_view a) { return search::shown_text(a); }

// Arguments are UTF-8 text (a model number is looked up in code page 437 from it, and
// every message and output is UTF-8): anything else is refused before it goes further.
bool all_utf8(std::span<const std::string> args, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i)
    if (!is_utf8(args[i]))
      return refuse(error, "argument " + std::to_string(i + 1) + " \"" + shown(args[i]) + "\"",
                    "is not UTF-8 text; kxfind reads its arguments as UTF-8 (is the terminal set to UTF-8?)");
  return true;
}

// The command line taken apart: the command, the options (each where the table puts it)
// and the other arguments. Refuses an unknown word, a value missing, an option given
// twice, and an option the command does not take.
struct Arguments {
  Command command = Command::kHelp;
  Given given;
  std::vector<std::string> positional;
};

// Options may stand before or after the command, so one pass collects everything and whether the
// command takes each option is settled after the loop. Other words after the command become
// positional in their order.
bool split_arguments(std::span<const std::string> args, Arguments& out, std::string& error) {
  std::optional<Command> command;
  // Runs parallel to kOptions: entry k belongs to row k.
  bool seen[std::size(kOptions)] = {};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string name = a, value;
    bool inline_value = false;
    // The "=" form exists for long options alone; -C takes its value from the next word. The first
    // "=" splits, so "--why-not=A=B" has the value "A=B".
    if (a.starts_with("--")) {
      if (const size_t eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inline_value = true;
      }
    }
    if (const OptionRow* option = find_option(name)) {
      if (takes_value(*option)) {
        if (!inline_value) {
          if (i + 1 >= args.size()) return refuse(error, shown(name), "needs a value");
          // The next word is taken whatever it looks like, which is what makes "--out -12" and
          // "--watts -100" work. Advancing i keeps that word from being read again as an option or
          // a model number.
          value = args[++i];
        }
        if (value.empty() && !option->if_empty.empty()) return refuse(error, name, std::string(option->if_empty));
      } else if (inline_value) {
        return refuse(error, shown(a), "takes no value");
      }
      if (!store(*option, out.given, value)) return refuse(error, name, "given twice");
      seen[option - kOptions] = true;
      continue;
    }
    // Before the command every word with a dash is an option; after it, a single dash
    // may begin a model number.
    if (a.size() > 1 && a[0] == '-' && !command) return refuse(error, shown(a), "unknown option; see kxfind --help");
    // A misspelt long option is refused even after the command instead of passing as a model
    // number. A lone "-" is too short for either test and counts as an ordinary word.
    if (a.size() > 1 && a.starts_with("--")) return refuse(error, shown(a), "unknown option; see kxfind --help");
    if (!command) {
      const std::string c = lower(a);
      for (const CommandName& n : kCommands)
        if (c == n.name) command = n.command;
      if (!command) return refuse(error, shown(a), "unknown command; " + unknown_command_text());
      continue;
    }
    out.positional.push_back(a);
  }
  // Reached with no arguments at all, or with options alone.
  if (!command) {
    error = "no command; " + unknown_command_text();
    return false;
  }
  out.command = *command;
  // This has to wait for the whole line, because in "--limit 5 compare A B" the option comes
  // before the command that refuses it.
  for (const OptionRow& option : kOptions)
    if (seen[&option - kOptions] && !(option.commands & with(*command)))
      return refuse(error, std::string(option.name),
                    std::string("not accepted by ") + name_of(*command) + "; it goes with " + commands_text(option.commands));
  return true;
}

// --list, --format, --limit, --type and --why-not, which every command that takes them
// reads alike.
bool read_settings(const Given& g, Options& o, std::string& error) {
  // choose writes straight into Options, so a setting that was not given keeps the default from
  // its declaration.
  if (g.list && !choose(*g.list, {{"exact", ListChoice::kExact}, {"alternate", ListChoice::kAlternate},
                                  {"both", ListChoice::kBoth}}, o.list))
    return refuse(error, "--list " + shown(*g.list), "accepted: exact, alternate, both");
  if (g.format && !choose(*g.format, {{"table", Format::kTable}, {"csv", Format::kCsv}, {"json", Format::kJson}},
                          o.format))
    return refuse(error, "--format " + shown(*g.format), "accepted: table, csv, json");
  if (g.limit) {
    // The order of the tests matters: digits first, then the length, and only then std::stoll,
    // which would throw on other text or on a number out of range. Twelve digits fit, and the last
    // test turns away 0.
    if (!all_digits(*g.limit) || g.limit->size() > 12 || std::stoll(*g.limit) < 1)
      return refuse(error, "--limit " + shown(*g.limit), "accepted: a whole number of rows from 1");
    o.limit = std::stoll(*g.limit);
  }
  // Without --type this stays kAny, which read_models and read_refinements treat as no catalog
  // chosen.
  if (g.type && !choose(*g.type, {{"ac", CatalogType::kAc}, {"dc", CatalogType::kDc}}, o.type))
    return refuse(error, "--type " + shown(*g.type), "accepted: ac, dc");
  // Kept as typed, blanks included. A blank value is refused here, while its length is checked at
  // the very end of parse_options.
  o.why_not = g.why_not;
  if (o.why_not && trim(*o.why_not).empty()) return refuse(error, "--why-not", "needs a model number");
  return true;
}

// ac and dc: the technology or the input voltage, and the outputs.
bool read_request(const Arguments& a, Options& o, std::string& error) {
  const char* command_name = name_of(o.command);
  if (!a.positional.empty())
    return refuse(error, shown(a.positional[0]), std::string("unexpected argument for ") + command_name);
  if (o.command == Command::kAc) {
    if (!a.given.tech) return refuse(error, "ac", "needs --tech S (Switcher) or --tech L (Linear)");
    const std::string v = lower(trim(*a.given.tech));
    // The letter or the whole word is accepted in either case, but stored as one capital letter.
    if (v == "s" || v == "switcher") o.tech = 'S';
    else if (v == "l" || v == "linear") o.tech = 'L';
    else return refuse(error, "--tech " + shown(*a.given.tech), "accepted: S or Switcher, L or Linear");
  } else {
    if (!a.given.input) return refuse(error, "dc", "needs --input VOLTS, the requested input voltage such as 24");
    int64_t tenths = 0;
    // Three digits and one decimal: "24" gives 240 and "12.5" gives 125. The largest result is
    // 9999, so the cast to int loses nothing, and 0 is accepted.
    if (!scaled_decimal(trim(*a.given.input), 3, 1, tenths))
      return refuse(error, "--input " + shown(*a.given.input),
                    "accepted: an input voltage from 0 to 999.9 with up to 1 decimal, such as 24");
    o.input_tenths = static_cast<int>(tenths);
    o.input_text = trim(*a.given.input);
  }
  for (const std::string& t : a.given.outs) {
    // parse_out reports into its own string because refuse puts the argument in front of it.
    std::string why;
    if (!parse_out(t, o.outs, why)) return refuse(error, "--out " + shown(t), why);
  }
  if (o.outs.empty()) return refuse(error, command_name, std::string("needs at least one --out; ") + kOutAccepted);
  const size_t most = o.command == Command::kAc ? 5 : 3;
  // Outputs are counted, not options: "--out ±12 --out ±5" makes four, one more than dc takes. The
  // message names the last --out given.
  if (o.outs.size() > most)
    return refuse(error, "--out " + shown(a.given.outs.back()),
                  std::string(command_name) + " takes at most " + std::to_string(most) + " outputs, " +
                      std::to_string(o.outs.size()) + " given");
  return true;
}

// The filters, --headroom and --sort; then those that fit one catalog kind only against the
// query's kind.
bool read_refinements(const Given& g, Options& o, std::string& error) {
  // Runs after read_request because --headroom changes the outputs stored there, and after
  // read_settings because --type decides which catalog a model query reads.
  std::string why;
  Filters& f = o.filters;
  if (g.watts && !parse_watts(*g.watts, f, why)) return refuse(error, "--watts " + shown(*g.watts), why);
  if (g.approvals && !parse_approvals(*g.approvals, f, why))
    return refuse(error, "--approvals " + shown(*g.approvals), why);
  if (g.max_size && !parse_max_size(*g.max_size, f, why)) return refuse(error, "--max-size " + shown(*g.max_size), why);
  if (g.min_efficiency && !parse_min_efficiency(*g.min_efficiency, f, why))
    return refuse(error, "--min-efficiency " + shown(*g.min_efficiency), why);
  f.regulated = g.regulated;
  o.all_outputs = g.all_outputs;
  if (g.sort && !choose(*g.sort, {{"watts", SortKey::kWatts}, {"model", SortKey::kModel},
                                  {"current", SortKey::kCurrent}, {"efficiency", SortKey::kEfficiency},
                                  {"size", SortKey::kSize}}, o.sort))
    return refuse(error, "--sort " + shown(*g.sort), "accepted: watts, model, current, efficiency, size");
  if (g.headroom) {
    int percent = 0;
    if (!parse_headroom(*g.headroom, percent, why)) return refuse(error, "--headroom " + shown(*g.headroom), why);
    bool any = false;
    for (OutArg& out : o.outs)
      if (out.min_current) {
        // The raised current replaces the requested one, so whoever reads outs gets the final
        // figure and must not add o.headroom again. Outputs without a least current are left
        // alone.
        out.min_current = with_headroom(*out.min_current, percent);
        any = true;
      }
    if (!any) return refuse(error, "--headroom", "raises least currents, and no --out asks one (such as --out +5@10A)");
    o.headroom = percent;
  }
  // The kind of catalog the query reads: ac and dc their own, model the one --type names.
  const bool ac = o.command == Command::kAc || (o.command == Command::kModel && o.type == CatalogType::kAc);
  // For model without --type both ac and dc are false, so a filter of either kind is refused with
  // the advice to give --type. They are false for compare and models too, but split_arguments has
  // already refused the kind-bound options and --sort there.
  const bool dc = o.command == Command::kDc || (o.command == Command::kModel && o.type == CatalogType::kDc);
  auto fits = [&](const std::string& what, bool for_ac) {
    if (for_ac ? ac : dc) return true;
    const char* kind = for_ac ? "AC/DC" : "DC/DC";
    // "model X --type dc --approvals U" ends in "--type dc names the other catalog", while "ac
    // --regulated" ends in "ac lists AC/DC models".
    const std::string reason =
        o.command == Command::kModel
            ? (o.type == CatalogType::kAny ? std::string("with model it needs --type ") + (for_ac ? "ac" : "dc")
                                           : std::string("--type ") + (for_ac ? "dc" : "ac") + " names the other catalog")
            : std::string(name_of(o.command)) + " lists " + (for_ac ? "DC/DC" : "AC/DC") + " models";
    return refuse(error, what, std::string("goes with ") + kind + " models only; " + reason);
  };
  // Several misplaced filters are reported one at a time, the first in table order rather than in
  // the order typed.
  for (const OptionRow& option : kOptions)
    if (option.kind != ForKind::kEither && given(option, g) && !fits(std::string(option.name), option.kind == ForKind::kAc))
      return false;
  // --sort itself goes with both kinds and only these two keys do not, so the chosen key is
  // checked rather than the table row.
  if (o.sort == SortKey::kSize && !fits("--sort size", true)) return false;
  if (o.sort == SortKey::kEfficiency && !fits("--sort efficiency", false)) return false;
  return true;
}

bool fits_model_number(const std::string& m, std::string& error) {
  // Blanks around the number do not count, and a character of several bytes counts once.
  if (characters(trim(m)) > 15) return refuse(error, shown(m), "a model number has at most 15 characters");
  return true;
}

// model and compare: the model numbers; models: the pattern.
bool read_models(const Arguments& a, Options& o, std::string& error) {
  const std::vector<std::string>& p = a.positional;
  if (o.command == Command::kModels) {
    if (p.empty()) return refuse(error, "models", "needs a pattern of model numbers, such as 'QSD-*'");
    if (p.size() > 1) return refuse(error, shown(p[1]), "models takes one pattern (quote it: 'QSD-*')");
    std::string why;
    if (!check_pattern(p[0], why)) return refuse(error, "\"" + shown(p[0]) + "\"", why);
    // Relies on read_settings having stored the format and type. Table and JSON output have no
    // such demand and may cover both catalogs.
    if (o.format == Format::kCsv && o.type == CatalogType::kAny)
      return refuse(error, "--format csv",
                    "models writes the columns of one catalog: it needs --type ac or --type dc");
    o.pattern = p[0];
    return true;
  }
  if (o.command == Command::kModel) {
    if (p.empty()) return refuse(error, "model", "needs the model number");
    if (p.size() > 1) return refuse(error, shown(p[1]), "model takes one model number");
    // Copied untrimmed; the trimmed copy below serves only to refuse a number made of blanks.
    o.model = p[0];
    // A number longer than a model number is taken: it is answered as not in the catalog.
    if (trim(o.model).empty()) return refuse(error, "model", "needs the model number");
    return true;
  }
  // The same number given twice counts as two here and is not refused.
  if (p.size() < 2) return refuse(error, "compare", "needs at least two model numbers");
  for (const std::string& m : p) {
    if (trim(m).empty()) return refuse(error, "compare", "a model number is empty");
    if (!fits_model_number(m, error)) return false;
  }
  o.models = p;
  return true;
}

}  // namespace

// ok turns true in two places, the early answer and the very end. On other returns error is set
// and options may be half filled, so a caller has to look at ok first.
ParseResult parse_options(std::span<const std::string> args) {
  ParseResult r;
  Options& o = r.options;
  // --help and --version win over everything else, wherever they stand.
  for (const std::string& a : args) {
    // This looks at the bare words before options are paired with values, so "--why-not --help"
    // gives the help too. With both present, the first one decides. "--help=x" does not match and
    // ends as an unknown option.
    if (a == "--help" || a == "-h" || a == "--version") {
      o.command = a == "--version" ? Command::kVersion : Command::kHelp;
      r.ok = true;
      return r;
    }
  }
  Arguments a;
  // The UTF-8 check comes first, since splitting and the later character counts assume valid text.
  if (!all_utf8(args, r.error) || !split_arguments(args, a, r.error)) return r;
  o.command = a.command;
  o.dir = a.given.dir.value_or("");
  o.near_misses = a.given.near_misses;
  if (!read_settings(a.given, o, r.error)) return r;
  const bool search = o.command == Command::kAc || o.command == Command::kDc;
  if (!(search ? read_request(a, o, r.error) : read_models(a, o, r.error))) return r;
  if (!read_refinements(a.given, o, r.error)) return r;
  // Checked last, so a fault in another argument is reported before an overlong number. The false
  // from refuse is not needed, as r.ok is still false.
  if (o.why_not && characters(trim(*o.why_not)) > 15) {
    refuse(r.error, "--why-not " + shown(*o.why_not), "a model number has at most 15 characters");
    return r;
  }
  r.ok = true;
  return r;
}

namespace {

// The help's option list: each option with its value's name, then its help from column 23;
// one too long for that is followed by its help after three blanks when that fits in 80
// columns, else by its help on the lines below.
std::string option_lines() {
  constexpr size_t kHelpColumn = 23, kWidth = 80;
  std::string text;
  for (const OptionRow& option : kOptions) {
    // -C, --tech and --input have no help text of their own and are skipped here, though
    // command_option_lines still names them.
    if (option.help.empty()) continue;
    std::string label = "  " + std::string(option.name);
    if (!option.value.empty()) label.append(" ").append(option.value);
    std::string_view help = option.help;
    const std::string_view first = help.substr(0, help.find('\n'));
    // Two blanks at least must separate label and help, so a label of up to 21 characters is
    // padded to the column. "  --format table|csv|json" has 25; with three blanks and "(default
    // table)" it comes to 43 and stays on one line. The --sort label with its first help line
    // would pass 80, so its help starts below.
    if (label.size() + 2 <= kHelpColumn) text += label + std::string(kHelpColumn - label.size(), ' ');
    else if (label.size() + 3 + first.size() <= kWidth) text += label + "   ";
    else text += label + "\n" + std::string(kHelpColumn, ' ');
    for (size_t at = 0;;) {
      // On the last line end is npos, and end - at is then a huge count that substr cuts down to
      // the rest of the text. The break must come before at is moved on.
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

// Each command with the options it takes, wrapped at 80 columns under the first.
std::string command_option_lines() {
  constexpr size_t kColumn = 11, kWidth = 80;
  std::string text;
  for (const CommandName& n : kCommands) {
    std::string line = "  ";
    line += n.name;
    // Pads the command's name to the column where its options begin: "  compare" has 9 characters
    // and gets two blanks.
    line.resize(kColumn, ' ');
    size_t on_line = 0;
    for (const OptionRow& option : kOptions) {
      if (!command_takes(n.command, option)) continue;
      // The on_line test lets the first option onto a line whatever its length, so no line is left
      // with the indent alone. The 1 stands for the blank that would go before the name.
      if (on_line > 0 && line.size() + 1 + option.name.size() > kWidth) {
        text += line + "\n";
        line = std::string(kColumn, ' ');
        on_line = 0;
      }
      if (on_line++) line += ' ';
      line += option.name;
    }
    // Writes the line still being filled, which the wrapping above does not do.
    text += line + "\n";
  }
  return text;
}

}  // namespace

// KX_VERSION is joined to its neighbours as adjacent literals, so it must be defined as a quoted
// string.
std::string version_text() { return "kxfind " KX_VERSION "\n"; }

std::string usage_text() {
  // Inside the raw literal blanks and line breaks are printed as they stand, and a ")" followed by
  // a double quote ends it. It is broken off in that way to insert the pattern limit and the two
  // generated lists, which therefore follow the code, whereas the usage lines and examples have to
  // be kept in step by hand.
  return R"(kxfind: the selector's searches from the command line.

Usage:
  kxfind [-C DIR] ac --tech S|L --out V [--out V ...] [options]
  kxfind [-C DIR] dc --input VOLTS --out V [--out V ...] [options]
  kxfind [-C DIR] model NUMBER [--type ac|dc] [options]
  kxfind [-C DIR] compare MODEL MODEL ... [--type ac|dc] [--format F]
  kxfind [-C DIR] models PATTERN [--type ac|dc] [--format F]
  kxfind --help | --version

The catalog is AC.DAT / DC.DAT (with their .MEM and .K01 files) in DIR; without -C, in
KX_CATALOG, else the current directory when it holds one, else the installed catalog.
It is only read.

  ac                   AC/DC models: --tech S (Switcher) or L (Linear), 1 to 5 outputs
  dc                   DC/DC models: --input VOLTS (such as 24), 1 to 3 outputs
  model NUMBER         the models that match that model's own outputs, itself first
                       (upper-cased, or as typed when that is not there); a number
                       not in the catalog (one longer than 15 characters never is)
                       lists up to 5 numbers that look like it and the 13 numbers
                       near it, both by its first 15 characters (exit 1)
  compare MODEL ...    the models side by side, differing fields marked with *
  models PATTERN       the model numbers matching a shell pattern (*, ?, [...],
                       letter case aside; at most )" + std::to_string(kMostPatternCharacters) + R"( characters), AC/DC first;
                       CSV needs --type

)" + option_lines() + R"(
The options of each command (--help and --version answer with any):
)" + command_option_lines() + R"(
Exit status: 0 models listed, 1 none (or the number is not in the catalog, or no number
matches the pattern), 2 usage error (a filter of the other catalog kind too), 3 a catalog
file cannot be opened or is damaged, or the output cannot be written.

Examples:
  kxfind ac --tech S --out +5 --out +12
  kxfind -C /data dc --input 24 --out ±12 --format csv
  kxfind ac --tech S --out +5@10A --out +12 --list exact --limit 20
  kxfind ac --tech L --out +5 --out +12 --why-not QLD-512-0R5
  kxfind ac --tech S --out +5 --out +12 --out -12 --near-misses
  kxfind model QSD-40-512 --format json
  kxfind compare QSD-40-512 QSD-40-512C
  kxfind ac --tech S --out +5 --out +12 --watts 40-100 --approvals UCV --sort size
  kxfind ac --tech S --out +5 --max-size 4,2.5,1.2 --list exact
  kxfind dc --input 24 --out ±12 --min-efficiency 80 --regulated
  kxfind ac --tech S --out +5@10A --headroom 20 --sort current --all-outputs
  kxfind models 'QSD-4?-5[0-9]*'
)";
}

}  // namespace kx::search
