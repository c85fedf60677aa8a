/*
 * Locates a help file, reads its index, and turns stored topics into screen cells. A load searches
 * the candidate paths, opens the first regular file, checks the header and fills the index; after
 * that, a lookup gives an entry, the entry's offset leads to the topic, and the decoded blocks
 * become a window image. Reads of the file's contents go through one bounds-checked function that
 * serves both an open file and a memory copy, and relies on the recorded size matching whichever
 * is in use. The encoding found in the header governs how topic blocks are decoded, so an index
 * has to be loaded before topics are read.
 */
#include "help/help_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/attributes.h"
#include "platform/backend.h"
#include "platform/bytes.h"

namespace kx::help {

namespace {

using platform::ByteReader;
using platform::load_u16;
using platform::load_u32;

constexpr size_t kMaxStoredName = 78;
constexpr size_t kMaxPathEnv = 254;
constexpr size_t kFileHeaderSize = 6;
// The header takes 6 bytes, so an index offset of 6 or less is refused.
constexpr int32_t kMinIndexOffset = 7;
// An 8-byte name and a 4-byte offset.
constexpr size_t kIndexEntrySize = 12;
constexpr size_t kTopicHeaderSize = 11;
// Two bytes that are skipped, then an 8-byte topic name.
constexpr size_t kContinuationSize = 10;
// Six single-byte fields, then an 8-byte target name.
constexpr size_t kHotSpotSize = 14;

std::string bare_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string name_of(std::span<const uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Opens the first candidate that opens as a regular file; the file's path is the one that
// opened. A FIFO, a device or a socket by that name is passed over as a missing file.
std::optional<platform::File> open_help_file(const std::string& stored_name,
                                             const std::vector<std::string>& after_path) {
  for (const std::string& candidate : help_file_candidates(stored_name, std::getenv("PATH"), after_path)) {
    platform::File file;
    if (file.open(candidate, platform::Access::kRead, platform::Share::kCompat).ok() && file.regular()) return file;
  }
  return std::nullopt;
}

// The folders of a raw PATH value, each ending in '/', an empty entry as the root "/".
std::vector<std::string> path_folders(const char* path_env) {
  // The cut comes before the trimming, so blanks that the cut leaves at the end are removed too.
  // An unset PATH becomes an empty string and still yields one folder, "/".
  std::string path = path_env ? std::string(path_env).substr(0, kMaxPathEnv) : std::string();
  while (!path.empty() && std::strchr(" \b\t\n\r", path.back()) != nullptr) path.pop_back();
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    // For example, "/bin::/usr/" gives "/bin/", "/" and "/usr/". A trailing ':' leaves start at
    // the end of the string, where substr returns an empty entry rather than failing.
    size_t end = path.find(':', start);
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    out.push_back(dir);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The folder of a path, made absolute: "/" for a file in the root.
std::string folder_of(const std::string& path) {
  const std::string full = platform::absolute_path(path);
  const size_t slash = full.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : full.substr(0, slash);
}

}  // namespace

// The result is exactly 8 bytes, which find() relies on when it compares with memcmp. Only ASCII
// a-z is folded; other bytes, accented letters included, are kept as they are.
std::string topic_key(std::string_view name) {
  std::string key(8, ' ');
  for (size_t i = 0; i < name.size() && i < 8; ++i) {
    char c = name[i];
    key[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

std::string normalise_help_name(std::string_view name) {
  // The cut applies before the extension is added, so the result can reach 82 characters.
  std::string s(name.substr(0, std::min(name.size(), kMaxStoredName)));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty() || s.find_first_not_of(' ') == std::string::npos) return {};
  // Only the part after the last '/' is searched for a dot: "docs.d/kx" becomes "docs.d/kx.HLP". A
  // name ending in '/' has an empty last part and gets no extension.
  std::string part = bare_name(s);
  if (!part.empty() && part.find('.') == std::string::npos) s += ".HLP";
  return s;
}

std::vector<std::string> help_file_candidates(const std::string& stored_name, const char* path_env,
                                              const std::vector<std::string>& after_path) {
  std::vector<std::string> out;
  if (stored_name.find_first_not_of(' ') == std::string::npos) return out;
  // With "sub/KX.HLP" and a PATH of "/a:/b" the order is "sub/KX.HLP", "KX.HLP", "/a/KX.HLP",
  // "/b/KX.HLP". The order decides which file wins when several exist.
  out.push_back(stored_name);
  const std::string bare = bare_name(stored_name);
  if (bare != stored_name) out.push_back(bare);
  for (const std::string& dir : path_folders(path_env)) out.push_back(dir + bare);
  for (std::string dir : after_path) {
    // An empty folder here is skipped, whereas an empty PATH entry means the root.
    if (dir.empty()) continue;
    if (dir.back() != '/') dir.push_back('/');
    out.push_back(dir + bare);
  }
  return out;
}

std::optional<std::string> find_help_file(const std::string& stored_name,
                                          const std::vector<std::string>& after_path) {
  auto file = open_help_file(stored_name, after_path);
  if (!file) return std::nullopt;
  return platform::absolute_path(file->path());
}

// Leaving memory mode here makes the next load_index() search the disk again.
void HelpFile::set_name(std::string_view name) {
  close();
  name_ = normalise_help_name(name);
  loaded_ = false;
  outcome_ = LoadOutcome::kNotTried;
  in_memory_ = false;
  memory_.clear();
  index_.clear();
}

bool HelpFile::load_index() {
  loaded_ = false;
  index_.clear();
  close();
  // A memory image needs no search, and file_size_ still holds its length. The load outcome is
  // left alone, since it describes searches on disk only.
  if (in_memory_) return read_index();
  if (!open_by_search()) {
    outcome_ = LoadOutcome::kNotFound;
    return false;
  }
  // By now open_by_search() has replaced the name with the full path, so a message about a bad
  // header can say which file was opened.
  const bool read = read_index();
  outcome_ = read ? LoadOutcome::kLoaded : LoadOutcome::kNotAHelpFile;
  return read;
}

std::string help_file_problem(const HelpFile& file) {
  switch (file.load_outcome()) {
    case LoadOutcome::kNotTried:
    case LoadOutcome::kLoaded:
      return {};
    case LoadOutcome::kNotAHelpFile:
      return file.name() + " is not a help file";
    case LoadOutcome::kNotFound:
      break;
  }
  // The folders of the name itself, then PATH's (only counted: it may be long), then the
  // installed ones.
  std::vector<std::string> folders;
  // Keeps the first occurrence only, so a name without a directory part doesn't list the current
  // directory twice.
  auto add = [&](const std::string& folder) {
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  const std::string bare = bare_name(file.name());
  add(folder_of(file.name()));
  add(folder_of(bare));
  std::string in;
  for (const std::string& f : folders) in += (in.empty() ? "" : ", ") + f;
  // Counted by the same splitting as the search, so an unset PATH is reported as 1 folder, the
  // root it stands for.
  const size_t path_count = path_folders(std::getenv("PATH")).size();
  in += ", the " + std::to_string(path_count) + (path_count == 1 ? " folder" : " folders") + " of PATH";
  for (const std::string& f : file.installed_folders()) in += ", " + f;
  return bare + " was not found in " + in;
}

bool HelpFile::load_index_from_memory(std::vector<uint8_t> bytes) {
  close();
  in_memory_ = true;
  memory_ = std::move(bytes);
  // read_exact() checks against this size, so it has to be set before read_index() runs.
  file_size_ = memory_.size();
  loaded_ = false;
  index_.clear();
  return read_index();
}

// Checks the file header and reads the index from the offset it gives to the end of the
// file; on failure the file is closed and nothing stays loaded.
bool HelpFile::read_index() {
  uint8_t header[kFileHeaderSize];
  // Shared exit for each failure; shrink_to_fit asks for the index's reserved storage to be given
  // back as well.
  auto fail = [this] {
    index_.clear();
    index_.shrink_to_fit();
    close();
    return false;
  };
  if (!read_exact(0, header, sizeof header)) return fail();
  const uint16_t magic = load_u16(header);
  // Read as signed, so an offset of 0x80000000 or more turns negative and fails the minimum check
  // below.
  const auto index_offset = static_cast<int32_t>(load_u32(header + 2));
  if (magic != kMagicPaired && magic != kMagicPlanar) return fail();
  if (index_offset < kMinIndexOffset) return fail();
  encoding_ = magic == kMagicPaired ? Encoding::kPaired : Encoding::kPlanar;

  const uint64_t start = static_cast<uint64_t>(index_offset);
  // The count comes from the space left, not from a stored number, so the reservation below is
  // bounded by the file's size. In a 100-byte file with the index at 64, 36 bytes remain and give
  // 3 entries; leftover bytes short of a full entry are ignored. An offset at or past the end
  // gives an empty index, which still counts as loaded.
  const uint64_t count = start < file_size_ ? (file_size_ - start) / kIndexEntrySize : 0;
  try {
    index_.reserve(static_cast<size_t>(count));
    constexpr size_t kChunkEntries = 1024;
    std::vector<uint8_t> chunk(kChunkEntries * kIndexEntrySize);
    for (uint64_t done = 0; done < count;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkEntries, count - done));
      if (!read_exact(start + done * kIndexEntrySize, chunk.data(), n * kIndexEntrySize)) break;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = chunk.data() + i * kIndexEntrySize;
        IndexEntry entry;
        std::memcpy(entry.name.data(), p, 8);
        entry.offset = load_u32(p + 8);
        index_.push_back(entry);
      }
      done += n;
    }
  } catch (const std::bad_alloc&) {
    return fail();
  }
  loaded_ = true;
  return true;
}

// The search starts from the full path stored by the previous opening, so the same file is tried
// first. The index and encoding are not read again.
bool HelpFile::reopen() {
  if (in_memory_) return true;
  close();
  return open_by_search();
}

// Opens the file by the search for the stored name; the full path that opened becomes the
// stored name.
bool HelpFile::open_by_search() {
  auto file = open_help_file(name_, installed_folders_);
  if (!file) return false;
  file_ = std::move(*file);
  // The size is taken afresh at each opening, because the bounds checks in read_exact() depend on
  // it.
  if (file_.size(file_size_).failed()) {
    close();
    return false;
  }
  name_ = platform::absolute_path(file_.path());
  return true;
}

// Leaves the index, the loaded flag and the name in place, which is what lets reopen() carry on
// with the same index.
void HelpFile::close() {
  if (file_.is_open()) static_cast<void>(file_.close());  // a file only read: nothing to lose
}

bool HelpFile::read_exact(uint64_t offset, uint8_t* buf, size_t n) {
  // Compared by subtraction because offset + n could wrap around. With a size of 100 and an offset
  // of 90, a request for 20 bytes exceeds the 10 left and is refused.
  if (offset > file_size_ || n > file_size_ - offset) return false;
  if (n == 0) return true;  // an empty block: buf may be no buffer at all
  if (in_memory_) {
    std::memcpy(buf, memory_.data() + offset, n);
    return true;
  }
  if (!file_.is_open()) return false;
  size_t got = 0;
  return file_.read_at(offset, buf, n, got).ok() && got == n;
}

// Expects the index in ascending byte order of its names; the order isn't checked at load, and in
// an unsorted index a name may simply be missed. The pointer refers into the index itself, so it's
// valid only until the index is cleared or loaded again.
IndexEntry* HelpFile::find(std::string_view name) {
  if (index_.empty()) return nullptr;
  const std::string key = topic_key(name);
  auto less = [](const std::array<char, 8>& a, const std::string& b) {
    return std::memcmp(a.data(), b.data(), 8) < 0;
  };
  // low and high count from 1, as entries are numbered in the index.
  size_t low = 1;
  size_t high = index_.size();
  // Narrows to the first entry not less than the key. With 5 entries and equal names at 3 and 4,
  // mid 3 sets high to 3, then mid 2 or 1 moves low up until both are 3. If every name is less,
  // low stops at the last entry and the final comparison rejects it.
  while (low < high) {
    size_t mid = (low + high) / 2;
    if (!less(index_[mid - 1].name, key))
      high = mid;
    else
      low = mid + 1;
  }
  IndexEntry& entry = index_[low - 1];
  return std::memcmp(entry.name.data(), key.data(), 8) == 0 ? &entry : nullptr;
}

std::optional<Topic> HelpFile::read_topic(const IndexEntry& entry) {
  uint8_t raw[kTopicHeaderSize];
  if (!read_exact(entry.offset, raw, sizeof raw)) return std::nullopt;
  Topic topic;
  TopicHeader& h = topic.header;
  h.block1_size = load_u16(raw);
  h.block2_size = load_u16(raw + 2);
  h.height = raw[6];
  h.width = raw[7];
  h.row_byte = raw[8];
  h.col = raw[9];
  h.link_code = raw[10];
  // These limits also keep the cell count at 2000 or less, so block 1's two bytes per cell fit
  // exactly in kMaxBlock.
  if (h.width < 1 || h.width > platform::kCols || h.height < 1 || h.height > platform::kRows) return std::nullopt;
  if (h.block1_size > kMaxBlock || h.block2_size > kMaxBlock) return std::nullopt;

  // A link code of 3, for instance, means two hot spots and 28 bytes.
  const size_t links_size = h.link_code == 0   ? 0
                            : h.link_code == 1 ? kContinuationSize
                                               : (h.link_code - 1u) * kHotSpotSize;
  // The link records, block 1 and block 2 follow the header in one piece; at most
  // 254 x 14 + 2 x 4000 bytes.
  std::vector<uint8_t> body(links_size + h.block1_size + h.block2_size);
  if (!read_exact(uint64_t{entry.offset} + kTopicHeaderSize, body.data(), body.size())) return std::nullopt;
  // The body was sized from the same counts that drive the reads below, so they can't run short
  // and their results aren't checked.
  ByteReader in(body);
  std::span<const uint8_t> field;
  if (h.link_code == 1) {
    in.skip(2);
    in.bytes(8, field);
    topic.continuation = name_of(field);
  } else if (h.link_code >= 2) {
    for (int i = 1; i < h.link_code; ++i) {
      HotSpotRecord spot;
      in.u8(spot.row);
      in.u8(spot.col);
      in.u8(spot.length);
      in.u8(spot.highlight_attr);
      in.u8(spot.highlight_mode);
      in.u8(spot.key);
      in.bytes(8, field);
      spot.target = name_of(field);
      topic.hot_spots.push_back(std::move(spot));
    }
  }
  std::span<const uint8_t> block1, block2;
  in.bytes(h.block1_size, block1);
  in.bytes(h.block2_size, block2);
  if (!decode_block(encoding_, block1, kMaxBlock, topic.block1)) return std::nullopt;
  if (!decode_block(encoding_, block2, kMaxBlock, topic.block2)) return std::nullopt;
  const size_t cells = size_t{h.width} * h.height;
  // Block 1 needs a character and an attribute for each cell, block 2 one flag byte; build_cells()
  // indexes both without further checks per cell.
  if (topic.block1.size() < 2 * cells || topic.block2.size() < cells) return std::nullopt;
  return topic;
}

// On failure, out may hold the part decoded so far, so callers must go by the result.
bool decode_block(Encoding enc, std::span<const uint8_t> stored, size_t max_out, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(std::min(max_out, kMaxBlock));
  const size_t s = stored.size();
  auto emit = [&](const uint8_t* unit, size_t unit_size, size_t copies) {
    // Dividing the room left avoids multiplying copies by the unit size. With 3999 of 4000 bytes
    // used, a 2-byte unit has room for 0 copies. A run of 0 copies passes and adds nothing.
    if (copies > (max_out - out.size()) / unit_size) return false;
    if (unit_size == 1) {
      out.insert(out.end(), copies, unit[0]);
    } else {
      for (size_t k = 0; k < copies; ++k) out.insert(out.end(), unit, unit + unit_size);
    }
    return true;
  };
  if (enc == Encoding::kPaired) {
    // 2-byte units; FF c a k is k copies of (c, a).
    for (size_t i = 0; i < s;) {
      // FF 41 07 03 decodes to 41 07 three times. A single pair whose character is FF has to be
      // stored as a run, since FF always starts one here.
      if (stored[i] == 0xFF) {
        if (s - i < 4) return false;
        if (!emit(&stored[i + 1], 2, stored[i + 3])) return false;
        i += 4;
      } else {
        if (s - i < 2) return false;
        if (!emit(&stored[i], 2, 1)) return false;
        i += 2;
      }
    }
    return true;
  }
  if (s == 0) return true;
  // The first byte of a non-empty planar block selects its form: 0 means the rest is stored as is,
  // anything else that it's run-length coded. So 01 41 00 20 05 gives 41 followed by five bytes of
  // 20.
  if (stored[0] == 0) {
    if (s - 1 > max_out) return false;
    out.assign(stored.begin() + 1, stored.end());
    return true;
  }
  // 1-byte units; 00 b k is k copies of b.
  for (size_t i = 1; i < s;) {
    if (stored[i] == 0x00) {
      if (s - i < 3) return false;
      if (!emit(&stored[i + 1], 1, stored[i + 2])) return false;
      i += 3;
    } else {
      if (!emit(&stored[i], 1, 1)) return false;
      i += 1;
    }
  }
  return true;
}

// Base 0x07 with mode 0x0C gives 0x8F. The swap comes last, so it acts on the attribute with the
// added bits already set.
uint8_t derive_attr(uint8_t base, uint8_t mode) {
  uint8_t a = base;
  if (mode & 0x04) a |= 0x08;
  if (mode & 0x08) a |= 0x80;
  if (mode & 0x02) a = platform::swap_attr(a);
  return a;
}

platform::WindowImage build_cells(const Topic& topic, Encoding enc, const platform::Screen& under, int top, int left,
                                  uint8_t display_flags) {
  const int w = topic.header.width;
  const int h = topic.header.height;
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  platform::WindowImage image;
  image.display_flags = display_flags;
  image.rect = {top, left, h, w};
  image.cursor_row = top;
  image.cursor_col = left;
  image.cursor_shape = platform::CursorShape{15, 0};
  // Sized before the block check, so even the early return hands back a full w x h set of cells.
  image.cells.resize(n);
  // A topic from read_topic always has its blocks; a hand-made one may not.
  if (topic.block1.size() < 2 * n || topic.block2.size() < n) return image;

  const bool mono = platform::mono_mapping(display_flags);
  const uint8_t reverse_bit = enc == Encoding::kPaired ? 0x40 : 0x02;
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) {
      const size_t i = static_cast<size_t>(r * w + c);
      const uint8_t flag = topic.block2[i];
      platform::Cell cell;
      // Paired blocks alternate character and attribute; planar blocks hold all characters, then
      // all attributes. In an 80 x 25 topic, row 2, column 5 is cell 165: bytes 330 and 331 when
      // paired, 165 and 2165 when planar.
      if (enc == Encoding::kPaired) {
        cell = {topic.block1[2 * i], topic.block1[2 * i + 1]};
      } else {
        cell = {topic.block1[i], topic.block1[n + i]};
        // In planar topics, flag 0x20 makes a cell transparent: a blank shows the character
        // beneath, while other characters stay. Unless 0x40 is also set, the attribute is derived
        // from the one beneath, with the same flag byte as the mode.
        if (flag & 0x20) {
          const platform::Cell beneath = under.at(top + r, left + c);
          if (cell.ch == ' ') cell.ch = beneath.ch;
          if (!(flag & 0x40)) cell.attr = derive_attr(beneath.attr, flag);
        }
      }
      // Runs after the transparency step, so attributes taken from the screen are mapped too. For
      // a reversed cell, the mapping is first applied to the swapped attribute, then again once
      // it's swapped back.
      if (mono) {
        if (flag & reverse_bit)
          cell.attr = platform::mono_map(platform::swap_attr(platform::mono_map(platform::swap_attr(cell.attr))));
        else
          cell.attr = platform::mono_map(cell.attr);
      }
      image.cells[i] = cell;
    }
  }
  return image;
}

}  // namespace kx::help
