/*
 * Checks the advice lines an app prints about a catalog folder and at the end of a run, comparing
 * whole lists of strings so that wording, order and number of notes all count. The fixture gives
 * each of its tests a fresh temporary folder, fills it with empty files and wraps it in an
 * EnteredCatalog. That value goes to missing_catalog_notes with a list of missing names, or to
 * run_end_notes with a Runtime whose state the test sets by hand. Shell quoting is tested
 * separately, without a folder.
 */
#include "app/run_notes.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"

namespace kx::app {
namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

class RunNotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The blank puts the folder on the quoted path of shell_word. mkdtemp overwrites the six X
    // characters in place, so it needs this writable string rather than a literal.
    std::string pattern = (fs::temp_directory_path() / "kx_notes XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A catalog folder named with -C, holding the files given (empty files will do).
  storage::EnteredCatalog entered(const V& files) {
    // Opening the stream is what creates the file; the temporary closes it at the end of the
    // statement, before the code under test looks at the folder.
    for (const std::string& f : files) std::ofstream(fs::path(folder_) / f) << "";
    storage::EnteredCatalog e;
    e.choice.origin = storage::CatalogOrigin::kOption;
    e.choice.dir = folder_;
    e.folder = folder_;
    return e;
  }

  std::string folder_;
};

TEST(ShellWord, PlainWordsStayAndOthersAreQuoted) {
  EXPECT_EQ(shell_word("/srv/cat-1/AC.DAT"), "/srv/cat-1/AC.DAT");
  EXPECT_EQ(shell_word("/srv/my cat"), "'/srv/my cat'");
  // A single quote cannot stand inside single quotes, so the word is closed after /srv/it, an
  // escaped quote is added, and a new quoted part holds the s.
  EXPECT_EQ(shell_word("/srv/it's"), "'/srv/it'\\''s'");
  // Left bare, an empty word would vanish from the command line instead of being an empty
  // argument.
  EXPECT_EQ(shell_word(""), "''");
}

// What is missing decides the advice: the whole kind, its memo file, or its key file; the
// folder in the commands as a shell reads it (this one has a blank in its name), the data
// file under the name it has there.
TEST_F(RunNotesTest, IncompleteCatalogSaysHowToMakeWhatIsMissing) {
  // Commands expect the quoted form, while the message text in places shows the folder unquoted.
  const std::string dir = "'" + folder_ + "'";
  const std::string places = folder_ + " (named with -C)";
  const struct {
    const char* what;
    V present;
    V missing;
    V want;
  } cases[] = {
      {"only the AC catalog",
       {"AC.DAT", "AC.MEM", "AC.K01"},
       {"DC.DAT", "DC.MEM", "DC.K01"},
       {"incomplete catalog: DC.DAT, DC.MEM, DC.K01 not found in " + places,
        "to make an empty DC catalog there: kxcat template dc > dc.csv, then kxcat build dc dc.csv " + dir +
            " --allow-empty"}},
      {"a key file, the data file in lower case",
       {"ac.dat", "AC.MEM", "DC.DAT", "DC.MEM", "DC.K01"},
       {"AC.K01"},
       {"incomplete catalog: AC.K01 not found in " + places,
        "to make the key file AC.K01 again: kxcat reindex '" + folder_ + "/ac.dat'"}},
      {"a memo file (and the key file with it)",
       {"AC.DAT", "AC.MEM", "AC.K01", "DC.DAT"},
       {"DC.MEM", "DC.K01"},
       {"incomplete catalog: DC.MEM, DC.K01 not found in " + places,
        "DC.MEM, the DC catalog's memo file, cannot be made from DC.DAT: rebuild the catalog from its CSV: "
        "kxcat build dc dc.csv " + dir}},
      {"a data file without the others of its kind, and a key file of the other",
       {"AC.MEM", "AC.K01", "DC.DAT", "DC.MEM"},
       {"AC.DAT", "DC.K01"},
       {"incomplete catalog: AC.DAT, DC.K01 not found in " + places,
        "to make an empty AC catalog there: kxcat template ac > ac.csv, then kxcat build ac ac.csv " + dir +
            " --allow-empty",
        "to make the key file DC.K01 again: kxcat reindex '" + folder_ + "/DC.DAT'"}},
      {"nothing missing", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one folder, so files left from the case before, such as AC.DAT beside
    // ac.dat, would change which name is found.
    for (const auto& entry : fs::directory_iterator(folder_)) fs::remove(entry.path());
    // The missing list is passed in, not worked out from the folder, so each case must keep
    // present and missing in agreement.
    EXPECT_EQ(missing_catalog_notes(entered(c.present), c.missing), c.want);
  }
}

// None of the six: the line as it always was.
TEST_F(RunNotesTest, NoCatalogAtAllKeepsItsOneLine) {
  const V all(storage::kCatalogFiles.begin(), storage::kCatalogFiles.end());
  EXPECT_EQ(missing_catalog_notes(entered({}), all),
            V{"no catalog: AC.DAT, AC.MEM, AC.K01, DC.DAT, DC.MEM, DC.K01 not found in " + folder_ +
              " (named with -C); name a catalog folder with -C DIR or KX_CATALOG=DIR"});
}

// The end of a run: Abort at a critical error, then the dump file's outcome.
TEST_F(RunNotesTest, RunEndNotesFromTheRunsState) {
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope(backend);
  runtime::Runtime& r = scope.runtime();
  storage::EnteredCatalog e = entered({});
  EXPECT_EQ(run_end_notes(r, e), V{});

  platform::HardError failed;
  failed.path = folder_ + "/AC.K01";
  // Only the path is set, so the expected "General failure" comes from the default state of
  // HardError.
  r.critical_abort = failed;
  r.dump_outcome = {true, false, "TAVORIN.DMP", "it is a symbolic link, which is never written through"};
  EXPECT_EQ(run_end_notes(r, e),
            (V{"reading " + folder_ + "/AC.K01 failed: General failure; the program was ended at Abort in the "
                                     "critical-error window (exit status 71)",
               "the error report was not written to " + folder_ +
                   "/TAVORIN.DMP: it is a symbolic link, which is never written through"}));

  r.critical_abort.reset();
  // The outcome names TAVORIN.DMP, but the note is expected to give the lower-case name found on
  // disk.
  std::ofstream(fs::path(folder_) / "tavorin.dmp") << "x";
  r.dump_outcome = {true, true, "TAVORIN.DMP", ""};
  // This origin adds the line about starting again; under kOption above, no such line is expected.
  e.choice.origin = storage::CatalogOrigin::kInstalled;
  EXPECT_EQ(run_end_notes(r, e), (V{"the error report was appended to " + folder_ + "/tavorin.dmp",
                                    "to start again from the installed catalog, remove " + folder_}));
}

}  // namespace
}  // namespace kx::app
