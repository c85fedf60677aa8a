#include "tools/kxcat/catalog_check.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

#include "app/formats.h"
#include "app/records.h"
#include "help/topic_display.h"
#include "platform/file.h"
#include "runtime/text.h"
#include "storage/catalog_access.h"
#include "storage/dos_name.h"
#include "storage/io.h"
#include "storage/key_file.h"

namespace kx::kxcat {

using storage::Bytes;
using storage::load_u32;

namespace {

// Makes a key fit for a message: control bytes become blanks, then trailing blanks go, so "AB"
// followed by two zero bytes and a blank is shown as "AB".
std::string printable(std::string_view key) {
  std::string s;
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
  // blanked as control characters.
  for (char c : key) s += (static_cast<unsigned char>(c) < 32) ? ' ' : c;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}


// Opens a file of the catalog for reading beside the file layer's own handle. Opened by
// name again, it must be the very file the file layer has open (same(handle)): a build may
// have put a new catalog in place since, and its file checked against the old one's header
// would be a mix.
// A DOS failure while reading is fatal, as in the file layer.
template <class Same>
runtime::Status open_beside(platform::File& f, const std::string& path, uint64_t& size, Same same) {
  if (auto e = f.open(path, platform::Access::kRead, platform::Share::kDenyWrite); e.failed())
    return storage::dos_failure(path, e);
  if (!same(f.handle()))
    return storage::reported(runtime::err::kSharingViolation, path,
                             "was replaced by a build while it was being checked: check again");
  if (auto e = f.size(size); e.failed()) return storage::dos_failure(path, e);
  return {};
}

std::span<const TopicField> topic_fields(const Catalog& cat) { return cat.topics; }

// After a few problems of one kind that name a record each, the rest are counted.
constexpr uint32_t kShownOfAKind = 8;

}  // namespace

// False when the file cannot be opened or read, does not decode, or carries another signature. The
// header may have been written to by then, so use it only after true.
bool read_data_header(const std::string& path, storage::DataHeader& header) {
  platform::File f;
  uint8_t raw[storage::kHeaderSize];
  size_t got = 0;
  // The conditions depend on their order: decoding gets the number of bytes really read, which a
  // short file leaves below sizeof raw, and the signature exists only once decoding has succeeded.
  return f.open(path, platform::Access::kRead, platform::Share::kCompat).ok() &&
         f.read_at(0, raw, sizeof raw, got).ok() && storage::decode_header(storage::Bytes(raw, got), header) &&
         header.signature == storage::kDataSignature;
}

runtime::Status check_data_layout(const Catalog& cat, const storage::DataHeader& h, platform::File& f, uint64_t size,
                                  const std::string& path, std::vector<std::string>& problems,
                                  std::optional<uint32_t>& readable) {
  readable.reset();
  auto problem = [&](const std::string& what) { problems.push_back(path + ": " + what); };
  // The descriptors of the keys follow those of the fields, each with its components.
  uint64_t at = storage::kHeaderSize + uint64_t{h.field_descriptors} * storage::kFieldDescriptorSize;
  for (size_t k = 0; k < cat.decl->keys.size(); ++k) {
    uint8_t count = 0;
    size_t got = 0;
    if (auto e = f.read_at(at, &count, 1, got); e.failed()) return storage::dos_failure(path, e);
    if (got < 1) break;  // the open has refused such a file
    const size_t declared = cat.decl->keys[k].components.size();
    const std::string which = "the descriptor of key " + std::to_string(k + 1) + " claims " + std::to_string(count) +
                              " components";
    at += storage::kKeyDescriptorSize + uint64_t{count} * storage::kKeyComponentDescriptorSize;
    if (at > h.data_offset)
      problem(which + ", whose descriptors run past the data offset " + std::to_string(h.data_offset));
    else if (count != declared)
      problem(which + ", " + std::to_string(declared) + " declared");
  }
  if (h.data_offset < storage::kHeaderSize || h.data_offset > size) {
    problem("data offset " + std::to_string(h.data_offset) + " lies outside the file");
    return {};
  }
  if (h.record_length == 0) {  // the open refuses it (unlike the declaration's): no division by it here
    problem("record length 0 in the header");
    return {};
  }
  const uint64_t present = (size - h.data_offset) / h.record_length;
  if (h.record_count > present)
    problem("header says " + std::to_string(h.record_count) + " records, the file holds " + std::to_string(present));
  else if (h.record_count < present)
    problem("the file holds " + std::to_string(present) + " records, the header says " + std::to_string(h.record_count));
  if ((size - h.data_offset) % h.record_length != 0) problem("ends in a partial record");
  readable = static_cast<uint32_t>(std::min<uint64_t>(h.record_count, present));
  return {};
}

storage::CatalogError check_data_layout(const Catalog& cat, const std::string& path, std::vector<std::string>& problems) {
  auto failed = [](const runtime::Status& s) { return storage::CatalogAccess::error_of(s, "reading"); };
  platform::File f;
  if (auto e = f.open(path, platform::Access::kRead, platform::Share::kDenyWrite); e.failed())
    return failed(storage::dos_failure(path, e));
  uint64_t size = 0;
  if (auto e = f.size(size); e.failed()) return failed(storage::dos_failure(path, e));
  uint8_t raw[storage::kHeaderSize];
  size_t got = 0;
  if (auto e = f.read_at(0, raw, sizeof raw, got); e.failed()) return failed(storage::dos_failure(path, e));
  storage::DataHeader h;
  if (!storage::decode_header(storage::Bytes(raw, got), h)) {
    problems.push_back(path + ": the header is cut short");
    return {};
  }
  std::optional<uint32_t> readable;
  return failed(check_data_layout(cat, h, f, size, path, problems, readable));
}

runtime::Status HelpTopics::load(const std::string& path) {
  path_ = path;
  held_.clear();
  std::string bytes, why;
  if (!platform::read_regular_file(path, bytes, why)) return {runtime::err::kSuppliedMessage, path, why};
  if (!file_.load_index_from_memory(std::vector<uint8_t>(bytes.begin(), bytes.end())))
    return {runtime::err::kSuppliedMessage, path, "not a help file"};
  return {};
}

bool HelpTopics::holds(std::string_view topic) {
  const std::string key = help::topic_key(topic);
  if (auto it = held_.find(key); it != held_.end()) return it->second;
  const help::IndexEntry* entry = file_.find(key);
  const bool held = entry && file_.read_topic(*entry).has_value();
  held_.emplace(key, held);
  return held;
}

runtime::Status CatalogCheck::run() {
  problems_.clear();
  notes_.clear();
  warnings_.clear();
  missing_topics_.clear();
  check_selector_topics();
  if (runtime::Status s = check_records(); s.failed()) return s;
  check_repeated_numbers();
  if (runtime::Status s = check_memos(); s.failed()) return s;
  return check_key();
}

runtime::Status CatalogCheck::check_records() {
  const storage::DataHeader& h = file_.header();
  const std::string& path = file_.path();
  platform::File f;
  uint64_t size = 0;
  if (runtime::Status s = open_beside(f, path, size, [&](int fd) { return file_.same_data_file(fd); }); s.failed())
    return s;
  std::optional<uint32_t> readable;
  if (runtime::Status s = check_data_layout(cat_, h, f, size, path, problems_, readable); s.failed()) return s;
  if (!readable) return {};

  records_ = *readable;
  prefix_.assign(records_ + 1, {});
  key_of_.assign(records_ + 1, {});
  storage::RecordReader reader;
  reader.attach(&f, path, h.data_offset, h.record_length);
  std::vector<uint8_t> image(cat_.record_length());
  std::vector<uint8_t> value;
  storage::KeyFile& key = file_.key(0);
  uint32_t deleted = 0, first = 0, last = 0;
  for (uint32_t r = 1; r <= records_; ++r) {
    const storage::RecordReader::Result got = reader.read(r, prefix_[r], image);
    if (got == storage::RecordReader::Result::kFailed) return reader.fault();
    if (got == storage::RecordReader::Result::kDeleted) {
      ++deleted;
      continue;
    }
    if (!first) first = r;
    last = r;
    const int outs = image[cat_.outs_column().field->offset];
    if (outs < 1 || outs > cat_.max_outputs())
      problem(path, "record " + std::to_string(r) + " has OUTS " + std::to_string(outs) + ", not 1 to " +
                        std::to_string(cat_.max_outputs()));
    key.value_of(image, value);
    key_of_[r].assign(value.begin(), value.end());
    if (topics_) check_record_topics(r, image);
  }
  if (topics_)
    for (const auto& [topic, count] : missing_topics_)
      if (count > kShownOfAKind)
        problem(path, "and " + std::to_string(count - kShownOfAKind) + " more records name topic \"" + printable(topic) +
                          "\", which " + topics_->path() + " does not hold");
  auto header_says = [&](const char* what, uint32_t stated, uint32_t actual) {
    if (stated != actual)
      problem(path, std::string("header says ") + what + " " + std::to_string(stated) + ", it is " +
                        std::to_string(actual));
  };
  header_says("deleted count", h.deleted_count, deleted);
  header_says("first live record", h.first_live, first);
  header_says("last live record", h.last_live, last);
  // The free chain must run through deleted records only, each once.
  std::vector<bool> chained(records_ + 1);
  for (uint32_t r = h.free_record; r != 0; r = prefix_[r].link) {
    if (r > records_ || !prefix_[r].deleted()) {
      problem(path, "the free record chain leads to record " + std::to_string(r) + ", which is not deleted");
      break;
    }
    if (chained[r]) {
      problem(path, "the free record chain loops at record " + std::to_string(r));
      break;
    }
    chained[r] = true;
  }
  return {};
}

void CatalogCheck::check_record_topics(uint32_t r, const std::vector<uint8_t>& image) {
  for (const TopicField& field : topic_fields(cat_)) {
    const std::string name = app::detail::get_text(image, field.offset, 8);
    // A blank field names nothing; a handbook reference above 0 is a page of the handbook,
    // and the reserved name RETURN shows nothing.
    if (runtime::is_blank(name) || help::topic_key(name) == help::kReturnTopic) continue;
    if (field.page_above_zero && app::handbook_page(name) > 0) continue;
    if (topics_->holds(name)) continue;
    if (++missing_topics_[help::topic_key(name)] > kShownOfAKind) continue;
    problem(file_.path() + ":" + std::to_string(r),
            "model \"" + printable(app::detail::get_text(image, 0, 15)) + "\": " + field.name + " names topic \"" +
                printable(name) + "\", which " + topics_->path() + " does not hold");
  }
}

void CatalogCheck::check_selector_topics() {
  if (!topics_) return;
  for (const char* topic : kSelectorTopics)
    if (!topics_->holds(topic))
      problem(topics_->path(), std::string("topic \"") + topic + "\", which the selector shows, is not there");
}

void CatalogCheck::check_repeated_numbers() {
  // The live records ordered by key value, then by record number: a repeated number is one
  // run, found in a single pass, and the key check below searches each value once.
  by_key_.clear();
  for (uint32_t r = 1; r <= records_; ++r)
    if (!prefix_[r].deleted()) by_key_.push_back(r);
  std::stable_sort(by_key_.begin(), by_key_.end(), [&](uint32_t a, uint32_t b) { return key_of_[a] < key_of_[b]; });
  for (size_t i = 0; i < by_key_.size();) {
    size_t j = i + 1;
    while (j < by_key_.size() && key_of_[by_key_[j]] == key_of_[by_key_[i]]) ++j;
    if (j - i > 1) {
      std::string records;
      for (size_t k = i; k < j && k < i + 3; ++k) records += (k == i ? "" : ", ") + std::to_string(by_key_[k]);
      if (j - i > 3) records += ", ...";
      warning(file_.path(), "model number \"" + printable(key_of_[by_key_[i]]) + "\" is held by " +
                                std::to_string(j - i) + " records (" + records +
                                "): the selector lists each of them; build refuses a repeat");
    }
    i = j;
  }
}

runtime::Status CatalogCheck::check_memos() {
  if (!(cat_.decl->attributes & storage::kAttrHasMemo)) return {};
  const std::string path = storage::replace_extension(file_.path(), ".MEM");
  platform::File f;
  uint64_t size = 0;
  if (runtime::Status s = open_beside(f, path, size, [&](int fd) { return file_.same_memo_file(fd); }); s.failed())
    return s;
  const uint64_t blocks = size < storage::kMemoHeaderSize ? 0 : (size - storage::kMemoHeaderSize) / storage::kMemoBlockSize;
  storage::ReadAhead buffer(64 * 1024);
  std::map<uint32_t, uint32_t> owner;  // block -> record
  const size_t length = cat_.decl->memo_length;
  runtime::Status failure;  // a read of a link that failed: the check ends with it
  auto next_of = [&](uint32_t b) {
    const uint64_t at_byte = storage::kMemoHeaderSize + uint64_t{b - 1} * storage::kMemoBlockSize;
    const Bytes next = buffer.fetch(f, at_byte, 4);
    if (buffer.failure().failed() && failure.ok()) failure = storage::dos_failure(path, buffer.failure());
    return next.size() < 4 ? 0 : load_u32(next.data());
  };
  for (uint32_t r = 1; r <= records_ && r < prefix_.size(); ++r) {
    if (prefix_[r].deleted() || prefix_[r].link == 0) continue;
    const std::string rec = "record " + std::to_string(r) + ": ";
    // As the reader does: block after block until the memo field is full.
    std::set<uint32_t> chain;
    uint32_t b = prefix_[r].link;
    for (size_t at = 0; b != 0 && at < length; at += storage::kMemoBlockText) {
      if (b > blocks) {
        problem(path, rec + "memo block " + std::to_string(b) + " is beyond the " + std::to_string(blocks) +
                          " blocks of the memo file");
        b = 0;
        break;
      }
      if (!chain.insert(b).second) {
        problem(path, rec + "memo chain loops back to block " + std::to_string(b));
        b = 0;
        break;
      }
      if (auto [it, fresh] = owner.emplace(b, r); !fresh) {
        problem(path, "block " + std::to_string(b) + " belongs to the memos of records " + std::to_string(it->second) +
                          " and " + std::to_string(r));
        b = 0;
        break;
      }
      const uint32_t next = next_of(b);
      if (failure.failed()) return failure;
      if (at + storage::kMemoBlockText >= length && next != 0) {
        // The memo is full with this block: the reader stops here, but the chain goes on.
        const std::string where = next == b                 ? "names itself"
                                  : next == 0xFFFFFFFFu      ? "is 0xFFFFFFFF"
                                  : next > blocks            ? "lies past the " + std::to_string(blocks) + " blocks of the file"
                                                             : "goes on past the memo's " + std::to_string(length) + " bytes";
        problem(path, rec + "memo block " + std::to_string(b) + ", the last the memo fills, links on to block " +
                          std::to_string(next) + ", which " + where);
      }
      b = next;
    }
  }
  // Blocks no memo uses: room lost, nothing wrong for a reader.
  uint64_t unused = 0, first_unused = 0;
  for (uint64_t b = 1; b <= blocks; ++b)
    if (!owner.count(static_cast<uint32_t>(b)) && unused++ == 0) first_unused = b;
  if (unused)
    note(path, std::to_string(unused) + (unused == 1 ? " block belongs" : " blocks belong") + " to no memo (the first " +
                   std::to_string(first_unused) + ")");
  return {};
}

runtime::Status CatalogCheck::check_key() {
  storage::KeyFile& key = file_.key(0);
  const storage::KeyHeader& h = key.header();
  const std::string path = file_.key_path(0);
  const size_t problems_before = problems_.size();
  auto complain = [&](const std::string& what) { problem(path, what); };
  auto n2s = [](uint64_t v) { return std::to_string(v); };

  platform::File f;
  uint64_t size = 0;
  if (runtime::Status s = open_beside(f, path, size, [&](int fd) { return file_.same_key_file(0, fd); }); s.failed())
    return s;
  // Node n lies at n × 512; the header fills the place of node 0. Only the nodes the file
  // holds whole are read, and every walk below stays among them.
  const uint64_t whole = size / storage::kNodeSize;
  std::vector<storage::Node> nodes(std::max<uint64_t>(whole, 1));
  size_t got = 0;
  if (auto e = f.read_at(0, nodes.data(), static_cast<size_t>(whole) * storage::kNodeSize, got); e.failed())
    return storage::dos_failure(path, e);
  const uint32_t nodes_in_file = got >= storage::kNodeSize ? static_cast<uint32_t>(got / storage::kNodeSize - 1) : 0;
  if (h.node_count > nodes_in_file)
    complain("header says " + n2s(h.node_count) + " nodes, the file holds " + n2s(nodes_in_file));
  if (h.reserved != 0) note(path, "the reserved bytes 24-27 of the header are not zero");
  {
    bool unused_clear = true;
    for (size_t i = storage::kKeyHeaderSize; i < storage::kNodeSize && got >= storage::kNodeSize; ++i)
      unused_clear = unused_clear && nodes[0][i] == 0;
    if (!unused_clear) note(path, "the unused bytes 35-511 after the header are not zero");
  }
  if (h.levels == 0 && h.entry_count != 0)
    complain("header says 0 levels for " + n2s(h.entry_count) + " entries");
  const uint32_t limit = std::min(h.node_count, nodes_in_file);
  const size_t len = key.key_length(), capacity = storage::node_capacity(h.entry_size);
  auto valid = [&](uint32_t n) { return n >= 1 && n <= limit; };
  auto entries = [&](uint32_t n) { return std::min<size_t>(storage::node_entries(nodes[n]), capacity); };
  auto entry = [&](uint32_t n, size_t i) { return nodes[n].data() + storage::kNodeHeaderSize + i * h.entry_size; };
  auto key_at = [&](uint32_t n, size_t i) { return std::string(reinterpret_cast<const char*>(entry(n, i) + 4), len); };
  auto number_at = [&](uint32_t n, size_t i) { return load_u32(entry(n, i)); };
  if (!valid(h.root)) {
    complain("root node " + n2s(h.root) + " is not among the nodes 1 to " + n2s(limit) + " the file holds");
    return {};
  }

  // Walk each level from its first node; the first entry of a node leads one level down.
  // Every node is visited at most once, so the walk ends after at most `limit` nodes; the
  // header's level count is a claim to compare, not a bound to trust (0 is taken as 1, so
  // that the nodes are checked anyway).
  const uint32_t wanted_levels = std::max<uint32_t>(h.levels, 1);
  std::vector<std::vector<uint32_t>> levels;
  std::vector<bool> seen(limit + 1);
  size_t seen_count = 0;
  uint32_t first = h.root;
  for (;;) {
    std::vector<uint32_t> level;
    uint32_t previous = 0;
    for (uint32_t n = first; n != 0; n = storage::node_next(nodes[n])) {
      if (!valid(n)) {
        complain("node " + n2s(previous) + " links to node " + n2s(n) + ", outside the nodes 1 to " + n2s(limit));
        break;
      }
      if (seen[n]) {
        complain(previous ? "node " + n2s(previous) + " links back to node " + n2s(n) + ", met before"
                          : "node " + n2s(n) + " is met twice");
        break;
      }
      seen[n] = true;
      ++seen_count;
      if (storage::node_previous(nodes[n]) != previous)
        complain("node " + n2s(n) + " names node " + n2s(storage::node_previous(nodes[n])) + " as previous, not " +
                 n2s(previous));
      if (storage::node_entries(nodes[n]) > capacity)
        complain("node " + n2s(n) + " claims " + n2s(storage::node_entries(nodes[n])) + " entries, at most " +
                 n2s(capacity) + " fit");
      level.push_back(n);
      previous = n;
    }
    if (level.empty()) break;
    levels.push_back(level);
    if (levels.size() >= wanted_levels) break;
    // One level down, through the first entry of the level's first node.
    const uint32_t top = level.front();
    if (entries(top) == 0) {
      complain("node " + n2s(top) + " on level " + n2s(levels.size()) + " has no entry to lead one level down");
      break;
    }
    first = number_at(top, 0);
    if (!valid(first)) {
      complain("node " + n2s(top) + " leads down to node " + n2s(first) + ", outside the nodes 1 to " + n2s(limit));
      break;
    }
    if (seen[first]) {
      complain("node " + n2s(top) + " leads down to node " + n2s(first) + ", which is already on the tree" +
               (first == top ? " (itself)" : ""));
      break;
    }
  }
  if (levels.size() != wanted_levels || h.levels == 0)
    complain("header says " + n2s(h.levels) + " levels, the tree has " + n2s(levels.size()));
  if (levels.empty()) return {};
  if (levels.front().size() != 1) complain("the root level holds " + n2s(levels.front().size()) + " nodes, not 1");
  if (seen_count != h.node_count && h.node_count <= nodes_in_file)
    complain(h.node_count - seen_count == 1 ? "1 node lies on no level"
                                            : n2s(h.node_count - std::min<size_t>(seen_count, h.node_count)) +
                                                  " nodes lie on no level");

  for (size_t l = 0; l + 1 < levels.size(); ++l) {
    std::vector<uint32_t> children;
    for (uint32_t n : levels[l])
      for (size_t i = 0; i < entries(n); ++i) {
        const uint32_t child = number_at(n, i);
        children.push_back(child);
        if (!valid(child) || entries(child) == 0) continue;
        if (key_at(n, i) != key_at(child, entries(child) - 1))
          complain("node " + n2s(n) + " entry " + n2s(i + 1) + " does not hold the greatest key under node " +
                   n2s(child));
      }
    if (children != levels[l + 1])
      complain("the entries of level " + n2s(l + 1) + " do not lead to the nodes of level " + n2s(l + 2) +
               " in order");
  }

  // The leaves against the live records. A tree that has lost its way names every record:
  // after a few of a kind, the rest are counted.
  std::map<std::string, uint32_t> of_kind;
  auto per_record = [&](const std::string& kind, const std::string& what) {
    if (++of_kind[kind] <= kShownOfAKind) complain(what);
  };
  auto live = [&](uint32_t r) { return r >= 1 && r <= records_ && !prefix_[r].deleted(); };
  std::string prev_key;
  uint32_t prev_record = 0, count = 0, first_record = 0, last_record = 0;
  std::vector<bool> in_key(records_ + 1);
  for (uint32_t leaf : levels.back())
    for (size_t i = 0; i < entries(leaf); ++i) {
      const std::string k = key_at(leaf, i);
      const uint32_t r = number_at(leaf, i);
      if (count > 0 && (k < prev_key || (k == prev_key && r <= prev_record)))
        per_record("entries out of order", "entry \"" + printable(k) + "\" for record " + std::to_string(r) + " is out of order");
      if (!count) first_record = r;
      last_record = r;
      prev_key = k;
      prev_record = r;
      ++count;
      if (!live(r)) {
        per_record("entries naming no live record", "entry \"" + printable(k) + "\" names record " + std::to_string(r) +
                               ", which is not a live record");
        continue;
      }
      if (key_of_[r] != k)
        per_record("entries holding another key than their record's", "entry for record " + std::to_string(r) + " holds \"" + printable(k) +
                                "\", the record's key is \"" + printable(key_of_[r]) + "\"");
      if (in_key[r]) per_record("records in the key twice", "record " + std::to_string(r) + " is in the key twice");
      in_key[r] = true;
    }
  for (uint32_t r = 1; r <= records_; ++r)
    if (live(r) && !in_key[r])
      per_record("records missing from the key", "record " + std::to_string(r) + " (\"" + printable(key_of_[r]) + "\") is missing from the key");
  for (const auto& [kind, count] : of_kind)
    if (count > kShownOfAKind)
      complain("and " + std::to_string(count - kShownOfAKind) + " more " + kind);
  auto header_says = [&](const char* what, uint32_t stated, uint32_t actual) {
    if (stated != actual)
      complain("header says " + std::string(what) + " " + std::to_string(stated) + ", it is " + std::to_string(actual));
  };
  header_says("entry count", h.entry_count, count);
  header_says("last leaf", h.last_leaf, levels.back().empty() ? 0 : levels.back().back());
  header_says("first record", h.first_record, first_record);
  header_says("last record", h.last_record, last_record);
  header_says("component count", h.component_count, static_cast<uint32_t>(cat_.decl->keys[0].components.size()));

  // A sound tree: every live record must be found by the file layer's own search for its
  // key value and record number.
  // The search goes down by key value and then along the leaves to the record number: the
  // leaves are in order with every record in them (checked above), so a search that finds
  // the first record of a value finds the others of that value as well. One search per
  // value keeps the check linear however many records share one.
  if (problems_.size() != problems_before) return {};
  for (size_t i = 0; i < by_key_.size(); ++i) {
    const uint32_t r = by_key_[i];
    if (i > 0 && key_of_[by_key_[i - 1]] == key_of_[r]) continue;
    const Bytes value(reinterpret_cast<const uint8_t*>(key_of_[r].data()), key_of_[r].size());
    const storage::KeyPosition pos = key.search(value, r);
    if (key.failed()) return key.fault();
    if (pos.status != storage::KeyPosition::Status::kExact || pos.record != r)
      complain("the key search for record " + std::to_string(r) + " (\"" + printable(key_of_[r]) +
               "\") does not find it");
  }
  return {};
}

}  // namespace kx::kxcat
