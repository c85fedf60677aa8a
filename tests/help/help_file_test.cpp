/*
 * Checks reading of help files from single compressed blocks up to finding and loading a whole
 * file. Blocks are decoded from byte tables, decoded topics are turned into screen cells, and
 * names are expanded into an ordered list of places to look. The file tests then run that search
 * on real folders, while the index and topic tests load images from memory, either built byte by
 * byte or produced by the writer and then damaged. Topic reads follow a fixed order: load the
 * index, find the entry, then read the topic through that entry while the file is open. Tests on
 * real files share the process's current directory and PATH, which their fixture puts back
 * afterwards.
 */
#include "help/help_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "help/help_writer.h"
#include "platform/attributes.h"
#include "platform/backend.h"

namespace kx::help {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The file of topics that can all be stored.
Bytes written(const std::vector<TopicSource>& topics, Encoding enc) {
  Bytes out;
  // EXPECT is used because the fatal ASSERT macros need a function returning void. After a failed
  // write the test therefore carries on with whatever is in out.
  const runtime::Status s = write_help_file(topics, enc, out);
  EXPECT_TRUE(s.ok()) << s.reason;
  return out;
}

TopicSource plain_topic(const std::string& name, int w, int h, uint8_t ch = 'x', uint8_t attr = 0x1F) {
  TopicSource t;
  t.name = name;
  t.width = w;
  t.height = h;
  // Every cell is the same, so the topic compresses into runs. A test that needs mixed data
  // changes single cells afterwards.
  t.cells.assign(static_cast<size_t>(w * h), platform::Cell{ch, attr});
  return t;
}

// A help file image whose header and index are built by hand around raw index entries.
Bytes file_with_index(uint16_t magic, int32_t index_offset, const std::vector<std::pair<std::string, uint32_t>>& entries,
                      size_t gap = 1) {
  // The header is six bytes: the magic, low byte first, then four bytes for the index offset,
  // filled in below once the buffer has its size.
  Bytes b{static_cast<uint8_t>(magic), static_cast<uint8_t>(magic >> 8), 0, 0, 0, 0};
  // The entries start at 6 + gap, so the default gap puts them at 7. The index_offset argument is
  // stored as given and not matched to that position, which lets a case claim a negative offset or
  // one past the end.
  b.resize(6 + gap, 0);
  // Going through uint32_t first gives a negative offset its two's complement bytes: -12 is stored
  // as F4 FF FF FF.
  for (int i = 0; i < 4; ++i) b[2 + i] = static_cast<uint8_t>(static_cast<uint32_t>(index_offset) >> (8 * i));
  for (const auto& [name, off] : entries) {
    // Entries are written in the order given, without sorting. Each is the key made by topic_key
    // followed by a four-byte offset, low byte first.
    std::string key = topic_key(name);
    b.insert(b.end(), key.begin(), key.end());
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(off >> (8 * i)));
  }
  return b;
}

// --- run-length decoding ------------------------------------------------------------

struct DecodeCase {
  const char* what;
  Encoding enc;
  Bytes stored;
  // Counted in decoded bytes, not cells: a paired run of three cells needs 6, so it is refused at
  // 5 and accepted at 6.
  size_t max_out;
  bool ok;
  // Compared only when ok is true; after a refusal just the size of the output is checked.
  Bytes decoded;
};

