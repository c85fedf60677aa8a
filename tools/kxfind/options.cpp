/*
 * Parses and checks the whole command line by hand, then fills Options with typed values.
 * parse_options first looks for help or version, then checks the encoding, then sorts the words
 * into options, one command and its arguments. Values are kept as text during that walk and read
 * afterwards, when the command is known and options it does not take have been refused. Output
 * requests go through parse_out, which relies on the small decimal and current readers. Text the
 * user typed is escaped and shortened by shown_argument before it enters a message.
 */
#include "tools/kxfind/options.h"

#include <cctype>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <utility>

#include "platform/cp437.h"
#include "storage/catalog_folder.h"

namespace kx::kxfind {

namespace {

// Cuts blanks only, not tabs or line ends. Text of blanks alone gives an empty string, which the
// callers use to detect a missing value.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

// Works byte by byte, so the length stays the same; parse_current depends on that when it cuts the
// original text by lengths found in the lowered one. The cast matters because tolower must not be
// given a negative char.
std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Characters (code points) of UTF-8 text.
size_t characters(std::string_view s) {
  size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "ü" (C3 BC) counts as 1.
  // The count is right only for valid UTF-8, which parse_options checks before it calls this.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

bool is_utf8(std::string_view s) {
  // decode_utf8 moves i past what it read, so the loop has no step of its own. Empty text passes.
  for (size_t i = 0; i < s.size();) {
    bool ok = true;
    (void)platform::decode_utf8(s, i, ok);
    if (!ok) return false;
  }
  return true;
}

// Refuses empty text, signs and blanks. Callers test this and the length before std::stoi or
// std::stoll, which would otherwise throw on text that is no number or is too large.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A non-negative decimal with at most frac fraction digits and int_digits before the
// point, scaled by 10^frac.
bool scaled_decimal(std::string_view s, int int_digits, int frac, int64_t& value) {
  // With frac 2, "1.5" becomes 150: whole "1", part "5", and a 0 for the missing second digit.
  // value is written only after every check has passed.
  const size_t point = s.find('.');
  std::string_view whole = s.substr(0, point);
  std::string_view part = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
  // ".5" reads as 0.5. A lone "." keeps an empty whole and is refused below, as is "1." for its
  // empty fraction.
  if (whole.empty() && !part.empty()) whole = "0";
  if (!all_digits(whole)) return false;
  if (point != std::string_view::npos && !all_digits(part)) return false;
  // Extra decimals are refused rather than rounded, even when they are zeros.
  if (part.size() > static_cast<size_t>(frac)) return false;
  while (whole.size() > 1 && whole[0] == '0') whole.remove_prefix(1);
  // Counted after leading zeros are dropped, so "0024" fits in 3 digits. Together int_digits and
  // frac must stay within what int64_t holds; the callers here use at most 10 digits.
  if (whole.size() > static_cast<size_t>(int_digits)) return false;
  value = 0;
  for (char c : whole) value = value * 10 + (c - '0');
  // Runs over frac places, not over the digits typed, so the scale is the same for every input.
  for (int k = 0; k < frac; ++k) value = value * 10 + (static_cast<size_t>(k) < part.size() ? part[k] - '0' : 0);
  return true;
}

// "10A", "1.5a", "500mA": 10 µA units. Ratings hold at most 99999.99 A.
bool parse_current(std::string_view s, int64_t& units, std::string& error) {
  const std::string l = lower(s);
  std::string_view number;
  int64_t scale = 0;
  int frac = 0;
  // Must be tested before the plain "a", because "500mA" ends in that letter too.
  if (l.size() > 2 && l.compare(l.size() - 2, 2, "ma") == 0) {
    number = s.substr(0, s.size() - 2);
    frac = 2;
    scale = 1;  // hundredths of a milliampere are 10 µA
  } else if (l.size() > 1 && l.back() == 'a') {
    number = s.substr(0, s.size() - 1);
    // One ampere is 100000 units of 10 µA, so five decimals reach exactly one unit: "1.5A" gives
    // 150000, and "500mA" gives 50000 by the branch above.
    frac = 5;
    scale = 1;
  } else {
    error = "a current needs its unit: A or mA, such as 10A or 500mA";
    return false;
  }
  int64_t v = 0;
  // The digit limits keep the number within int64_t; the real ceiling is tested below. Eight
  // digits are allowed for mA because 99999990 mA is still a permitted rating.
  if (!scaled_decimal(number, frac == 5 ? 5 : 8, frac, v)) {
    error = frac == 5 ? "is not a current in amperes with up to 5 decimals, such as 10A or 1.5A"
                      : "is not a current in milliamperes with up to 2 decimals, such as 500mA";
    return false;
  }
  units = v * scale;
  // 99999.99 A in units of 10 µA. "99999.995A" passes the digit check but gives 9999999500 and is
  // refused here.
  if (units > int64_t{9'999'999'000}) {
    error = "is more than any output can carry (99999.99 A)";
    return false;
  }
  return true;
}

// The value named by text (any letter case) among choices.
template <class T>
bool choose(const std::string& text, std::initializer_list<std::pair<const char*, T>> choices, T& value) {
  // The choices must be spelled in lower case, as only the typed text is lowered. value is left
  // alone when nothing matches.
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

// Applies to code points of the typed text, not to bytes or to the longer escapes printed for
// them.
constexpr size_t kShownCharacters = 40;

}  // namespace

// Escapes control characters and malformed bytes so that they cannot act on the terminal or break
// a message over several lines. It has to accept text that is not UTF-8, since parse_options uses
// it to report exactly that.
std::string shown_argument(std::string_view value) {
  std::string out;
  size_t count = 0, shown = 0;
  for (size_t i = 0; i < value.size();) {
    const size_t start = i;
    bool ok = true;
    const char32_t cp = platform::decode_utf8(value, i, ok);
    ++count;
    // Decoding goes on past the limit without output, because the closing note gives the full
    // count.
    if (shown == kShownCharacters) continue;
    ++shown;
    char esc[8];
    if (!ok) {
      // A malformed sequence is printed byte by byte: a stray FF becomes \xFF.
      for (size_t k = start; k < i; ++k) {
        std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned char>(value[k]));
        out += esc;
      }
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\\') {
      // Doubled, so that a typed backslash followed by n differs from an escaped line break.
      out += "\\\\";
    } else if (cp < 0x20 || cp == 0x7F) {
      std::snprintf(esc, sizeof esc, "\\x%02X", static_cast<unsigned>(cp));
      out += esc;
    } else if (cp >= 0x80 && cp < 0xA0) {
      std::snprintf(esc, sizeof esc, "\\u%04X", static_cast<unsigned>(cp));
      out += esc;
    } else {
      out.append(value.substr(start, i - start));
    }
  }
  // Text of 50 characters shows its first 40, then "... (50 characters)".
  if (count > shown) out += "... (" + std::to_string(count) + " characters)";
  return out;
}

// o.dir is empty exactly when -C was not given, as parse_options refuses an empty directory.
std::string catalog_dir(const Options& o) { return storage::catalog_folder_to_read(o.dir); }

// Reads one --out value and appends one output, or two for ±. Nothing is appended on failure.
// "+5@10A" gives volts 5, polarity '+' and min_current 1000000, in units of 10 µA.
bool parse_out(std::string_view text, std::vector<OutArg>& outs, std::string& error) {
  std::string s = trim(text);
  std::string current;
  // Split at the first @; both halves are trimmed, so "+5 @ 10A" works. s then holds the voltage
  // alone.
  if (const size_t at = s.find('@'); at != std::string::npos) {
    current = trim(std::string_view(s).substr(at + 1));
    s = trim(std::string_view(s).substr(0, at));
  }
  bool dual = false;
  char polarity = '+';
  std::string_view rest = s;
  // The two-sign forms must be tried before the single sign, or "+-12" would lose its '+' and fail
  // on "-12". With no sign the polarity stays '+'.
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
  // Trimmed again to allow a blank after the sign, as in "+ 5". The limit of 3 counts leading
  // zeros: "005" is 5 volts, "0005" is refused.
  const std::string digits = trim(rest);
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
  // s is shorter than the trimmed text only if an @ was cut off. That tells "+5@", which is
  // refused for its missing current, from a plain "+5", which asks for none.
  if (!current.empty() || s.size() != trim(text).size()) {
    int64_t units = 0;
    if (current.empty()) {
      error = "has an @ without a current; " + std::string(kOutAccepted);
      return false;
    }
    if (!parse_current(current, units, error)) {
      // parse_current's message does not name the text it refused, so it is put in front here.
      error = "\"" + shown_argument(current) + "\" " + error;
      return false;
    }
    out.min_current = units;
  }
  // Both outputs share the volts, the text and the least current, positive first: "±12@1A" asks 1
  // A of +12 and 1 A of -12.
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

// Works in stages, and the first fault ends it: help and version, encoding, the walk over the
// words, options against the command, option values, then what the command itself requires. On
// failure the options may be partly filled, so a caller must look at ok first.
ParseResult parse_options(std::span<const std::string> args) {
  ParseResult r;
  Options& o = r.options;
  // arg is shown as it stands: the caller passes what was typed through shown_argument().
  auto fail = [&](const std::string& arg, const std::string& why) {
    r.ok = false;
    r.error = arg + ": " + why;
    return r;
  };
  auto shown = [](std::string_view a) { return shown_argument(a); };

  // First pass: --help and --version win over everything else, wherever they stand.
  for (const std::string& a : args) {
    // Option values are looked at as well, so "--why-not --help" shows the help. Since this comes
    // before the encoding check, malformed arguments elsewhere do not prevent it.
    if (a == "--help" || a == "-h") {
      o.command = Command::kHelp;
      r.ok = true;
      return r;
    }
    if (a == "--version") {
      o.command = Command::kVersion;
      r.ok = true;
      return r;
    }
  }

  // Arguments are UTF-8 text (a model number is looked up in code page 437 from it, and
  // every message and output is UTF-8): anything else is refused before it goes further.
  for (size_t i = 0; i < args.size(); ++i)
    if (!is_utf8(args[i]))
      return fail("argument " + std::to_string(i + 1) + " \"" + shown(args[i]) + "\"",
                  "is not UTF-8 text; kxfind reads its arguments as UTF-8 (is the terminal set to UTF-8?)");

  std::optional<Command> command;
  std::vector<std::string> positional;
  // Tells which options were used, whatever their values; the check against the command looks only
  // at the keys.
  std::map<std::string, std::string> given;  // option -> the argument that gave it
  std::vector<std::string> out_texts;
  std::optional<std::string> tech, input, type, list, format, limit;

  // For options allowed once. The slot itself records that the option was met, so an empty value
  // counts as given.
  auto take = [&](std::optional<std::string>& slot, const std::string& name, const std::string& value,
                  std::string& error) {
    if (slot) {
      error = "given twice";
      return false;
    }
    slot = value;
    given[name] = name;
    return true;
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string name = a, value;
    bool inline_value = false;
    if (a.starts_with("--")) {
      // Only words with two dashes are split, at their first '='. "--tech=" is an empty value and
      // does not take the next word.
      if (const size_t eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inline_value = true;
      }
    }
    // An option added here also needs a branch below, a line in the check by command and an entry
    // in the help text.
    static const char* kValued[] = {"-C", "--tech", "--input", "--out", "--type", "--list",
                                    "--format", "--limit", "--why-not"};
    bool valued = false;
    for (const char* v : kValued) valued = valued || name == v;
    if (valued) {
      if (!inline_value) {
        if (i + 1 >= args.size()) return fail(shown(name), "needs a value");
        // Taken without looking at its first character, so "--out -12" works, and i moves past it.
        value = args[++i];
      }
      std::string error;
      bool ok = true;
      if (name == "-C") {
        if (value.empty()) return fail(name, "needs a directory");
        if (given.count("-C")) return fail(name, "given twice");
        given["-C"] = name;
        o.dir = value;
      } else if (name == "--tech") {
        ok = take(tech, name, value, error);
      } else if (name == "--input") {
        ok = take(input, name, value, error);
      } else if (name == "--out") {
        // Repeatable, unlike the others: texts are collected in the order typed and parsed once
        // the command is known.
        out_texts.push_back(value);
        given[name] = name;
      } else if (name == "--type") {
        ok = take(type, name, value, error);
      } else if (name == "--list") {
        ok = take(list, name, value, error);
      } else if (name == "--format") {
        ok = take(format, name, value, error);
      } else if (name == "--limit") {
        ok = take(limit, name, value, error);
      } else if (name == "--why-not") {
        ok = take(o.why_not, name, value, error);
      }
      // name equals an entry of kValued at this point, so it goes into the message without
      // escaping.
      if (!ok) return fail(name, error);
      continue;
    }
    if (name == "--near-misses") {
      if (inline_value) return fail(shown(a), "takes no value");
      if (o.near_misses) return fail(name, "given twice");
      o.near_misses = true;
      given[name] = name;
      continue;
    }
    // After the command a single dash may begin a model number, so "-X" becomes an argument there.
    // A lone "-" is never treated as an option.
    if (a.size() > 1 && a[0] == '-' && !command) return fail(shown(a), "unknown option; see kxfind --help");
    if (a.size() > 1 && a.starts_with("--")) return fail(shown(a), "unknown option; see kxfind --help");
    if (!command) {
      const std::string c = lower(a);
      if (c == "ac") command = Command::kAc;
      else if (c == "dc") command = Command::kDc;
      else if (c == "model") command = Command::kModel;
      else if (c == "compare") command = Command::kCompare;
      else return fail(shown(a), "unknown command; accepted: ac, dc, model, compare (see kxfind --help)");
      continue;
    }
    positional.push_back(a);
  }

  if (!command) {
    r.error = "no command; accepted: ac, dc, model, compare (see kxfind --help)";
    return r;
  }
  o.command = *command;
  const char* command_name = o.command == Command::kAc      ? "ac"
                             : o.command == Command::kDc    ? "dc"
                             : o.command == Command::kModel ? "model"
                                                            : "compare";

  // Which options each command takes.
  const bool search = o.command != Command::kCompare;
  // option was given but the command does not take it: sets the error, where with names the
  // commands that do. An option that was not given passes.
  auto only = [&](const char* option, bool allowed, const char* with) -> bool {
    if (given.count(option) && !allowed) {
      r.error = std::string(option) + ": not accepted by " + command_name + "; it goes with " + with;
      return false;
    }
    return true;
  };
  // The || chain stops at the first refusal, so r.error describes a single option, in this order
  // rather than the order typed.
  if (!only("--tech", o.command == Command::kAc, "ac") || !only("--input", o.command == Command::kDc, "dc") ||
      !only("--out", o.command == Command::kAc || o.command == Command::kDc, "ac and dc") ||
      !only("--type", o.command == Command::kModel || o.command == Command::kCompare, "model and compare") ||
      !only("--list", search, "ac, dc and model") || !only("--limit", search, "ac, dc and model") ||
      !only("--why-not", search, "ac, dc and model") || !only("--near-misses", search, "ac, dc and model")) {
    r.ok = false;
    return r;
  }

  // An option not given leaves the default set in Options.
  if (list && !choose(*list, {{"exact", ListChoice::kExact}, {"alternate", ListChoice::kAlternate},
                              {"both", ListChoice::kBoth}}, o.list))
    return fail("--list " + shown(*list), "accepted: exact, alternate, both");
  if (format && !choose(*format, {{"table", Format::kTable}, {"csv", Format::kCsv}, {"json", Format::kJson}},
                        o.format))
    return fail("--format " + shown(*format), "accepted: table, csv, json");
  if (limit) {
    // The order of the tests matters: only digits, at most 12 of them, reach stoll, so it cannot
    // throw. "0" is refused.
    if (!all_digits(*limit) || limit->size() > 12 || std::stoll(*limit) < 1)
      return fail("--limit " + shown(*limit), "accepted: a whole number of rows from 1");
    o.limit = std::stoll(*limit);
  }
  if (type && !choose(*type, {{"ac", CatalogType::kAc}, {"dc", CatalogType::kDc}}, o.type))
    return fail("--type " + shown(*type), "accepted: ac, dc");
  if (o.why_not && trim(*o.why_not).empty()) return fail("--why-not", "needs a model number");

  switch (o.command) {
    case Command::kAc:
    case Command::kDc: {
      if (!positional.empty()) return fail(shown(positional[0]), std::string("unexpected argument for ") + command_name);
      if (o.command == Command::kAc) {
        if (!tech) return fail("ac", "needs --tech S (Switcher) or --tech L (Linear)");
        // Trimmed and lowered, then reduced to one letter: "Linear" and "l" both store 'L'.
        const std::string v = lower(trim(*tech));
        if (v == "s" || v == "switcher") o.tech = 'S';
        else if (v == "l" || v == "linear") o.tech = 'L';
        else return fail("--tech " + shown(*tech), "accepted: S or Switcher, L or Linear");
      } else {
        if (!input) return fail("dc", "needs --input VOLTS, the requested input voltage such as 24");
        int64_t tenths = 0;
        // Held in tenths of a volt: "24" becomes 240 and "27.5" becomes 275. The largest is 9999,
        // so the cast to int loses nothing. Zero is accepted.
        if (!scaled_decimal(trim(*input), 3, 1, tenths))
          return fail("--input " + shown(*input), "accepted: an input voltage from 0 to 999.9 with up to 1 decimal, such as 24");
        o.input_tenths = static_cast<int>(tenths);
        o.input_text = trim(*input);
      }
      const size_t most = o.command == Command::kAc ? 5 : 3;
      for (const std::string& t : out_texts) {
        std::string error;
        if (!parse_out(t, o.outs, error)) return fail("--out " + shown(t), error);
      }
      if (o.outs.empty())
        return fail(command_name, std::string("needs at least one --out; ") + kOutAccepted);
      // Counted after ± has been split: for dc, "±12" with "±5" makes 4 outputs and is over the
      // limit of 3. The message names the last --out typed.
      if (o.outs.size() > most)
        return fail("--out " + shown(out_texts.back()), std::string(command_name) + " takes at most " +
                                                     std::to_string(most) + " outputs, " +
                                                     std::to_string(o.outs.size()) + " given");
      break;
    }
    case Command::kModel:
      if (positional.empty()) return fail("model", "needs the model number");
      if (positional.size() > 1) return fail(shown(positional[1]), "model takes one model number");
      // Kept as typed, outer blanks included; the checks below trim a copy.
      o.model = positional[0];
      if (trim(o.model).empty()) return fail("model", "needs the model number");
      // Counted in characters, not bytes, so an accented letter uses up one of the 15.
      if (characters(trim(o.model)) > 15) return fail(shown(o.model), "a model number has at most 15 characters");
      break;
    case Command::kCompare:
      if (positional.size() < 2) return fail("compare", "needs at least two model numbers");
      // Every number is checked before any is stored. The same number given twice is accepted.
      for (const std::string& m : positional) {
        if (trim(m).empty()) return fail("compare", "a model number is empty");
        if (characters(trim(m)) > 15) return fail(shown(m), "a model number has at most 15 characters");
      }
      o.models = positional;
      break;
    default:
      break;
  }
  // Comes after the switch, so a fault in the command's own arguments is reported before an
  // overlong --why-not.
  if (o.why_not && characters(trim(*o.why_not)) > 15)
    return fail("--why-not " + shown(*o.why_not), "a model number has at most 15 characters");
  r.ok = true;
  return r;
}

// KX_VERSION has to be a string literal for the three pieces to join at compile time.
std::string version_text() { return "kxfind " KX_VERSION "\n"; }

std::string usage_text() {
  // Raw text, printed exactly as laid out. Options, limits and defaults are written out by hand,
  // so a change in parse_options has to be repeated here.
  return R"(kxfind: the selector's searches from the command line.

Usage:
  kxfind [-C DIR] ac --tech S|L --out V [--out V ...] [options]
  kxfind [-C DIR] dc --input VOLTS --out V [--out V ...] [options]
  kxfind [-C DIR] model NUMBER [--type ac|dc] [options]
  kxfind [-C DIR] compare MODEL MODEL ... [--type ac|dc] [--format F]
  kxfind --help | --version

The catalog is AC.DAT / DC.DAT (with their .MEM and .K01 files) in DIR; without -C, in
KX_CATALOG, else the current directory when it holds one, else the installed catalog.
It is only read.

  ac                   AC/DC models: --tech S (Switcher) or L (Linear), 1 to 5 outputs
  dc                   DC/DC models: --input VOLTS (such as 24), 1 to 3 outputs
  model NUMBER         the models that match that model's own outputs, itself first
                       (upper-cased, or as typed when that is not there); a number
                       not in the catalog lists the 13 numbers near it (exit 1)
  compare MODEL ...    the models side by side, differing fields marked with *

  --out V              a requested output: +5, -12, "+ 5", 5 (= +5); ±12 or +-12 is
                       two outputs, +12 and -12; V@10A or V@500mA also asks that output
                       to carry at least that current
  --type ac|dc         which catalog holds the model (default: AC, then DC, each
                       when it is there)
  --list exact|alternate|both
                       exact: as many outputs as asked; alternate: more (default both)
  --format table|csv|json   (default table)
  --limit N            at most N rows in each list
  --why-not MODEL      which rule keeps MODEL out, or where it is listed
  --near-misses        also the models that fail exactly one rule, with that rule

Exit status: 0 models listed, 1 none (or the number is not in the catalog), 2 usage
error, 3 a catalog file cannot be opened or is damaged.

Examples:
  kxfind ac --tech S --out +5 --out +12
  kxfind -C /data dc --input 24 --out ±12 --format csv
  kxfind ac --tech S --out +5@10A --out +12 --list exact --limit 20
  kxfind ac --tech L --out +5 --out +12 --why-not QLD-512-0R5
  kxfind ac --tech S --out +5 --out +12 --out -12 --near-misses
  kxfind model QSD-40-512 --format json
  kxfind compare QSD-40-512 QSD-40-512C
)";
}

}  // namespace kx::kxfind
