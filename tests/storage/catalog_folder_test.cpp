// The catalog folder's order and the working copy of the installed catalog, on scratch
// folders.
#include "storage/catalog_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kx::storage {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing copy shows up as a failed
// text comparison, not as an exception.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces the whole file. The temporary stream closes at the end of the statement, so a set_mtime
// that follows is not undone by a late flush.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// Sets access and modification time in whole seconds. With flags 0 a symlink is followed, so its
// target gets the time. A failed ASSERT leaves only this helper, not the calling test.
void set_mtime(const fs::path& p, time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Gives each test an empty scratch tree named after the process id and makes its "cwd" folder the
// current directory, so relative names such as "AC.DAT" and "." stay inside the tree.
class CatalogFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("kx_folder_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(root);
    fs::create_directories(root / "cwd");
    old_cwd = fs::current_path();
    fs::current_path(root / "cwd");
  }
  void TearDown() override {
    // Steps out of the tree before it is deleted, so the process is not left in a removed
    // directory.
    fs::current_path(old_cwd);
    fs::remove_all(root);
  }
  // A catalog in dir: each file holds its name and tag.
  void catalog(const fs::path& dir, const std::string& tag) {
    fs::create_directories(dir);
    // With tag "1", AC.DAT holds "AC.DAT1", so a read shows both which file was copied and from
    // which catalog.
    for (std::string_view f : kCatalogFiles) put(dir / f, std::string(f) + tag);
    put(dir / "KX.HLP", "help" + tag);
  }
  fs::path root, old_cwd;
};

// Lower-ranked sources stay set while a higher one is expected to win, so a row proves precedence
// and not mere presence.
TEST_F(CatalogFolderTest, OrderOfTheFolders) {
  const std::string installed = (root / "inst").string();
  struct Case {
    const char* what;
    bool cwd_catalog;
    std::string option;
    const char* env;
    std::string installed;
    CatalogOrigin origin;
    std::string dir;
  } cases[] = {
      {"-C first", true, "/c", "/e", installed, CatalogOrigin::kOption, "/c"},
      {"then KX_CATALOG", true, "", "/e", installed, CatalogOrigin::kEnvironment, "/e"},
      {"an empty KX_CATALOG is unset", true, "", "", installed, CatalogOrigin::kCurrentDirectory, "."},
      {"then the current directory", true, "", nullptr, installed, CatalogOrigin::kCurrentDirectory, "."},
      {"then the installed one", false, "", nullptr, installed, CatalogOrigin::kInstalled, installed},
      {"else none", false, "", nullptr, "", CatalogOrigin::kNone, "."},
  };
  // The rows share one current directory, so each creates or removes dc.dat itself and does not
  // depend on the row before.
  for (const Case& c : cases) {
    // Any letter case counts.
    if (c.cwd_catalog)
      put(root / "cwd" / "dc.dat", "x");
    else
      fs::remove(root / "cwd" / "dc.dat");
    const CatalogChoice got = choose_catalog(c.option, c.env, c.installed);
    EXPECT_EQ(got.origin, c.origin) << c.what;
    EXPECT_EQ(got.dir, c.dir) << c.what;
  }
}

TEST_F(CatalogFolderTest, MissingFilesAreNamedInOrder) {
  put("AC.DAT", "x");
  put("dc.k01", "x");
  // The lower-case dc.k01 counts as DC.K01 and is therefore absent from the list.
  EXPECT_EQ(missing_catalog_files("."), (std::vector<std::string>{"AC.MEM", "AC.K01", "DC.DAT", "DC.MEM"}));
  // Two files out of six are enough here: a folder may hold a catalog and still have missing
  // files.
  EXPECT_TRUE(holds_catalog("."));
  EXPECT_FALSE(holds_catalog((root / "nowhere").string()));
}