// In paired data a unit is a character and its attribute, and FF opens a run of character,
// attribute and count, so FF 41 07 03 gives 41 07 three times. In planar data the first byte is a
// mode: 0 copies the rest, while with modes 1 and 7 a 00 opens a run of character and count. Thus
// 07 'A' 00 'B' 02 'C' gives A B B C. A literal FF character in paired data has to be stored as a
// run of one.
TEST(DecodeBlock, Table) {
  const DecodeCase cases[] = {
      {"paired run of three", Encoding::kPaired, {0xFF, 0x41, 0x07, 0x03}, 4000, true, {0x41, 7, 0x41, 7, 0x41, 7}},
      {"paired run of none", Encoding::kPaired, {0xFF, 0x41, 0x07, 0x00}, 4000, true, {}},
      {"paired literal units", Encoding::kPaired, {0x41, 0x07, 0x42, 0x70}, 4000, true, {0x41, 7, 0x42, 0x70}},
      {"paired FF cell as a run of one", Encoding::kPaired, {0xFF, 0xFF, 0x1F, 0x01, 0x20, 0x07}, 4000, true,
       {0xFF, 0x1F, 0x20, 0x07}},
      {"paired empty block", Encoding::kPaired, {}, 4000, true, {}},
      {"paired run cut short", Encoding::kPaired, {0x41, 0x07, 0xFF, 0x41, 0x07}, 4000, false, {}},
      {"paired odd last byte", Encoding::kPaired, {0x41, 0x07, 0x42}, 4000, false, {}},
      {"paired run past the limit", Encoding::kPaired, {0xFF, 0x20, 0x07, 0x03}, 5, false, {}},
      {"paired run exactly at the limit", Encoding::kPaired, {0xFF, 0x20, 0x07, 0x03}, 6, true,
       {0x20, 7, 0x20, 7, 0x20, 7}},
      {"planar mode 0 copies the rest", Encoding::kPlanar, {0x00, 0x00, 0x20, 0x05, 0xFF}, 4000, true,
       {0x00, 0x20, 0x05, 0xFF}},
      {"planar mode 1 run of blanks", Encoding::kPlanar, {0x01, 0x00, 0x20, 0x05}, 4000, true,
       {0x20, 0x20, 0x20, 0x20, 0x20}},
      {"planar mode 1 literals and a run", Encoding::kPlanar, {0x07, 'A', 0x00, 'B', 0x02, 'C'}, 4000, true,
       {'A', 'B', 'B', 'C'}},
      {"planar run of none", Encoding::kPlanar, {0x01, 0x00, 0x20, 0x00, 'A'}, 4000, true, {'A'}},
      {"planar only the mode byte", Encoding::kPlanar, {0x01}, 4000, true, {}},
      {"planar empty block", Encoding::kPlanar, {}, 4000, true, {}},
      {"planar run cut short", Encoding::kPlanar, {0x01, 'A', 0x00, 0x20}, 4000, false, {}},
      {"planar run past the limit", Encoding::kPlanar, {0x01, 0x00, 0x20, 0xFF, 0x00, 0x20, 0xFF}, 300, false, {}},
      {"planar copy past the limit", Encoding::kPlanar, {0x00, 1, 2, 3, 4}, 3, false, {}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    EXPECT_EQ(decode_block(c.enc, c.stored, c.max_out, out), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(out, c.decoded) << c.what;
    }
    // Holds for refused blocks too: a run that would pass the limit must not leave more than
    // max_out bytes behind.
    EXPECT_LE(out.size(), c.max_out) << c.what;
  }
}

TEST(DecodeBlock, RunsBeyond4000AreRefused) {
  // 16 runs of 255 blank cells decode to 8160 bytes: far over the limit.
  Bytes stored;
  // Each unit adds 255 cells, or 510 bytes. Against a limit of 4000, seven units fit with 3570
  // bytes and the eighth would reach 4080, so the refusal has to come midway through the block.
  for (int i = 0; i < 16; ++i) stored.insert(stored.end(), {0xFF, 0x20, 0x07, 0xFF});
  std::vector<uint8_t> out;
  EXPECT_FALSE(decode_block(Encoding::kPaired, stored, kMaxBlock, out));
}

// --- derived attributes --------------------------------------------------------------

TEST(DeriveAttr, Table) {
  struct {
    // On base 0x17, mode bit 0x04 turns on intensity (0x1F), 0x08 turns on blink (0x97) and 0x02
    // swaps foreground and background (0x71). With 0x0E the steps are 0x17, 0x1F, 0x9F and, after
    // the swap, 0xF9.
    uint8_t base, mode, want;
  } cases[] = {
      {0x17, 0x00, 0x17}, {0x17, 0x04, 0x1F}, {0x17, 0x08, 0x97}, {0x17, 0x02, 0x71},
      {0x1F, 0x02, 0x79},  // intensity stays in bit 3 when the colours swap
      {0x17, 0x0E, 0xF9},  // intensity and blink first, then the swap
      {0x17, 0x01, 0x17},  // bit 0 is not a derivation bit
  };
  // The casts make the message print numbers; a uint8_t would be streamed as a character.
  for (const auto& c : cases) EXPECT_EQ(derive_attr(c.base, c.mode), c.want) << int(c.base) << "/" << int(c.mode);
}

// --- building cells -------------------------------------------------------------------

Topic topic_of(Encoding enc, int w, int h, const Bytes& chars, const Bytes& attrs, const Bytes& flags) {
  // Builds the topic as it stands after decoding, so these tests do not depend on the run-length
  // code. The caller gives one attribute for each character, since the paired branch indexes attrs
  // by the position in chars.
  Topic t;
  t.header.width = static_cast<uint8_t>(w);
  t.header.height = static_cast<uint8_t>(h);
  // Paired blocks alternate character and attribute; planar blocks hold all the characters and
  // then all the attributes. Block 2 has one flag byte per cell in both.
  if (enc == Encoding::kPaired) {
    for (size_t i = 0; i < chars.size(); ++i) t.block1.insert(t.block1.end(), {chars[i], attrs[i]});
  } else {
    t.block1 = chars;
    t.block1.insert(t.block1.end(), attrs.begin(), attrs.end());
  }
  t.block2 = flags;
  return t;
}

TEST(BuildCells, TransparentCellsTakeTheScreenBeneath) {
  platform::Screen screen;
  screen.put(3, 5, {'Q', 0x4E});
  screen.put(3, 6, {'R', 0x4E});
  screen.put(3, 7, {'S', 0x4E});
  screen.put(3, 8, {'T', 0x4E});
  // This attribute has intensity off, unlike the others, so that the fifth cell shows both
  // derivation steps: 0x46 becomes 0x4E with intensity and 0x6C after the swap. Starting from
  // 0x4E, a missing intensity step would give the same 0x6C and go unnoticed.
  screen.put(3, 9, {'U', 0x46});
  // At row 3, column 5:
  // 1 opaque; 2 transparent blank (character and attribute from beneath);
  // 3 transparent non-blank (own character, attribute from beneath);
  // 4 transparent blank with bit 6 (character beneath, own attribute);
  // 5 transparent blank, attribute derived with swap + intensity.
  Topic t = topic_of(Encoding::kPlanar, 5, 1, {'a', ' ', 'c', ' ', ' '}, {0x17, 0x17, 0x17, 0x17, 0x17},
                     {0x00, 0x20, 0x20, 0x60, 0x26});
  auto image = build_cells(t, Encoding::kPlanar, screen, 3, 5, platform::kDisplayColour);
  // The rectangle is row, column, height, width. Cells in the image are then addressed from (1, 1)
  // at the window's own corner, not by screen position.
  EXPECT_EQ(image.rect, (platform::Rect{3, 5, 1, 5}));
  const platform::Cell want[] = {{'a', 0x17}, {'R', 0x4E}, {'c', 0x4E}, {'T', 0x17}, {'U', 0x6C}};
  for (int c = 0; c < 5; ++c) EXPECT_EQ(image.at(1, c + 1), want[c]) << "cell " << c + 1;
}

// The first cell is a blank with flag 0x20, which in a planar topic would let the 'Z' beneath show
// through. Here it must stay a blank with its own 0x17.
TEST(BuildCells, PairedIgnoresTransparencyAndReadsPairs) {
  platform::Screen screen;
  screen.put(1, 1, {'Z', 0x4E});
  Topic t = topic_of(Encoding::kPaired, 2, 1, {' ', 'b'}, {0x17, 0x70}, {0x20, 0x00});
  auto image = build_cells(t, Encoding::kPaired, screen, 1, 1, platform::kDisplayColour);
  EXPECT_EQ(image.at(1, 1), (platform::Cell{' ', 0x17}));
  EXPECT_EQ(image.at(1, 2), (platform::Cell{'b', 0x70}));
}

TEST(BuildCells, MonochromeMappingWithReverseBit) {
  const uint8_t a = 0x1E;  // yellow on blue
  const uint8_t plain = platform::mono_map(a);
  // The reversed value is reached by mapping the swapped attribute, swapping the result back and
  // mapping once more; swapping after a single mapping is not the same calculation.
  const uint8_t reversed =
      platform::mono_map(platform::swap_attr(platform::mono_map(platform::swap_attr(a))));
  ASSERT_NE(plain, reversed);  // the case must tell the two paths apart
  platform::Screen screen;
  struct {
    Encoding enc;
    // The bit that asks for reverse depends on the encoding: 0x02 in planar flags, 0x40 in paired
    // ones.
    uint8_t reverse_flag;
  } cases[] = {{Encoding::kPlanar, 0x02}, {Encoding::kPaired, 0x40}};
  for (const auto& c : cases) {
    // Both cells have the same attribute and only the second carries the flag, so any difference
    // between them comes from the flag. In colour the flag must change nothing, as neither cell is
    // transparent.
    Topic t = topic_of(c.enc, 2, 1, {'x', 'y'}, {a, a}, {0x00, c.reverse_flag});
    auto mono = build_cells(t, c.enc, screen, 1, 1, platform::kDisplayMono);
    EXPECT_EQ(mono.at(1, 1).attr, plain);
    EXPECT_EQ(mono.at(1, 2).attr, reversed);
    auto colour = build_cells(t, c.enc, screen, 1, 1, platform::kDisplayColour);
    EXPECT_EQ(colour.at(1, 1).attr, a);
    EXPECT_EQ(colour.at(1, 2).attr, a);
  }
}

// Three columns from column 79 cover 79, 80 and 81, and the last lies beyond the 80-column screen.
// The image keeps its full width, and that cell gets a blank in 0x07 instead of reading outside
// the screen.
TEST(BuildCells, WindowOffTheScreenEdgeReadsBlanksBeneath) {
  platform::Screen screen;
  Topic t = topic_of(Encoding::kPlanar, 3, 1, {' ', ' ', ' '}, {0x17, 0x17, 0x17}, {0x20, 0x20, 0x20});
  auto image = build_cells(t, Encoding::kPlanar, screen, 25, 79, platform::kDisplayColour);
  EXPECT_EQ(image.at(1, 3), (platform::Cell{' ', 0x07}));
}

// --- names and the search for the file ---------------------------------------------------

TEST(HelpName, Normalised) {
  struct {
    std::string in, want;
  } cases[] = {
      {"KX", "KX.HLP"},
      {"KX.HLP   ", "KX.HLP"},
      {"kx.txt", "kx.txt"},
      {"/opt/kx/KX", "/opt/kx/KX.HLP"},
      {"dir.d/KX", "dir.d/KX.HLP"},  // a dot in the directory is not an extension
      {"", ""},
      {"     ", ""},
      {std::string(77, 'A') + "BCD", std::string(77, 'A') + "B.HLP"},  // cut to 78 first
  };
  // Trailing blanks go before the extension is added, and a name that is nothing but blanks stays
  // empty instead of becoming ".HLP". Letter case is kept, because matching without regard to case
  // belongs to the search.
  for (const auto& c : cases) EXPECT_EQ(normalise_help_name(c.in), c.want) << c.in;
}

// The name as given comes first, then its bare file name if it had a directory part, then one
// candidate for each PATH entry. An empty entry stands for the root folder, and an unset or empty
// PATH counts as one such entry. So "/a::/b:" has four entries, and the second and fourth both
// give "/KX.HLP".
TEST(HelpFileCandidates, SearchOrder) {
  using V = std::vector<std::string>;
  struct {
    const char* what;
    std::string name;
    const char* path;
    V want;
  } cases[] = {
      {"unset PATH", "KX.HLP", nullptr, {"KX.HLP", "/KX.HLP"}},
      {"empty PATH", "KX.HLP", "", {"KX.HLP", "/KX.HLP"}},
      {"directory part", "/no/such/KX.HLP", nullptr, {"/no/such/KX.HLP", "KX.HLP", "/KX.HLP"}},
      {"PATH entries", "KX.HLP", "/a:/b/", {"KX.HLP", "/a/KX.HLP", "/b/KX.HLP"}},
      {"adjacent and trailing separators", "KX.HLP", "/a::/b:", {"KX.HLP", "/a/KX.HLP", "/KX.HLP", "/b/KX.HLP",
                                                                 "/KX.HLP"}},
      {"leading separator", "KX.HLP", ":/a", {"KX.HLP", "/KX.HLP", "/a/KX.HLP"}},
      {"relative entry", "KX.HLP", "bin", {"KX.HLP", "bin/KX.HLP"}},
      {"trailing junk removed", "KX.HLP", "/a \t\r\n\b", {"KX.HLP", "/a/KX.HLP"}},
      {"blank name", "", "/a", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(help_file_candidates(c.name, c.path), c.want) << c.what;
}

// The installed folders come after PATH, with a '/' added where needed; an empty one is
// left out.
TEST(HelpFileCandidates, InstalledFoldersAfterPath) {
  using V = std::vector<std::string>;
  EXPECT_EQ(help_file_candidates("KX.HLP", "/a", {"/usr/share/kx", "", "/opt/kx/"}),
            (V{"KX.HLP", "/a/KX.HLP", "/usr/share/kx/KX.HLP", "/opt/kx/KX.HLP"}));
  // With PATH unset, the root folder's candidate still takes PATH's place in the order, ahead of
  // the installed folder.
  EXPECT_EQ(help_file_candidates("/srv/x/KX.HLP", nullptr, {"/i"}),
            (V{"/srv/x/KX.HLP", "KX.HLP", "/KX.HLP", "/i/KX.HLP"}));
  EXPECT_EQ(help_file_candidates("", "/a", {"/i"}), V{});
}

TEST(HelpFileCandidates, PathReadTo254Characters) {
  std::string path = "/" + std::string(252, 'd') + ":/x";  // the ":/x" starts at 253
  auto got = help_file_candidates("KX.HLP", path.c_str());
  // The count alone does not prove the cut: the uncut path would also give three candidates,
  // ending in "/x/KX.HLP". The check on the last one tells the two apart.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], "/" + std::string(252, 'd') + "/KX.HLP");
  EXPECT_EQ(got[2], "/KX.HLP");  // only ":" survived the cut: an empty last entry
}

// Gives each test its own folder tree and saves the current directory and PATH, which belong to
// the whole process and would otherwise carry over into later tests.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/kx_help_XXXXXX";
    root_ = mkdtemp(tmpl);
    old_cwd_ = fs::current_path();
    const char* p = std::getenv("PATH");
    // Kept apart from the value so that a PATH that was unset is unset again, and not left set to
    // an empty string.
    had_path_ = p != nullptr;
    if (p) old_path_ = p;
  }
  void TearDown() override {
    // Leaves the tree before it is removed; the tests make folders inside it current.
    fs::current_path(old_cwd_);
    if (had_path_)
      setenv("PATH", old_path_.c_str(), 1);
    else
      unsetenv("PATH");
    fs::remove_all(root_);
  }
  void write(const fs::path& p, const Bytes& bytes) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the next line looks for the file. An existing file is replaced.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
  }
  // The topic name serves as a mark: a test gives each file its own and sees from find() which one
  // was loaded.
  Bytes sample(const std::string& topic = "INIT1") {
    return written({plain_topic(topic, 4, 2)}, Encoding::kPlanar);
  }
  fs::path root_, old_cwd_;
  std::string old_path_;
  bool had_path_ = false;
};

