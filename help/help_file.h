// Help files: topics (ready-made window images, run-length encoded, with optional links)
// and the index that finds them by name. A help file is outside input: every size, count
// and offset it holds is checked before use, and a topic that breaks the limits (80 x 25
// cells, 4000 bytes a block) is treated as not found.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/screen.h"

namespace kx::help {

enum class Encoding { kPaired, kPlanar };
inline constexpr uint16_t kMagicPaired = 0x49DE;
inline constexpr uint16_t kMagicPlanar = 0x49E0;
inline constexpr size_t kMaxBlock = 4000;

struct IndexEntry {
  std::array<char, 8> name{};  // upper case, blank padded
  uint32_t offset = 0;
  uint8_t last_hot_spot = 1;   // number (from 1) of the hot spot last chosen in the topic
};

struct TopicHeader {
  uint16_t block1_size = 0;
  uint16_t block2_size = 0;
  uint8_t height = 0;
  uint8_t width = 0;
  uint8_t row_byte = 0;  // bit 7: fixed position; bits 0-6: top row
  uint8_t col = 0;       // left column, with a fixed position
  uint8_t link_code = 0; // 0 none, 1 continuation, n >= 2: n - 1 hot spots
  bool fixed() const { return (row_byte & 0x80) != 0; }
  int row() const { return row_byte & 0x7F; }
};

struct HotSpotRecord {
  uint8_t row = 1, col = 1, length = 1;  // inside the window, 1-based
  uint8_t highlight_attr = 0;
  uint8_t highlight_mode = 0;  // bit 0: use highlight_attr; else bits 1-3 derive it
  uint8_t key = ' ';           // hot key letter; blank: the first non-blank of its text
  std::string target;          // 8 characters
};

struct Topic {
  TopicHeader header;
  std::string continuation;  // 8 characters, link code 1
  std::vector<HotSpotRecord> hot_spots;
  std::vector<uint8_t> block1;  // decoded
  std::vector<uint8_t> block2;  // decoded
};

// The index key of a topic name: its first 8 characters, a-z made upper case, blank padded.
std::string topic_key(std::string_view name);

// The stored form of a help file name: cut to 78 characters, trailing blanks removed, ".HLP"
// added when the name part (after the last '/') has no extension. Blank gives "".
std::string normalise_help_name(std::string_view name);

// The paths tried, in order, for a stored name and a raw PATH value (nullptr: unset): the
// name itself; when it has a directory part, its bare name in the current directory; then
// the bare name in each PATH directory. PATH is read to at most 254 characters, trailing
// blanks, backspaces, tabs, line feeds and carriage returns removed, and split on ':'; a
// '/' is appended to a directory that does not end in one, and an empty entry (empty PATH,
// two adjacent separators, a trailing separator) stands for the root directory "/".
// Then the bare name in each of the folders after_path names (the installed help file's
// folders, as the program that reads the file knows them). Empty for a blank name.
std::vector<std::string> help_file_candidates(const std::string& stored_name, const char* path_env,
                                              const std::vector<std::string>& after_path = {});

// Finds the help file by its stored name: the name itself, then (when it has a directory
// part) the bare name in the current directory, then the bare name in each PATH directory
// (':'-separated; an empty entry is the root directory). Names are matched without regard
// to letter case. Only a regular file counts: a FIFO or device of that name is passed over
// at once, as a missing file. The folders of after_path are tried last. Returns the path
// that opened.
std::optional<std::string> find_help_file(const std::string& stored_name,
                                          const std::vector<std::string>& after_path = {});

// What the last load of a help file's index came to.
enum class LoadOutcome { kNotTried, kLoaded, kNotFound, kNotAHelpFile };

class HelpFile {
 public:
  // The stored name: cut to 78 characters, trailing blanks removed, ".HLP" added to a name
  // without extension. Forgets any loaded index.
  void set_name(std::string_view name);
  const std::string& name() const { return name_; }
  bool loaded() const { return loaded_; }

  // The folders searched after PATH (the installed help file's); kept over set_name().
  void set_installed_folders(std::vector<std::string> folders) { installed_folders_ = std::move(folders); }
  const std::vector<std::string>& installed_folders() const { return installed_folders_; }
  // What the last load_index() came to; for kNotAHelpFile name() is the path that opened.
  LoadOutcome load_outcome() const { return outcome_; }

  // Finds (as find_help_file) and opens the file, checks its header and reads the index;
  // the file stays open.
  bool load_index();
  // Loads the index of a help file held in memory (tests and the fuzzer); topics are then
  // read from those bytes and reopen() always succeeds.
  bool load_index_from_memory(std::vector<uint8_t> bytes);
  // Opens the file again by the same search (the index stays loaded).
  bool reopen();
  void close();

  Encoding encoding() const { return encoding_; }
  const std::vector<IndexEntry>& index() const { return index_; }
  // The first entry with the name (binary search), or nullptr.
  IndexEntry* find(std::string_view name);
  // Reads and decodes a topic of the open file; nullopt when it is damaged: the file is not
  // open, the offset lies outside the file, the header claims a size beyond 80 x 25 or a
  // block beyond 4000 bytes, the records are cut short, or a block decodes to more than
  // 4000 bytes or to fewer than the window's cells need. Hot spot rows and columns are
  // returned as stored.
  std::optional<Topic> read_topic(const IndexEntry& entry);

 private:
  std::string name_ = " ";
  bool loaded_ = false;
  LoadOutcome outcome_ = LoadOutcome::kNotTried;
  std::vector<std::string> installed_folders_;
  Encoding encoding_ = Encoding::kPlanar;
  std::vector<IndexEntry> index_;
  platform::File file_;
  uint64_t file_size_ = 0;
  bool in_memory_ = false;
  std::vector<uint8_t> memory_;

  bool open_by_search();
  bool read_index();
  bool read_exact(uint64_t offset, uint8_t* buf, size_t n);
};

// Why a help file's index did not load, in one line, for a program to say once it has
// ended: "KX.HLP was not found in /srv/cat, the 6 folders of PATH, /usr/share/kx" (the
// folders of the search in order: the stored name's, the current directory, PATH's as a
// count, the installed ones) or "/srv/cat/KX.HLP is not a help file"; "" when it loaded or
// was never looked for.
std::string help_file_problem(const HelpFile& file);

// Run-length decoding of one stored block; false when it decodes to more than max_out
// bytes or is cut short.
bool decode_block(Encoding enc, std::span<const uint8_t> stored, size_t max_out, std::vector<uint8_t>& out);

// A derived attribute: mode bit 2 adds intensity, bit 3 blink, then bit 1 swaps the colours.
uint8_t derive_attr(uint8_t base, uint8_t mode);

// The topic's window image at (top, left), its transparent cells taking what is on screen
// beneath, attributes through the monochrome mapping when the display flags say so.
platform::WindowImage build_cells(const Topic& topic, Encoding enc, const platform::Screen& under, int top, int left,
                                  uint8_t display_flags);

}  // namespace kx::help
