/*
 * Turns the words after the program name into a ParseResult. parse_options answers help and
 * version first, checks the encoding, then walks the words once: -C is kept here, options found in
 * the parameter table go to a RequestBuilder, the first other word names the command, and the rest
 * are its arguments. The builder's finish() joins these into the request after the walk, since
 * options may stand before the command. Each fault goes through an error string and ends the parse
 * with ok still false.
 */
#include "tools/kxfind/arguments.h"

#include <optional>
#include <string_view>

#include "platform/cp437.h"
#include "search/patterns.h"
#include "search/refusal.h"
#include "search/shown_text.h"
#include "search/values.h"
#include "storage/catalog_folder.h"

namespace kx::kxfind {

namespace {

using search::shown_text;

using platform::is_utf8;

// Sets error to "ARGUMENT: why" and says false.
bool refuse(std::string& error, const std::string& argument, const std::string& why) {
  // The false lets a bool function return the refusal directly. parse_options writes "return
  // refuse(...), r" instead: the comma runs refuse first, so r already holds the error when it is
  // returned.
  error = argument + ": " + why;
  return false;
}

// Here the status's own text is the whole error, with no argument put in front of it.
bool refuse(std::string& error, const runtime::Status& s) {
  error = search::refusal_text(s);
  return false;
}

// Built from the same table that parse_options matches the command against, so the words listed
// are the words accepted.
std::string unknown_command_text() {
  std::string text = "accepted: ";
  bool first = true;
  for (const auto& [word, c] : search::command_words()) {
    text += (first ? "" : ", ") + word;
    first = false;
  }
  return text + " (see kxfind --help)";
}

// Arguments are UTF-8 text (a model number is looked up in code page 437 from it, and
// every message and output is UTF-8): anything else is refused before it goes further.
bool all_utf8(std::span<const std::string> args, std::string& error) {
  // The position shown counts from 1 and leaves out the program name.
  for (size_t i = 0; i < args.size(); ++i)
    if (!is_utf8(args[i]))
      return refuse(error, "argument " + std::to_string(i + 1) + " \"" + shown_text(args[i]) + "\"",
                    "is not UTF-8 text; kxfind reads its arguments as UTF-8 (is the terminal set to UTF-8?)");
  return true;
}

// The options in front of every command's list in the help: kxfind's own.
constexpr std::string_view kInFront[] = {"-C"};

}  // namespace

std::string catalog_dir(const Options& o) { return storage::catalog_folder_to_read(o.dir); }

ParseResult parse_options(std::span<const std::string> args) {
  ParseResult r;
  Options& o = r.options;
  // --help and --version win over everything else, wherever they stand.
  for (const std::string& a : args) {
    // A word that would otherwise be an option's value counts too: "--out --help" shows the help.
    if (a == "--help" || a == "-h" || a == "--version") {
      o.command = a == "--version" ? Command::kVersion : Command::kHelp;
      r.ok = true;
      return r;
    }
  }
  // Runs after the loop above, so --help still answers when another argument is not UTF-8.
  if (!all_utf8(args, r.error)) return r;
  // The words taken apart: the command, each option as a parameter (a refusal of one
  // given twice comes as it is met), the other words its arguments.
  std::optional<search::SearchCommand> command;
  // Unset means no -C so far, which is how a second one is noticed.
  std::optional<std::string> dir;
  std::vector<std::string> positional;
  search::RequestBuilder builder;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string name = a, value;
    bool inline_value = false;
    if (a.starts_with("--")) {
      // Split at the first '=', so a value may itself hold one. "--out=" gives an empty inline
      // value and does not take the next word.
      if (const size_t eq = a.find('='); eq != std::string::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        inline_value = true;
      }
    }
    // -C takes its directory from the next word alone; "-C=DIR" is not split above and does not
    // match here.
    if (name == "-C") {
      if (i + 1 >= args.size()) return refuse(r.error, name, "needs a value"), r;
      value = args[++i];
      if (value.empty()) return refuse(r.error, name, "needs a directory"), r;
      if (dir) return refuse(r.error, name, "given twice"), r;
      dir = value;
      continue;
    }
    if (const search::ParameterRow* row = search::find_option(name)) {
      // The next word is taken as the value whatever it looks like, which is what lets "--out -12"
      // through. It also moves i on, so the value is not read again as a word of its own.
      if (row->shape != search::Shape::kFlag) {
        if (!inline_value) {
          if (i + 1 >= args.size()) return refuse(r.error, shown_text(name), "needs a value"), r;
          value = args[++i];
        }
      } else if (inline_value) {
        return refuse(r.error, shown_text(a), "takes no value"), r;
      }
      // A flag arrives here with an empty value. Repeats and other refusals come back as a status
      // and end the walk at once.
      if (const runtime::Status s = builder.add(row->name, value); s.failed()) return refuse(r.error, s), r;
      continue;
    }
    // Before the command every word with a dash is an option; after it, a single dash
    // may begin a model number.
    if (a.size() > 1 && a[0] == '-' && !command)
      return refuse(r.error, shown_text(a), "unknown option; see kxfind --help"), r;
    // After the command "-X" falls through to the arguments, while "--x" is still refused.
    if (a.size() > 1 && a.starts_with("--")) return refuse(r.error, shown_text(a), "unknown option; see kxfind --help"), r;
    if (!command) {
      // The command is matched in lower case, so "AC" works as "ac".
      const std::string c = search::lower(a);
      for (const auto& [word, w] : search::command_words())
        if (c == word) command = w;
      if (!command) return refuse(r.error, shown_text(a), "unknown command; " + unknown_command_text()), r;
      continue;
    }
    positional.push_back(a);
  }
  if (!command) {
    r.error = "no command; " + unknown_command_text();
    return r;
  }
  o.command = Command::kSearch;
  // An empty -C was refused above, so an empty dir can only mean that none was given.
  o.dir = dir.value_or("");
  // Needs the complete walk: the command, its arguments and all options. ok is set only once this
  // has succeeded.
  if (const runtime::Status s = builder.finish(*command, positional, o.request); s.failed()) return refuse(r.error, s), r;
  r.ok = true;
  return r;
}

// KX_VERSION must be a string literal, as it is joined to its neighbours at compile time.
std::string version_text() { return "kxfind " KX_VERSION "\n"; }

std::string usage_text() {
  // Raw text, printed with its line breaks as they stand. It is interrupted where the pattern
  // limit and the option lists are inserted from the search code, so those are not to be typed in
  // here.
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
                       letter case aside; at most )" + std::to_string(search::kMostPatternCharacters) + R"( characters), AC/DC first;
                       CSV needs --type

)" + search::option_lines() + R"(
The options of each command (--help and --version answer with any):
)" + search::command_option_lines(kInFront) + R"(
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

}  // namespace kx::kxfind