TEST_F(TempDir, FindsTheFileInSearchOrder) {
  write(root_ / "cwd" / "KX.HLP", sample("CWD"));
  // A help file under another name, placed in the first PATH folder, which the search must pass
  // over on its way to p2.
  write(root_ / "p1" / "OTHER.HLP", sample());
  write(root_ / "p2" / "kx.hlp", sample("PATH2"));
  fs::current_path(root_ / "cwd");

  // The stored name first.
  EXPECT_EQ(find_help_file((root_ / "p2" / "kx.hlp").string()), (root_ / "p2" / "kx.hlp").string());
  // A directory part that does not hold it: the bare name in the current directory.
  EXPECT_EQ(find_help_file("/no/such/dir/KX.HLP"), (root_ / "cwd" / "KX.HLP").string());

  // Not in the current directory: PATH in order, matched without regard to case.
  fs::current_path(root_);
  setenv("PATH", ((root_ / "p1").string() + ":" + (root_ / "p2").string()).c_str(), 1);
  EXPECT_EQ(find_help_file("KX.HLP"), (root_ / "p2" / "kx.hlp").string());

  // The candidates left are the current directory and the root folder, so this expects no KX.HLP
  // in the root of the machine running the tests.
  unsetenv("PATH");
  EXPECT_EQ(find_help_file("KX.HLP"), std::nullopt);
  EXPECT_EQ(find_help_file(""), std::nullopt);
}

