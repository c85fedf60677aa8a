// kxfind's command line: the command word, -C DIR, --help and --version, and the other
// arguments turned into the search's (name, value) pairs through the parameter table
// (search/parameters.h), which reads their values. Parsing reads no file; every refusal
// names the argument and what is accepted.
#pragma once

#include <span>
#include <string>

#include "search/parameters.h"
#include "search/request.h"

namespace kx::kxfind {

enum class Command { kSearch, kHelp, kVersion };

struct Options {
  Command command = Command::kHelp;
  std::string dir;  // -C DIR as given (empty: not given); see catalog_dir()
  search::Request request;  // kSearch: the search asked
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

// The help text with examples, and the version line.
std::string usage_text();
std::string version_text();

}  // namespace kx::kxfind