TEST_F(CatalogFolderTest, WorkingCopyIsMadeRenewedWhenOlderAndKeptWhenNewer) {
  const fs::path from = root / "inst", to = root / "home" / "a" / "b" / "kx";
  catalog(from, "1");
  // A fixed old time leaves room on both sides: later steps use 1500000 for a newer copy and
  // 2000000 for a newer installed file.
  for (const auto& e : fs::directory_iterator(from)) set_mtime(e.path(), 1000000);
  runtime::Status s;
  ASSERT_TRUE((s = refresh_working_copy(from.string(), to.string())).ok()) << s.message();
  EXPECT_EQ(slurp(to / "AC.DAT"), "AC.DAT1");
  EXPECT_EQ(slurp(to / "KX.HLP"), "help1");
  // The copy takes over the installed file's time, so the two compare as equally old until one of
  // them changes.
  EXPECT_EQ(fs::last_write_time(to / "DC.MEM"), fs::last_write_time(from / "DC.MEM"));
  EXPECT_EQ(fs::status(to / "AC.DAT").permissions() & fs::perms::owner_write, fs::perms::owner_write);
  // Parent folders made on the way are open to the owner only (mode 0700).
  EXPECT_EQ(fs::status(root / "home" / "a").permissions() & fs::perms::all, fs::perms::owner_all);

  // Written by the selector (a stale lock cleared): newer than the installed file, kept.
  put(to / "AC.DAT", "repaired");
  // The installed DC.DAT changed later: the copy is older, renewed.
  put(from / "DC.DAT", "DC.DAT2");
  // The DC.DAT copy still has time 1000000, so 2000000 makes it the older one. AC.DAT's copy at
  // 1500000 stays ahead of its installed 1000000.
  set_mtime(from / "DC.DAT", 2000000);
  set_mtime(to / "AC.DAT", 1500000);
  ASSERT_TRUE((s = refresh_working_copy(from.string(), to.string())).ok()) << s.message();
  EXPECT_EQ(slurp(to / "AC.DAT"), "repaired");
  EXPECT_EQ(slurp(to / "DC.DAT"), "DC.DAT2");
  // A missing file comes back.
  fs::remove(to / "AC.K01");
  ASSERT_TRUE((s = refresh_working_copy(from.string(), to.string())).ok()) << s.message();
  EXPECT_EQ(slurp(to / "AC.K01"), "AC.K011");

  // A copy made from another installed folder is replaced whole, even where it is newer.
  const fs::path other = root / "other";
  catalog(other, "9");
  // Time 1000 is older than the files already in the working copy, so a comparison by age alone
  // would renew nothing.
  for (const auto& e : fs::directory_iterator(other)) set_mtime(e.path(), 1000);
  ASSERT_TRUE((s = refresh_working_copy(other.string(), to.string())).ok()) << s.message();
  EXPECT_EQ(slurp(to / "AC.DAT"), "AC.DAT9");
  EXPECT_EQ(slurp(to / "DC.DAT"), "DC.DAT9");
  // The installed folders were only read.
  EXPECT_EQ(slurp(from / "AC.DAT"), "AC.DAT1");
  struct stat st {};
  ASSERT_EQ(::stat((from / "AC.DAT").c_str(), &st), 0);
  // An unchanged time shows that AC.DAT was not rewritten, even with the same contents.
  EXPECT_EQ(st.st_mtime, 1000000);
}

// A link planted in the working copy, to a file elsewhere newer than the installed one, is
// replaced by a copy: the selector would open the working copy for update, and write there.
TEST_F(CatalogFolderTest, WorkingCopyNeverKeepsOrWritesThroughALink) {
  const fs::path from = root / "inst", to = root / "home" / "kx", outside = root / "outside";
  catalog(from, "1");
  for (const auto& e : fs::directory_iterator(from)) set_mtime(e.path(), 1000000);
  runtime::Status s;
  ASSERT_TRUE((s = refresh_working_copy(from.string(), to.string())).ok()) << s.message();
  put(outside, "outside");
  // 2000000 beats the installed 1000000, so an age check that followed the link would keep it.
  set_mtime(outside, 2000000);
  // The copy has to go first, as create_symlink fails on an existing path.
  fs::remove(to / "AC.DAT");
  fs::create_symlink(outside, to / "AC.DAT");
  ASSERT_TRUE((s = refresh_working_copy(from.string(), to.string())).ok()) << s.message();
  EXPECT_FALSE(fs::is_symlink(to / "AC.DAT"));
  EXPECT_EQ(slurp(to / "AC.DAT"), "AC.DAT1");
  // Copying onto the path without removing the link would have put "AC.DAT1" here.
  EXPECT_EQ(slurp(outside), "outside");
}

TEST_F(CatalogFolderTest, WorkingCopyThatCannotBeMadeSaysWhy) {
  catalog(root / "inst", "1");
  // A regular file where a parent folder is needed makes creating the target impossible, and the
  // message must name that path.
  put(root / "file", "x");
  runtime::Status s;
  std::string why;
  EXPECT_TRUE((s = refresh_working_copy((root / "inst").string(), (root / "file" / "kx").string())).failed());
  why = s.message();
  EXPECT_NE(why.find((root / "file").string()), std::string::npos) << why;
  // An empty target is refused with a message that mentions HOME.
  EXPECT_TRUE((s = refresh_working_copy((root / "inst").string(), "")).failed());
  why = s.message();
  EXPECT_NE(why.find("HOME"), std::string::npos) << why;
}

TEST_F(CatalogFolderTest, WorkingCopyFolderFollowsXdgDataHome) {
  const bool had_xdg = std::getenv("XDG_DATA_HOME") != nullptr;
  // The values are copied into strings because setenv may invalidate the pointers getenv returned.
  const std::string saved_xdg = had_xdg ? std::getenv("XDG_DATA_HOME") : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/u", 1);
  ::setenv("XDG_DATA_HOME", "/data/x", 1);
  EXPECT_EQ(working_copy_folder(), "/data/x/kx");
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(working_copy_folder(), "/home/u/.local/share/kx");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(working_copy_folder(), "/home/u/.local/share/kx");
  // When the variable was not set at the start, the unsetenv above already restored that state.
  if (had_xdg) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace kx::storage