TEST_F(TempDir, LoadReplacesTheNameWithThePathThatOpened) {
  write(root_ / "p" / "KX.HLP", sample());
  fs::current_path(root_);
  setenv("PATH", (root_ / "p").string().c_str(), 1);
  HelpFile help;
  help.set_name("kx");
  EXPECT_EQ(help.name(), "kx.HLP");
  ASSERT_TRUE(help.load_index());
  EXPECT_EQ(help.name(), (root_ / "p" / "KX.HLP").string());
  EXPECT_NE(help.find("INIT1"), nullptr);
  help.close();
  // Topics are read from the open file, so it has to be reopened before read_topic. The index
  // loaded earlier is still there and find() works without another load.
  ASSERT_TRUE(help.reopen());
  EXPECT_TRUE(help.read_topic(*help.find("INIT1")).has_value());
  help.close();
  fs::remove(root_ / "p" / "KX.HLP");
  EXPECT_FALSE(help.reopen());
  EXPECT_TRUE(help.loaded());  // the index stays
}

// A FIFO or other entry that is not a regular file is passed over as if it were missing,
// at once: opening a FIFO for reading would wait for a writer that never comes.
TEST_F(TempDir, EntriesThatAreNotRegularFilesAreMissing) {
  fs::create_directories(root_ / "cwd");
  fs::create_directories(root_ / "p1");
  // Each place searched holds an entry of the wrong kind. The FIFO in p1 has a lower-case name, so
  // it is reached only by the match that ignores case.
  ASSERT_EQ(::mkfifo((root_ / "cwd" / "KX.HLP").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((root_ / "p1" / "kx.hlp").c_str(), 0600), 0);
  fs::create_directories(root_ / "p2" / "KX.HLP");  // a directory
  fs::current_path(root_ / "cwd");
  setenv("PATH", ((root_ / "p1").string() + ":" + (root_ / "p2").string()).c_str(), 1);
  // A regression would block in open(): the alarm ends the test instead of letting it hang.
  ::alarm(20);
  EXPECT_EQ(find_help_file("KX.HLP"), std::nullopt);
  HelpFile help;
  help.set_name("KX");
  EXPECT_FALSE(help.load_index());
  EXPECT_FALSE(help.loaded());

  // A regular file further along PATH is found past them.
  write(root_ / "p3" / "KX.HLP", sample("PATH3"));
  setenv("PATH", ((root_ / "p1").string() + ":" + (root_ / "p2").string() + ":" + (root_ / "p3").string()).c_str(),
         1);
  EXPECT_EQ(find_help_file("KX.HLP"), (root_ / "p3" / "KX.HLP").string());
  help.set_name("KX");
  ASSERT_TRUE(help.load_index());
  EXPECT_NE(help.find("PATH3"), nullptr);
  ::alarm(0);
}

// After PATH the installed folders: a help file there is found when none is in the current
// directory or along PATH, and one along PATH wins over it. What a load came to, and
// where the file was looked for when none was found, is kept for the program's end.
TEST_F(TempDir, InstalledHelpFileAfterPathAndWhereItWasLookedFor) {
  fs::create_directories(root_ / "cwd");
  fs::create_directories(root_ / "p1");
  write(root_ / "installed" / "KX.HLP", sample("INSTALL"));
  fs::current_path(root_ / "cwd");
  // Three entries, the middle one empty and the last a repeat of the first. The message expected
  // further down counts all three.
  setenv("PATH", ((root_ / "p1").string() + "::" + (root_ / "p1").string()).c_str(), 1);
  const std::vector<std::string> installed = {(root_ / "none").string(), (root_ / "installed").string()};

  EXPECT_EQ(find_help_file("KX.HLP", installed), (root_ / "installed" / "KX.HLP").string());
  HelpFile help;
  help.set_installed_folders(installed);
  help.set_name("KX.HLP");
  EXPECT_EQ(help.load_outcome(), LoadOutcome::kNotTried);
  EXPECT_EQ(help_file_problem(help), "");
  ASSERT_TRUE(help.load_index());
  EXPECT_EQ(help.load_outcome(), LoadOutcome::kLoaded);
  EXPECT_NE(help.find("INSTALL"), nullptr);

  write(root_ / "p1" / "kx.hlp", sample("PATH1"));
  // The name has to be set again because the load replaced it with the installed file's path. That
  // path would be tried first, and the new file along PATH would never get its turn.
  help.set_name("KX.HLP");  // the installed folders stay
  ASSERT_TRUE(help.load_index());
  EXPECT_NE(help.find("PATH1"), nullptr);

  fs::remove(root_ / "p1" / "kx.hlp");
  fs::remove(root_ / "installed" / "KX.HLP");
  // Again puts the plain name back in place of the path that opened, so that the whole search runs
  // and the message names KX.HLP.
  help.set_name("KX.HLP");
  EXPECT_FALSE(help.load_index());
  EXPECT_EQ(help.load_outcome(), LoadOutcome::kNotFound);
  EXPECT_EQ(help_file_problem(help), "KX.HLP was not found in " + (root_ / "cwd").string() +
                                         ", the 3 folders of PATH, " + installed[0] + ", " + installed[1]);

  // Found, but not a help file.
  write(root_ / "cwd" / "KX.HLP", Bytes{'n', 'o', 't', ' ', 'h', 'e', 'l', 'p'});
  // The eight bytes are longer than the six-byte header, so the file is refused for what it holds
  // and not for being short.
  help.set_name("KX.HLP");
  EXPECT_FALSE(help.load_index());
  EXPECT_EQ(help.load_outcome(), LoadOutcome::kNotAHelpFile);
  EXPECT_EQ(help_file_problem(help), (root_ / "cwd" / "KX.HLP").string() + " is not a help file");
}

TEST_F(TempDir, BlankNameLoadsNothing) {
  HelpFile help;
  // Before any name is set the help file behaves as with a blank one: there is no candidate to
  // open.
  EXPECT_FALSE(help.load_index());
  help.set_name("   ");
  EXPECT_FALSE(help.load_index());
  EXPECT_FALSE(help.loaded());
}

// --- the header and the index -------------------------------------------------------------

TEST(LoadIndex, Headers) {
  // The first case has a well-formed index at offset 6, and the third differs from a good file
  // just in its magic, so each refusal has one possible cause. The lowest offset accepted is 7. An
  // offset at or past the end is not an error but an index without entries.
  struct {
    const char* what;
    Bytes bytes;
    bool ok;
    size_t entries;
  } cases[] = {
      {"index offset 6", file_with_index(kMagicPlanar, 6, {{"A", 7}}, 0), false, 0},
      {"negative index offset", file_with_index(kMagicPlanar, -12, {}), false, 0},
      {"wrong magic", file_with_index(0x49DF, 7, {{"A", 7}}), false, 0},
      {"short header", {0xE0, 0x49, 7, 0, 0}, false, 0},
      {"empty file", {}, false, 0},
      {"offset 7, one entry", file_with_index(kMagicPaired, 7, {{"A", 7}}), true, 1},
      {"offset at the end: empty index", file_with_index(kMagicPlanar, 7, {}), true, 0},
      {"offset past the end: empty index", file_with_index(kMagicPlanar, 1000, {}), true, 0},
  };
  for (auto& c : cases) {
    HelpFile help;
    EXPECT_EQ(help.load_index_from_memory(c.bytes), c.ok) << c.what;
    EXPECT_EQ(help.loaded(), c.ok) << c.what;
    EXPECT_EQ(help.index().size(), c.entries) << c.what;
  }
}

TEST(LoadIndex, EncodingFromTheMagic) {
  HelpFile help;
  ASSERT_TRUE(help.load_index_from_memory(file_with_index(kMagicPaired, 7, {})));
  EXPECT_EQ(help.encoding(), Encoding::kPaired);
  // The same object is loaded a second time, so the encoding must follow the new file and not stay
  // as the first load set it.
  ASSERT_TRUE(help.load_index_from_memory(file_with_index(kMagicPlanar, 7, {})));
  EXPECT_EQ(help.encoding(), Encoding::kPlanar);
}

TEST(LoadIndex, TrailingFragmentIgnored) {
  Bytes b = file_with_index(kMagicPlanar, 7, {{"A", 7}, {"B", 7}});
  // Five bytes are less than a whole entry, which is a key and a four-byte offset.
  b.insert(b.end(), {'C', ' ', ' ', ' ', ' '});
  HelpFile help;
  ASSERT_TRUE(help.load_index_from_memory(b));
  ASSERT_EQ(help.index().size(), 2u);
  EXPECT_EQ(help.index()[1].last_hot_spot, 1);
  EXPECT_EQ(help.find("C"), nullptr);
}

TEST(FindTopic, ByKey) {
  HelpFile help;
  ASSERT_TRUE(help.load_index_from_memory(
      file_with_index(kMagicPlanar, 7, {{"A", 10}, {"EXIT", 20}, {"INFO1", 30}, {"INFO1", 31}, {"INFO1", 32},
                                        {"LONGNAME", 40}, {"Z", 50}})));
  // Names are matched in upper case, cut to eight characters and with trailing blanks ignored, so
  // "LongNameAndMore" finds LONGNAME. The entries above are in ascending key order.
  struct {
    std::string ask;
    int offset;  // 0: not found
  } cases[] = {
      {"exit", 20}, {"EXIT    ", 20}, {"INFO1", 30},  // duplicates: the first
      {"LongNameAndMore", 40}, {"A", 10}, {"Z", 50}, {"B", 0}, {"0", 0}, {"ZZ", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    IndexEntry* e = help.find(c.ask);
    if (c.offset == 0)
      EXPECT_EQ(e, nullptr) << c.ask;
    else
      EXPECT_TRUE(e && e->offset == static_cast<uint32_t>(c.offset)) << c.ask;
  }
}

TEST(FindTopic, DuplicatesAtEveryPositionFindTheFirst) {
  for (size_t n = 1; n <= 9; ++n) {
    // Places the first "M" at every position of indexes of one to nine entries. Each entry's
    // offset is its position, so with n = 5 and first = 2 the keys are A A M M Z and the answer
    // must be 2, not 3. When first is the last position there is a single "M".
    for (size_t first = 0; first < n; ++first) {
      std::vector<std::pair<std::string, uint32_t>> entries;
      for (size_t i = 0; i < n; ++i) {
        std::string name = i < first ? "A" : (i < first + 2 ? "M" : "Z");
        entries.push_back({name, static_cast<uint32_t>(i)});
      }
      HelpFile help;
      ASSERT_TRUE(help.load_index_from_memory(file_with_index(kMagicPlanar, 7, entries)));
      IndexEntry* e = help.find("M");
      ASSERT_NE(e, nullptr) << n << " " << first;
      EXPECT_EQ(e->offset, first);
    }
  }
}

TEST(FindTopic, EmptyIndexFindsNothing) {
  HelpFile help;
  ASSERT_TRUE(help.load_index_from_memory(file_with_index(kMagicPlanar, 7, {})));
  EXPECT_EQ(help.find("INIT1"), nullptr);
  EXPECT_EQ(help.find("        "), nullptr);
}

// --- damaged topics -------------------------------------------------------------------------

// A one-topic file from the writer, with its topic at offset 6.
Bytes one_topic(Encoding enc, TopicSource t) { return written({std::move(t)}, enc); }

TEST(ReadTopic, DamagedTopicsAreNotFound) {
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
  };
  const size_t hdr = 6;  // topic header offset
  // Stores a two-byte field low byte first, as the topic header's block sizes are.
  auto set16 = [](Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  // The single index entry ends the file, so its last four bytes are the topic's offset. 0x7F in
  // the highest one points far past the end. The final case points five bytes before the end, too
  // few for a topic header; it sets one byte to size - 5 and clears the next, so the sample must
  // stay small enough for that to fit in a byte.
  const Damage damages[] = {
      {"width 0", [&](Bytes& b) { b[hdr + 7] = 0; }},
      {"width 81", [&](Bytes& b) { b[hdr + 7] = 81; }},
      {"height 0", [&](Bytes& b) { b[hdr + 6] = 0; }},
      {"height 26", [&](Bytes& b) { b[hdr + 6] = 26; }},
      {"block 1 stored size 4001", [&](Bytes& b) { set16(b, hdr, 4001); }},
      {"block 2 stored size 65535", [&](Bytes& b) { set16(b, hdr + 2, 0xFFFF); }},
      {"block 1 shorter than the cells need", [&](Bytes& b) { set16(b, hdr, 3); }},
      {"larger window than the blocks hold", [&](Bytes& b) { b[hdr + 6] = 25; b[hdr + 7] = 80; }},
      {"more hot spots than the file holds", [&](Bytes& b) { b[hdr + 10] = 255; }},
      {"topic offset past the end", [&](Bytes& b) { b[b.size() - 1] = 0x7F; }},
      {"topic offset in the last bytes", [&](Bytes& b) { b[b.size() - 4] = static_cast<uint8_t>(b.size() - 5); b[b.size() - 3] = 0; }},
  };
  for (Encoding enc : {Encoding::kPaired, Encoding::kPlanar}) {
    TopicSource t = plain_topic("T", 6, 3);
    t.cells[4] = {'A', 0x70};  // not all one run
    const Bytes good = one_topic(enc, t);
    {
      HelpFile help;
      // The undamaged file has to read first; otherwise the refusals below would prove nothing
      // about the damage.
      ASSERT_TRUE(help.load_index_from_memory(good));
      ASSERT_TRUE(help.read_topic(*help.find("T")).has_value());
    }
    for (const auto& d : damages) {
      Bytes bad = good;
      d.apply(bad);
      HelpFile help;
      // The damage must not stop the index from loading or the topic from being found: it is
      // read_topic that has to notice it.
      ASSERT_TRUE(help.load_index_from_memory(bad)) << d.what;
      IndexEntry* e = help.find("T");
      ASSERT_NE(e, nullptr) << d.what;
      EXPECT_FALSE(help.read_topic(*e).has_value()) << d.what;
    }
  }
}

TEST(ReadTopic, BlocksRunningPastTheEndOfTheFile) {
  TopicSource t = plain_topic("T", 10, 4);
  t.continuation = "NEXT";
  const Bytes good = one_topic(Encoding::kPlanar, t);
  // The topic starts at offset 6 with its two block sizes, each stored low byte first.
  const size_t block1_size = good[6] | (good[7] << 8);
  const size_t block2_size = good[8] | (good[9] << 8);
  // Every claimed block 1 size up to the limit: those whose record would end past the end
  // of the file are not found; the others decode whatever bytes follow, or are refused.
  for (size_t s1 = block1_size; s1 <= kMaxBlock; ++s1) {
    Bytes bad = good;
    bad[6] = static_cast<uint8_t>(s1);
    bad[7] = static_cast<uint8_t>(s1 >> 8);
    HelpFile help;
    ASSERT_TRUE(help.load_index_from_memory(bad));
    auto topic = help.read_topic(*help.find("T"));
    // The sum is the file header's 6 bytes, the 11 and 10 that the topic's record takes besides
    // its blocks, and the two blocks. The index follows the topic, so a slightly larger s1 still
    // ends inside the file, among the index bytes, and no result is asserted for it.
    if (6 + 11 + 10 + s1 + block2_size > bad.size()) {
      EXPECT_FALSE(topic.has_value()) << s1;
    }
  }
}

TEST(ReadTopic, NeedsAnOpenFile) {
  HelpFile help;
  IndexEntry e;
  // Offset 6 is where the writer puts a first topic, so the entry itself is plausible and the
  // refusal comes from there being no file.
  e.offset = 6;
  EXPECT_FALSE(help.read_topic(e).has_value());
}

}  // namespace
}  // namespace kx::help
