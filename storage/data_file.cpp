#include "storage/data_file.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "runtime/runtime.h"
#include "runtime/stop.h"
#include "runtime/text.h"
#include "storage/dos_name.h"
#include "storage/io.h"

namespace kx::storage {

namespace err = runtime::err;
using platform::Access;
using platform::Share;
using runtime::Status;

namespace {

std::vector<DataFile*>& open_list() {
  static std::vector<DataFile*> files;
  return files;
}

void list_open_file(int handle, const char* kind, std::string state, const std::string& name) {
  if (!runtime::has_runtime()) return;
  runtime::OpenFileInfo info;
  info.handle = handle;
  info.kind = kind;
  for (size_t i = 0; i < 3 && i < state.size(); ++i) info.state[i] = state[i];
  info.name = name;
  runtime::rt().open_files.push_back(std::move(info));
}

void unlist_open_file(int handle) {
  if (!runtime::has_runtime() || handle < 0) return;
  auto& files = runtime::rt().open_files;
  files.erase(std::remove_if(files.begin(), files.end(), [&](const auto& f) { return f.handle == handle; }),
              files.end());
}

void clear_last_error() {
  if (runtime::has_runtime()) runtime::rt().last_error = 0;
}

// The wait of a file locked by another program: a pending Ctrl-Break is answered first.
void wait_a_second() {
  runtime::check_break();
  runtime::rt().backend.sleep_ms(1000);
}

constexpr uint16_t kMustMatch = kAttrOwnerProtected | kAttrScrambled | kAttrHasMemo | kAttrReuseDeleted;

std::string hex4(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%04X", v & 0xFFFF);
  return s;
}

std::string hex2(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%02X", v & 0xFF);
  return s;
}

// "what N in the header, M declared".
std::string differs(const char* what, uint64_t found, uint64_t declared, const char* where = "in the header") {
  return std::string(what) + " " + std::to_string(found) + " " + where + ", " + std::to_string(declared) + " declared";
}

}  // namespace

DataFile::DataFile(FileDeclaration declaration)
    : decl_(std::move(declaration)), record_(decl_.record_length, 0), memo_(decl_.memo_length, ' ') {}

DataFile::~DataFile() { release(); }

bool DataFile::holds_path(const std::string& path) const {
  if (data_.is_open() && data_.path() == path) return true;
  if (memo_file_.is_open() && memo_file_.opened_path() == path) return true;
  for (const KeyFile& k : keys_)
    if (k.is_open() && k.opened_path() == path) return true;
  return false;
}

std::string DataFile::key_path(size_t k) const {
  return replace_extension(path_, key_extension(static_cast<int>(k + 1), decl_.keys.at(k).is_index));
}

void DataFile::release() {
  memo_pending_ = false;  // the memo file goes: nothing can ask for the text any more
  unlist_open_file(data_.handle());
  unlist_open_file(memo_file_.handle());
  for (KeyFile& k : keys_) {
    unlist_open_file(k.handle());
    static_cast<void>(k.close());  // files given up: their close errors change nothing
  }
  keys_.clear();
  static_cast<void>(memo_file_.close());
  if (data_.is_open()) static_cast<void>(data_.close());
  if (open_) {
    auto& list = open_list();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  open_ = false;
}

void DataFile::register_files() {
  open_list().push_back(this);
  list_open_file(data_.handle(), "FILE", std::string("O ") + (read_only_ ? 'R' : ' '), path_);
  if (memo_file_.is_open()) list_open_file(memo_file_.handle(), "MEMO", "   ", memo_file_.path());
  for (size_t k = 0; k < keys_.size(); ++k)
    if (keys_[k].is_open()) list_open_file(keys_[k].handle(), decl_.keys[k].is_index ? "INDX" : "KEY", "   ", key_path(k));
}

Status DataFile::open() {
  clear_last_error();
  return open_file(false, "ERROR IN OPEN");
}

void DataFile::open_implicitly(std::string_view context) {
  Status s = open_file(true, context);
  if (s.failed()) runtime::raise_error(s.context.empty() ? context : s.context, s.code, s.reason);
}

Status DataFile::open_file(bool implicit, std::string_view context) {
  if (open_) return runtime::report(err::kFileAlreadyOpen, path_, "is open already");
  const std::string name = data_file_name(decl_.name);
  if (!valid_dos_name(name))
    return runtime::report(err::kInvalidFilename, std::string(context), "\"" + name + "\" is not a DOS file name");
  if (reserved_extension(extension_of(name)))
    runtime::raise_error("ERROR IN OPEN", err::kInvalidFileExtension,
                         "the extension of \"" + name + "\" is one of the runtime's own file kinds");
  path_ = full_path(name, directory_);
  withheld_.clear();

  // Whatever this open leaves half done is closed again when it ends without success.
  struct Abandon {
    DataFile* file;
    bool done = false;
    ~Abandon() {
      if (!done) file->release();
    }
  } abandon{this};

  try {
    Access access = Access::kReadWrite;
    read_only_ = false;
    if (data_.open(path_, Access::kReadWrite, Share::kDenyWrite).failed()) {
      access = Access::kRead;
      read_only_ = true;
      if (auto e = data_.open(path_, Access::kRead, Share::kDenyWrite); e.failed()) {
        note_dos_error(e);
        return runtime::report(e.code, path_, "cannot be opened");
      }
    }
    for (const DataFile* other : open_list()) {
      if (other != this && other->holds_path(data_.path()))
        return runtime::report(err::kFileAlreadyOpen, path_, "is open already under another declaration");
    }

    read_header(implicit, access);
    if (header_.attributes & kAttrRefused)
      return runtime::report(err::kDataFileMismatch, path_,
                             "attribute bit 4 is set (attribute word " + hex4(header_.attributes) + ")");
    if (header_.record_length != decl_.record_length + kRecordPrefix)
      runtime::raise_error(path_, err::kInvalidRecordDeclaration,
                           differs("record length", header_.record_length, decl_.record_length + kRecordPrefix));
    if (header_.key_count != decl_.keys.size())
      runtime::raise_error(path_, err::kInvalidRecordDeclaration,
                           differs("key count", header_.key_count, decl_.keys.size()));
    if ((header_.attributes & kMustMatch) != (decl_.attributes & kMustMatch))
      runtime::raise_error(path_, err::kInvalidRecordDeclaration,
                           "attribute word " + hex4(header_.attributes) + " in the header, " + hex4(decl_.attributes) +
                               " declared (bits 1, 2, 3 and 5 must agree)");
    const uint64_t key_descriptors_at = skip_field_descriptors();

    // The memo file is checked before the key descriptors.
    if (decl_.attributes & kAttrHasMemo) {
      const std::string memo_path = replace_extension(path_, ".MEM");
      if (header_.memo_length != decl_.memo_length)
        runtime::raise_error(memo_path, err::kInvalidRecordDeclaration,
                             differs("memo length", header_.memo_length, decl_.memo_length,
                                     "in the header of the data file"));
      if (Status s = memo_file_.open(memo_path, access); s.failed()) return s;
    }
    check_key_descriptors(key_descriptors_at);

    keys_.resize(decl_.keys.size());
    for (size_t k = 0; k < keys_.size(); ++k) {
      // Another file of this program, or one opened before this key, holding the path.
      auto in_use = [this, k](const std::string& p) {
        if (data_.path() == p || (memo_file_.is_open() && memo_file_.opened_path() == p)) return true;
        for (size_t j = 0; j < k; ++j)
          if (keys_[j].is_open() && keys_[j].opened_path() == p) return true;
        for (const DataFile* other : open_list())
          if (other != this && other->holds_path(p)) return true;
        return false;
      };
      if (Status s = keys_[k].open(key_path(k), decl_.keys[k], access, runtime::text_tables(), in_use); s.failed()) return s;
    }

    reader_.attach(&data_, path_, header_.data_offset, header_.record_length);
    rewrite_bit7();
  } catch (const std::bad_alloc&) {
    runtime::raise_error(path_, err::kInsufficientMemory, "no memory for the file's buffers");
  }

  open_ = true;
  abandon.done = true;
  register_files();
  position_ = 0;
  current_ = 0;
  has_current_ = false;
  start_pending_ = false;
  end_ = beginning_ = true;
  key_position_ = {};
  return read_only_ ? runtime::report(err::kFileOpenedReadOnly, path_, "could be opened for reading only") : Status::Ok();
}

void DataFile::read_header(bool implicit, Access access) {
  for (;;) {
    uint8_t raw[kHeaderSize];
    size_t got = 0;
    if (auto e = data_.read_at(0, raw, sizeof raw, got); e.failed()) fatal_dos_error(path_, e);
    if (got < kHeaderSize)
      runtime::raise_error(path_, err::kInvalidDataFile,
                           "the header is cut short: " + std::to_string(got) + " of 85 bytes");
    if (load_u16(raw) != kDataSignature)
      runtime::raise_error(path_, err::kInvalidDataFile,
                           "signature " + hex4(load_u16(raw)) + ", not 0x3346: not a data file");
    decode_header(Bytes(raw, got), header_);
    if (header_.deleted_count > header_.record_count)
      runtime::raise_error(path_, err::kInvalidDataFile,
                           "the header counts " + std::to_string(header_.deleted_count) + " deleted records among " +
                               std::to_string(header_.record_count));
    const uint16_t protection = kAttrOwnerProtected | kAttrScrambled;
    // Owner-protected and scrambled files cannot be read here; a declaration asking for
    // them is refused like one that differs from its file.
    if ((header_.attributes & protection) != (decl_.attributes & protection) || (decl_.attributes & protection))
      runtime::raise_error(path_, err::kInvalidRecordDeclaration,
                           "attribute word " + hex4(header_.attributes) + " in the header, " +
                               hex4(decl_.attributes) + " declared: owner protection and scrambling must agree");
    if (!header_.locked()) return;
    if (implicit) {
      wait_a_second();
      continue;
    }
    // The selector's own open takes a lock as stale. A transaction log beside the file is
    // taken for exclusive use once to see that nobody is writing it; nothing here writes
    // transaction logs, so it is left as it is.
    const std::string log = replace_extension(path_, ".LOG");
    if (!repairs_) {
      // The file stays as it is: the repair is noted, and a held log is not waited for.
      withheld_.push_back(std::string("is marked locked (lock bit or busy marker set): the selector's open takes "
                                      "the lock as stale and clears it") +
                          (platform::file_exists(log) ? "; a transaction log " + log + " lies beside it" : ""));
      return;
    }
    if (platform::file_exists(log)) {
      platform::File log_file;
      if (log_file.open(log, access, Share::kExclusive).failed()) {
        wait_a_second();
        continue;
      }
      static_cast<void>(log_file.close());
    }
    // The busy marker goes with the lock bit: a marker left standing would make every
    // later OPEN repair the header again and an implicit open wait for ever.
    store_u16(raw + kHeaderAttributesAt, static_cast<uint16_t>(header_.attributes & ~kAttrLocked));
    store_u32(raw + kHeaderBusyAt, 0);
    store_u16(raw + kHeaderChecksumAt, 0);
    if (auto e = data_.write_at(0, raw, kHeaderSize); e.failed()) fatal_dos_error(path_, e);
    header_.attributes &= static_cast<uint16_t>(~kAttrLocked);
    header_.busy = 0;
    header_.checksum = 0;
    return;
  }
}

uint64_t DataFile::skip_field_descriptors() {
  const uint64_t at = kHeaderSize + static_cast<uint64_t>(header_.field_descriptors) * kFieldDescriptorSize;
  if (const uint64_t size = data_size(); size < at)
    runtime::raise_error(path_, err::kInvalidRecordDeclaration,
                         "the " + std::to_string(header_.field_descriptors) + " field descriptors run past the end of "
                             "the file (" + std::to_string(size) + " bytes)");
  return at;
}

uint64_t DataFile::data_size() const {
  uint64_t size = 0;
  if (auto e = data_.size(size); e.failed()) fatal_dos_error(path_, e);
  return size;
}

void DataFile::check_key_descriptors(uint64_t at) {
  const uint64_t size = data_size();
  for (size_t k = 0; k < decl_.keys.size(); ++k) {
    uint8_t d[kKeyDescriptorSize];
    size_t got = 0;
    if (auto e = data_.read_at(at, d, sizeof d, got); e.failed()) fatal_dos_error(path_, e);
    const std::string which = "the data file's descriptor of key " + std::to_string(k + 1);
    if (got < sizeof d) runtime::raise_error(key_path(k), err::kInvalidKeyFile, which + " is cut short");
    at += kKeyDescriptorSize + static_cast<uint64_t>(d[0]) * kKeyComponentDescriptorSize;
    if (size < at)
      runtime::raise_error(key_path(k), err::kInvalidKeyFile,
                           which + " claims " + std::to_string(d[0]) + " components, which run past the end of " +
                               path_);
    const KeyDeclaration& key = decl_.keys[k];
    if (key.is_index) continue;
    if (d[18] != key.length)
      runtime::raise_error(key_path(k), err::kInvalidKeyDeclaration,
                           differs("key length", d[18], key.length, ("in " + which).c_str()));
    if ((d[17] & kKeyCheckedBits) != (key.attributes & kKeyCheckedBits))
      runtime::raise_error(key_path(k), err::kInvalidKeyDeclaration,
                           "key attributes " + hex2(d[17]) + " in " + which + ", " + hex2(key.attributes) +
                               " declared (bits 4-6 must agree)");
  }
}

void DataFile::rewrite_bit7() {
  if (((header_.attributes ^ decl_.attributes) & kAttrBit7) == 0) return;
  if (!repairs_) {
    withheld_.push_back("attribute bit 7 differs from the declaration: the selector's open rewrites the header");
    return;
  }
  uint8_t raw[kHeaderSize];
  size_t got = 0;
  if (auto e = data_.read_at(0, raw, sizeof raw, got); e.failed()) fatal_dos_error(path_, e);
  if (got < kHeaderSize)
    runtime::raise_error(path_, err::kInvalidDataFile, "the header is cut short: " + std::to_string(got) + " of 85 bytes");
  DataHeader h;
  decode_header(Bytes(raw, got), h);
  h.attributes = static_cast<uint16_t>((h.attributes & ~kAttrBit7) | (decl_.attributes & kAttrBit7));
  h.busy = 0;
  h.checksum = 0;
  encode_header(h, raw);
  if (auto e = data_.write_at(0, raw, kHeaderSize); e.failed()) fatal_dos_error(path_, e);
  if (auto e = data_.sync(); e.failed()) fatal_dos_error(path_, e);
  header_.attributes = h.attributes;
  header_.busy = 0;
  header_.checksum = 0;
}

bool DataFile::read_record(uint32_t n) {
  if (!reader_.read(n, prefix_, record_)) return false;
  take_record();
  return true;
}

void DataFile::take_record() {
  for (KeyFile& k : keys_)
    if (k.is_open()) k.take_value(record_);
  if (memo_file_.is_open()) {
    if (memo_checks_) memo_file_.check(prefix_.link, memo_.size());
    memo_link_ = prefix_.link;
    memo_pending_ = true;
  }
}

void DataFile::fill_memo() {
  memo_pending_ = false;
  if (!memo_file_.is_open()) return;
  // Should the read end in a fatal error, memo_ holds part of a memo: none of it is blank.
  const size_t used = memo_used_;
  memo_used_ = memo_.size();
  memo_used_ = memo_file_.read(memo_link_, memo_, used);
}

std::string_view DataFile::memo_text() {
  if (memo_pending_) fill_memo();
  return std::string_view(memo_.data(), memo_.size());
}

void DataFile::begin_set(Order order, std::string_view context) {
  clear_last_error();
  if (!open_) open_implicitly(context);
  end_ = beginning_ = start_pending_ = false;
  order_ = order;
}

void DataFile::set() {
  begin_set(Order::kRecord, "ERROR IN SET");
  if (header_.live_count() == 0) {
    position_ = 0;
    end_ = beginning_ = true;
    return;
  }
  position_ = 1;
  start_pending_ = true;
}

void DataFile::set(int64_t n) {
  begin_set(Order::kRecord, "ERROR IN SET");
  if (header_.live_count() == 0) {
    position_ = 0;
    end_ = beginning_ = true;
    return;
  }
  if (n > static_cast<int64_t>(header_.record_count)) {
    n = header_.record_count;
    end_ = true;
  } else if (n <= 0) {
    n = 1;
    beginning_ = true;
  }
  position_ = static_cast<uint32_t>(n);
  start_pending_ = true;
}

KeyFile& DataFile::open_key(size_t key) const {
  if (key >= keys_.size() || !keys_[key].is_open())
    runtime::raise_error(path_.empty() ? std::string_view("ERROR IN SET") : std::string_view(path_),
                         err::kFileNotOpen, "key " + std::to_string(key + 1) + " is not open");
  return keys_[key];
}

void DataFile::set_key(size_t key) { set_key_entry(key, 1); }

void DataFile::set_key_value(size_t key, std::optional<uint32_t> record) {
  begin_set(Order::kKey, "ERROR IN SET");
  KeyFile& k = open_key(key);
  order_key_ = key;
  std::vector<uint8_t> value;
  k.value_of(record_, value);
  key_position_ = k.search(value, record);
  start_pending_ = true;
  if (header_.live_count() == 0) end_ = beginning_ = true;
}

void DataFile::set_key_entry(size_t key, uint64_t n) {
  begin_set(Order::kKey, "ERROR IN SET");
  KeyFile& k = open_key(key);
  order_key_ = key;
  key_position_ = k.kth(n);
  start_pending_ = true;
  if (header_.live_count() == 0) end_ = beginning_ = true;
}

Status DataFile::next() {
  clear_last_error();
  if (!open_) {
    end_ = true;
    return runtime::report(err::kRecordNotAvailable, "ERROR IN NEXT");
  }
  if (header_.record_count == 0 || order_ == Order::kNone) {
    end_ = true;
    return runtime::report(err::kRecordNotAvailable, path_);
  }
  end_ = beginning_ = has_current_ = false;
  if (order_ == Order::kKey) return next_by_key();
  // Record-number order. The fast path takes records straight out of the data file's
  // read-ahead window, with one bounds check per window rather than per record: the deleted
  // records the window holds are skipped there, and the first live record it holds whole is
  // taken, its memo read as by read_record. A record the window does not hold whole goes
  // through read_record, which reads a new window from that very record, so that a record
  // the file cuts short is fatal at that record, as without the fast path.
  uint64_t n = start_pending_ ? position_ : uint64_t{position_} + 1;
  start_pending_ = false;
  const uint64_t last = header_.record_count;
  for (;;) {
    if (n == 0 || n > last) {
      end_ = true;
      return runtime::report(err::kRecordNotAvailable, path_);
    }
    uint32_t skipped = 0;
    const uint8_t* held = reader_.live_in_window(n, last, skipped);
    if (skipped) runtime::check_break();
    if (held) {
      RecordReader::take(held, prefix_, record_);
      take_record();
      break;
    }
    if (n > last) continue;
    if (read_record(static_cast<uint32_t>(n))) break;
    runtime::check_break();
    ++n;
  }
  position_ = static_cast<uint32_t>(n);
  current_ = position_;
  has_current_ = true;
  if (position_ == header_.last_live) end_ = true;
  return Status::Ok();
}

void DataFile::set_scattered_reads(bool scattered) {
  constexpr size_t kPage = 4096;
  reader_.set_window(scattered ? kPage : RecordReader::kWindow);
  memo_file_.set_window(scattered ? kPage : MemoFile::kWindow);
}

void DataFile::scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record) {
  set();
  has_current_ = false;
  if (eof()) return;
  const uint64_t last = header_.record_count;
  const bool check_memos = memo_checks_ && memo_file_.is_open();
  uint32_t handed = 0;
  bool at_last_live = false;
  for (uint64_t n = 1; n <= last;) {
    uint32_t skipped = 0;
    const uint8_t* held = reader_.live_in_window(n, last, skipped);
    if (skipped) runtime::check_break();
    std::span<const uint8_t> image;
    uint32_t link = 0;
    if (held) {
      image = std::span<const uint8_t>(held + kRecordPrefix, record_.size());
      link = load_u32(held + 1);
    } else if (n > last) {
      break;
    } else if (reader_.read(static_cast<uint32_t>(n), prefix_, record_)) {
      // A window that did not hold the record whole: read() read a new one from it.
      image = record_;
      link = prefix_.link;
    } else {
      runtime::check_break();
      ++n;
      continue;
    }
    if (check_memos) memo_file_.check(link, memo_.size());
    handed = static_cast<uint32_t>(n);
    on_record(handed, image);
    if (n == header_.last_live) {
      at_last_live = true;
      break;
    }
    ++n;
  }
  end_ = true;
  start_pending_ = false;
  if (handed == 0) return;
  // The last record handed into the record buffer, as the NEXT that read it left it; a
  // NEXT that then found no record (the stated last live record beyond the file's end)
  // left no current record.
  static_cast<void>(read_record(handed));
  position_ = handed;
  current_ = handed;
  has_current_ = at_last_live;
}

Status DataFile::next_by_key() {
  KeyFile& key = open_key(order_key_);
  uint32_t record = 0;
  for (;;) {
    if (start_pending_) {
      start_pending_ = false;
      if (key_position_.status == KeyPosition::Status::kPastEnd) {
        end_ = true;
        return runtime::report(err::kRecordNotAvailable, path_);
      }
    } else if (!key.next(key_position_)) {
      end_ = true;
      return runtime::report(err::kRecordNotAvailable, path_);
    }
    record = key_position_.record;
    // An entry naming a record the data file does not have is a damaged key file.
    if (record == 0 || record > header_.record_count)
      runtime::raise_error(key.path(), err::kInvalidKeyFile,
                           "a key entry names record " + std::to_string(record) + ", the data file has records 1 to " +
                               std::to_string(header_.record_count));
    if (read_record(record)) break;
    runtime::check_break();
  }
  current_ = record;
  has_current_ = true;
  if (record == key.header().last_record) end_ = true;
  return Status::Ok();
}

bool DataFile::eof() const { return !open_ || header_.live_count() == 0 || end_; }

uint32_t DataFile::pointer() const { return open_ && has_current_ ? current_ : 0; }

uint64_t DataFile::key_pointer(size_t key) {
  if (!open_ || !has_current_) return 0;
  return open_key(key).ordinal(current_);
}

Status DataFile::get(int64_t n) {
  clear_last_error();
  if (!open_) open_implicitly("ERROR FROM GET");
  has_current_ = false;
  if (n < 1 || n > static_cast<int64_t>(header_.record_count) || header_.live_count() == 0)
    return runtime::report(err::kRecordNotFound, path_,
                           "record " + std::to_string(n) + " is not among records 1 to " +
                               std::to_string(header_.record_count) +
                               (header_.live_count() == 0 ? " (none of them live)" : ""));
  if (!read_record(static_cast<uint32_t>(n)))
    return runtime::report(err::kRecordNotFound, path_, "record " + std::to_string(n) + " is deleted");
  current_ = static_cast<uint32_t>(n);
  has_current_ = true;
  return Status::Ok();
}

Status DataFile::close() {
  clear_last_error();
  if (!open_) return runtime::report(err::kFileNotOpen, "ERROR IN CLOSE");
  // The memo of the record last read stays in the field after the file is closed; one
  // whose chain was never walked is dropped rather than read now (a damaged chain would
  // fail a CLOSE that has nothing to do with it).
  if (memo_pending_ && memo_checks_) {
    fill_memo();
  } else if (memo_pending_) {
    memo_pending_ = false;
    std::fill_n(memo_.begin(), std::min(memo_used_, memo_.size()), ' ');
    memo_used_ = 0;
  }
  platform::DosError first;
  auto keep = [&](platform::DosError e) {
    if (e.failed() && !first.failed()) first = e;
  };
  unlist_open_file(data_.handle());
  unlist_open_file(memo_file_.handle());
  for (KeyFile& k : keys_) {
    unlist_open_file(k.handle());
    keep(k.close());
  }
  keep(memo_file_.close());
  keep(data_.close());
  release();
  if (first.failed()) {
    note_dos_error(first);
    runtime::raise_error("ERROR IN CLOSE", first.code);
  }
  return Status::Ok();
}

void close_all() {
  std::vector<DataFile*> files = open_list();
  for (DataFile* f : files)
    if (f->is_open()) static_cast<void>(f->close());
}

}  // namespace kx::storage
