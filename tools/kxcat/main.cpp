// kxcat: the catalog tool. build, dump, check, diff, reindex, template and gen; see doc/kxcat.md.
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <iostream>
#include <string>
#include <vector>

#include "tools/common/guarded.h"
#include "tools/common/output.h"
#include "search/shown_text.h"
#include "tools/kxcat/catalog_csv.h"
#include "tools/kxcat/commands.h"
#include "tools/kxcat/diff.h"

namespace {

// Printed in full by --help only; a usage error gives one line that points to it. The defaults,
// limits and exit statuses stated here are plain text, so a change to the options or commands in
// run() has to be repeated by hand.
constexpr const char* kUsage =
    "usage: kxcat build ac|dc SOURCE.csv DIR [--allow-empty]\n"
    "                                   write AC.DAT, AC.MEM, AC.K01 (or DC.*) into DIR\n"
    "       kxcat dump FILE.DAT         the live records as CSV on stdout\n"
    "       kxcat check FILE.DAT [--help-file FILE]\n"
    "                                   open the catalog as the selector does, then check it\n"
    "       kxcat diff OLD.DAT NEW.DAT [--format text|csv]\n"
    "                                   the models removed, added and changed from OLD to NEW\n"
    "       kxcat reindex FILE.DAT      rebuild FILE.K01 from the live records of FILE.DAT\n"
    "       kxcat template ac|dc        the CSV header row that build reads\n"
    "       kxcat gen ac|dc N DIR       a synthetic catalog of N models\n"
    "       kxcat --help                this text\n"
    "       kxcat --version             the name and version\n"
    "\n"
    "options and defaults:\n"
    "  --allow-empty  build: a CSV without rows may replace a catalog that holds models\n"
    "                 (default: refused; a catalog without models is built where none stands)\n"
    "  dump, check    read FILE.DAT with FILE.MEM and FILE.K01 beside it, as the selector\n"
    "                 would; they never write to the catalog (default and only mode)\n"
    "  --help-file FILE\n"
    "                 check: the help file whose topics the records name (default: KX.HLP\n"
    "                 beside FILE.DAT when it is there; without one, topics are not checked)\n"
    "  reindex        writes only FILE.K01 (through a temporary file); FILE.DAT and FILE.MEM\n"
    "                 are read, never changed\n"
    "  --format text|csv\n"
    "                 diff: a line per model and per changed field FIELD: OLD \u2192 NEW, or CSV\n"
    "                 rows CHANGE,MODEL,FIELD,OLD,NEW (default: text); two of one kind (AC.DAT\n"
    "                 or DC.DAT), matched by model number; nothing is written\n"
    "  gen            a fixed seed: the same N always gives the same files\n"
    "exit status: 0 done, 1 a problem, 2 a usage error, 3 an unexpected failure (out of\n"
    "  memory, say) or an output that cannot be written;\n"
    "  diff: 0 the same models with the same fields, 1 they differ, 2 a usage error,\n"
    "  3 a file that cannot be read or an output that cannot be written\n";

// A usage error: its one line, and where the usage is.
int usage(const std::string& problem) {
  // Returns the status as well as printing, so that run() can refuse a command line with a single
  // return statement.
  std::cerr << "kxcat: " << problem << "; see kxcat --help\n";
  return 2;
}

// Works in two passes. The loop takes options from any position and leaves the command and its
// operands in args; after it, options are matched against the command, operands are counted, and
// the command's own status is returned. For example, "diff --format csv A/AC.DAT B/AC.DAT" leaves
// three entries in args and csv in format. No command starts before the whole line has been read.
int run(int argc, char** argv) {
  using namespace kx::kxcat;
  std::vector<std::string> args;
  bool allow_empty = false;
  std::string format;  // --format's value; empty: not given
  std::optional<std::string> help_file;  // --help-file's value
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The bare word counts only as the first argument, so a later operand may be a file or
    // directory called help. Arguments are handled left to right: an error before --help is
    // reported instead of the text, and anything after it is not looked at.
    if (a == "-h" || a == "--help" || (i == 1 && a == "help")) {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "kxcat " KX_VERSION "\n";
      return 0;
    }
    if (a == "--allow-empty") {
      if (allow_empty) return usage("--allow-empty is given twice");
      allow_empty = true;
      continue;
    }
    // Both spellings are taken, "--format csv" and "--format=csv". Something like "--formatx"
    // matches neither and ends up as an unknown option.
    if (a == "--format" || a.rfind("--format=", 0) == 0) {
      if (!format.empty()) return usage("--format is given twice");
      // Tested before argv[++i] below, which would otherwise read the null pointer that ends argv.
      if (a == "--format" && i + 1 == argc) return usage("--format needs a value: text or csv");
      format = a == "--format" ? argv[++i] : a.substr(9);
      // An empty value is refused here too, which lets an empty format go on meaning "not given"
      // in the checks after the loop.
      if (format != "text" && format != "csv") return usage("--format " + kx::search::quoted_text(format) + " is neither text nor csv");
      continue;
    }
    if (a == "--help-file" || a.rfind("--help-file=", 0) == 0) {
      if (help_file) return usage("--help-file is given twice");
      if (a == "--help-file" && i + 1 == argc) return usage("--help-file needs a value: the help file");
      // The next argument is taken as the value whatever it looks like, even with a leading dash.
      // In the joined form, 12 is the length of "--help-file=".
      help_file = a == "--help-file" ? argv[++i] : a.substr(12);
      if (help_file->empty()) return usage("--help-file needs a value: the help file");
      continue;
    }
    // A lone dash and a dash followed only by digits pass as operands. So "gen ac -5 DIR" gets the
    // message about N rather than one about an unknown option.
    if (a.size() > 1 && a[0] == '-' && a.find_first_not_of("0123456789", 1) != std::string::npos)
      return usage("unknown option " + kx::search::quoted_text(a));
    args.push_back(a);
  }
  if (args.empty()) return usage("no command given");
  const std::string cmd = args[0];
  // Checked only now because an option may stand before the command, which is not known until the
  // loop is done.
  if (allow_empty && cmd != "build") return usage("--allow-empty is an option of build only");
  if (!format.empty() && cmd != "diff") return usage("--format is an option of diff only");
  if (help_file && cmd != "check") return usage("--help-file is an option of check only");
  if (cmd == "build" || cmd == "gen") {
    // The count includes the command itself, so 4 means three operands.
    if (args.size() != 4) return usage(cmd + " takes 3 arguments");
    const Catalog* cat = catalog_named(args[1]);
    if (!cat) return usage(kx::search::quoted_text(args[1]) + " is neither ac nor dc");
    if (cmd == "build") return build_command(*cat, args[2], args[3], allow_empty);
    const std::string& n = args[2];
    // Nine digits fit std::stoull, so it cannot throw here, and they keep N below 2^32, within
    // which the generated model numbers are distinct. Zero and leading zeros are accepted.
    if (n.empty() || n.size() > 9 || n.find_first_not_of("0123456789") != std::string::npos)
      return usage("N must be a whole number up to 999999999");
    return gen_command(*cat, std::stoull(n), args[3]);
  }
  if (cmd == "template") {
    if (args.size() != 2) return usage("template takes 1 argument");
    const Catalog* cat = catalog_named(args[1]);
    if (!cat) return usage(kx::search::quoted_text(args[1]) + " is neither ac nor dc");
    return template_command(*cat);
  }
  if (cmd == "dump" || cmd == "check" || cmd == "reindex") {
    if (args.size() != 2) return usage(cmd + " takes 1 argument");
    if (cmd == "dump") return dump_command(args[1]);
    return cmd == "check" ? check_command(args[1], help_file) : reindex_command(args[1]);
  }
  if (cmd == "diff") {
    if (args.size() != 3) return usage("diff takes 2 arguments");
    // The kinds come from the file names alone, so a wrong name or a mixed pair is a usage error
    // with status 2 before diff_command is called.
    const Catalog* kinds[2] = {catalog_of_file(args[1]), catalog_of_file(args[2])};
    for (int k = 0; k < 2; ++k)
      if (!kinds[k]) return usage(kx::search::quoted_text(args[k + 1]) + " is not a catalog file name (" + kx::kxcat::data_file_names() + ")");
    // Compares pointers, not tags, and so relies on catalog_of_file() returning the same object
    // for the same kind.
    if (kinds[0] != kinds[1])
      return usage("diff compares two catalogs of one kind: " + kx::search::quoted_text(args[1]) + " is " + kinds[0]->tag + ", " +
                   kx::search::quoted_text(args[2]) + " is " + kinds[1]->tag);
    // Without --format the value is empty and text is chosen.
    return diff_command(*kinds[0], args[1], args[2], format == "csv" ? DiffFormat::kCsv : DiffFormat::kText);
  }
  return usage("unknown command " + kx::search::quoted_text(cmd));
}

}  // namespace

// The output object is set up before the command runs and asked for the final status after it.
// Exceptions stop at run_guarded(), so that last step is still reached when a command throws.
int main(int argc, char** argv) {
  // Every command's output that could not all be written ends the run with status 3, said
  // once on stderr.
  kx::tools::StandardOutput output("kxcat");
  // Whatever a command did not handle ends the run with a message, never with an abort.
  const int status = kx::tools::run_guarded("kxcat", std::cerr, 3, [&] { return run(argc, argv); });
  // Needed because run() returns 0 after printing the help or version without looking at the state
  // of std::cout, and template_command() does the same.
  return output.exit_status(status, 3);
}
