/*
 * Opens a data file with its memo and key files as one consistent set, then reads records by
 * number, in record order or in key order. An open is repeated while a catalog build may be
 * swapping the files; each try checks the files against the declaration and closes them again
 * unless it succeeds. A set call only picks the order and the starting point, and next() does the
 * reading. Records read either way pass through take_record(), which feeds the keys and notes the
 * memo link, leaving the text to fill_memo(). Record-reading errors are kept in failure_ for the
 * caller.
 */
#include "storage/data_store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <new>

#include "storage/catalog_edition.h"
#include "storage/dos_name.h"

namespace kx::storage {

namespace err = runtime::err;
using platform::Access;
using platform::Share;

namespace {

// A difference in one of these attribute bits ends the open, whereas a difference in kAttrBit7 is
// settled by rewrite_bit7(), which adapts the file's header to the declaration.
constexpr uint16_t kMustMatch = kAttrOwnerProtected | kAttrScrambled | kAttrHasMemo | kAttrReuseDeleted;

// Shows the low 16 bits as four digits: 10 becomes "0x000A", six characters and a terminator in a
// buffer of eight.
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

// The same error, fatal.
Status made_fatal(Status s) {
  s.fatal = true;
  return s;
}

}  // namespace

// The parameter has been moved from, so both buffers take their sizes from decl_. Members are
// initialised in the order the class declares them, so decl_ has to stand before record_ and memo_
// there.
DataStore::DataStore(FileDeclaration declaration, FileEnv& env)
    : decl_(std::move(declaration)), env_(env), record_(decl_.record_length, 0), memo_(decl_.memo_length, ' ') {}

DataStore::~DataStore() { release(); }

// Compares the text of the paths, so two spellings of one file count as different here;
// same_data_file() and same_memo_file() compare the open files themselves.
bool DataStore::holds_path(const std::string& path) const {
  if (data_.is_open() && data_.path() == path) return true;
  if (memo_file_.is_open() && memo_file_.opened_path() == path) return true;
  for (const KeyFile& k : keys_)
    if (k.is_open() && k.opened_path() == path) return true;
  return false;
}

// k counts from 0 but the extensions count from 1, so key 0 gets the extension of key number 1.
std::string DataStore::key_path(size_t k) const {
  return replace_extension(path_, key_extension(static_cast<int>(k + 1), decl_.keys.at(k).is_index));
}

// A negative handle stands for a file that is not open, and an environment may keep no list; in
// both cases there is nothing to remove.
void DataStore::unlist(int handle) {
  std::vector<runtime::OpenFileInfo>* files = env_.open_files();
  if (!files || handle < 0) return;
  files->erase(std::remove_if(files->begin(), files->end(), [&](const auto& f) { return f.handle == handle; }),
               files->end());
}

// Gives up the files in whatever state the store is: after an open that failed halfway, at the end
// of close() or on destruction. Handles are taken off the environment's list before their files
// are closed, because the list is searched by handle.
void DataStore::release() {
  memo_pending_ = false;  // the memo file goes: nothing can ask for the text any more
  unlist(data_.handle());
  unlist(memo_file_.handle());
  for (KeyFile& k : keys_) {
    unlist(k.handle());
    static_cast<void>(k.close());  // files given up: their close errors change nothing
  }
  keys_.clear();
  static_cast<void>(memo_file_.close());
  if (data_.is_open()) static_cast<void>(data_.close());
  // Only a completed open puts the store on this list, so one abandoned halfway has nothing to
  // take off.
  if (open_) {
    auto& list = env_.data_files();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  open_ = false;
}

// Makes the finished open visible to the rest of the program: other stores find this one through
// data_files() when they check whether a path is in use. The list of open files is optional, the
// list of stores is not.
void DataStore::register_files() {
  env_.data_files().push_back(this);
  std::vector<runtime::OpenFileInfo>* files = env_.open_files();
  if (!files) return;
  auto list = [&](int handle, const char* kind, const std::string& state, const std::string& name) {
    runtime::OpenFileInfo info;
    info.handle = handle;
    info.kind = kind;
    // At most three characters are copied; a data file open for reading only gives 'O', a blank
    // and 'R'.
    for (size_t i = 0; i < 3 && i < state.size(); ++i) info.state[i] = state[i];
    info.name = name;
    files->push_back(std::move(info));
  };
  list(data_.handle(), "FILE", std::string("O ") + (read_only_ ? 'R' : ' '), path_);
  if (memo_file_.is_open()) list(memo_file_.handle(), "MEMO", "   ", memo_file_.path());
  for (size_t k = 0; k < keys_.size(); ++k)
    if (keys_[k].is_open()) list(keys_[k].handle(), decl_.keys[k].is_index ? "INDX" : "KEY", "   ", key_path(k));
}

Status DataStore::stopped() const {
  return fatal(err::kControlBreak, path_.empty() ? decl_.name : path_, "the run was stopped");
}

// The wait of a file locked by another program: a pending Ctrl-Break is answered first.
Status DataStore::wait_a_second() {
  // The break is looked for before the sleep, so a caller looping on a locked file notices a key
  // press after about one second at most.
  if (env_.break_requested()) return stopped();
  env_.wait_ms(1000);
  return {};
}

Status DataStore::open() { return open_file(false, "ERROR IN OPEN"); }

// An open made on behalf of another statement turns its failures fatal and puts that statement's
// context on those that have none. It also waits for a locked file, where open() takes the lock as
// stale.
Status DataStore::open_implicitly(std::string_view context) {
  Status s = open_file(true, context);
  if (s.failed() && s.context.empty()) s.context = std::string(context);
  return s.failed() ? made_fatal(std::move(s)) : s;
}

// Checks the name once, then repeats open_edition() until a try meets a settled set of files. The
// Status of a try, success or failure, counts only if changed stayed false.
Status DataStore::open_file(bool implicit, std::string_view context) {
  if (open_) return reported(err::kFileAlreadyOpen, path_, "is open already");
  // Every file of the catalog (and its lock and journal) opened under the env's context.
  const platform::FileContextScope files(env_.file_context());
  const std::string name = data_file_name(decl_.name);
  if (!valid_dos_name(name))
    return reported(err::kInvalidFilename, std::string(context), "\"" + name + "\" is not a DOS file name");
  // The memo and key files take the data file's name with another extension, so a data file using
  // one of those extensions could collide with its own companions.
  if (reserved_extension(extension_of(name)))
    return fatal(err::kInvalidFileExtension, "ERROR IN OPEN",
                 "the extension of \"" + name + "\" is one of the runtime's own file kinds");
  path_ = full_path(name, directory_);

  const CatalogEdition edition = CatalogEdition::of_data_file(path_);
  const int attempts = edition_attempts();
  for (int attempt = 1;; ++attempt) {
    const bool last = attempt >= attempts;
    // Under the folder's shared lock no build renames files. Without it (a build renaming,
    // or a folder that cannot be locked) a journal standing means a build may be moving the
    // files; either way the opens are checked afterwards.
    EditionLock lock;
    // With build_lock_held_ set, the lock counts as held without being requested. Otherwise it
    // covers one try only and is released before the wait below, so a build is not kept out while
    // this loop sleeps.
    const EditionLock::Shared shared = build_lock_held_ ? EditionLock::Shared::kHeld : lock.try_lock_shared(edition);
    const bool building = shared != EditionLock::Shared::kHeld;
    bool changed = false;
    // While the lock is busy the files are left alone, except on the last attempt. With 100
    // attempts, 1 to 99 skip the open when the lock is busy and number 100 goes ahead; it no
    // longer takes a standing journal for a change, only a name that has come to mean another
    // file.
    if (shared != EditionLock::Shared::kBusy || last) {
      Status s = open_edition(implicit, building && !last, changed);
      lock.release();
      if (!changed) {
        // Only the reason is replaced, and only when the missing file is the data file itself: a
        // missing memo or key file carries another context and keeps its own message.
        if (s.code == err::kFileNotFound && s.context == path_ && edition.interrupted())
          s.reason = shared == EditionLock::Shared::kBusy
                         ? edition.tag() + ".DAT is being replaced by a kxcat build in " + edition.dir() +
                               ": try again when it has finished"
                         : edition.interrupted_message();
        return s;
      }
    }
    if (last)
      return reported(err::kSharingViolation, path_,
                      "was replaced by a build while it was being opened (" + std::to_string(attempts) +
                          (attempts == 1 ? " attempt)" : " attempts)"));
    if (env_.break_requested()) return stopped();
    env_.wait_ms(kEditionWaitMs);
  }
}

namespace {
// One limit for all stores of the process, atomic so that it can be set while another thread opens
// a file.
std::atomic<int> edition_attempt_count{100};
}  // namespace

int DataStore::edition_attempts() { return edition_attempt_count.load(); }
// Values below 1 become 1, so that the number in the failure text agrees with the single try that
// open_file() makes in any case.
void DataStore::set_edition_attempts(int attempts) { edition_attempt_count.store(std::max(attempts, 1)); }

bool DataStore::same_data_file(int fd) const { return platform::same_open_file(data_.handle(), fd); }
bool DataStore::same_memo_file(int fd) const { return platform::same_open_file(memo_file_.handle(), fd); }
// Both stores must be open on the same data file, and a memo file must be open in both or in
// neither. Key files are not compared.
bool DataStore::same_files_as(const DataStore& other) const {
  return open_ && other.open_ && other.same_data_file(data_.handle()) &&
         memo_file_.is_open() == other.memo_file_.is_open() &&
         (!memo_file_.is_open() || other.same_memo_file(memo_file_.handle()));
}

bool DataStore::same_key_file(size_t k, int fd) const {
  return k < keys_.size() && platform::same_open_file(keys_[k].handle(), fd);
}

// A handle stays with the file it opened even when the name is later given to a new file, so
// asking each name whether it still means its handle reveals a replacement. Files that are not
// open have a negative handle and pass.
bool DataStore::names_hold() const {
  auto holds = [](int fd, const std::string& path) { return fd < 0 || platform::names_open_file(path, fd); };
  if (!holds(data_.handle(), data_.path()) || !holds(memo_file_.handle(), memo_file_.opened_path())) return false;
  for (const KeyFile& k : keys_)
    if (!holds(k.handle(), k.opened_path())) return false;
  return true;
}

// One try at opening the whole set: data file, memo file, then keys, each checked against the
// declaration on the way. The store becomes open only at the very end. When changed comes back
// true, the returned Status has no meaning and the caller tries again.
Status DataStore::open_edition(bool implicit, bool journal_counts, bool& changed) {
  withheld_.clear();
  // Whatever this open leaves half done is closed again when it ends without success; a
  // failure met among files of two editions is one to try again.
  struct Abandon {
    DataStore* file;
    bool journal_counts;
    bool& changed;
    bool done = false;
    ~Abandon() {
      if (done) return;
      // The names must be asked before release() closes the handles they are compared with. An
      // error met while a name no longer holds may come from mixing old and new files, so it is
      // turned into another try. The flag belongs to the caller, who therefore sees it although it
      // is set after the return value is made.
      if (!file->names_hold() || (journal_counts && CatalogEdition::of_data_file(file->path_).journal_stands()))
        changed = true;
      file->release();
    }
  } abandon{this, journal_counts, changed};
  // The DOS error of a missing index, which does not end the open, stays with its result.
  platform::DosError noted;
  auto with_noted = [&](Status s) {
    // A result with a DOS error of its own keeps it. Otherwise the remembered one becomes the main
    // DOS code of an error, or goes into the noted fields when there is no error.
    if (s.dos_code == 0 && s.noted_dos_code == 0 && noted.failed()) {
      if (s.code != 0) {
        s.dos_code = noted.code;
        s.dos_extended = noted.extended;
      } else {
        s.noted_dos_code = noted.code;
        s.noted_dos_extended = noted.extended;
      }
    }
    return s;
  };

  try {
    Access access = Access::kReadWrite;
    read_only_ = false;
    // Writing is tried first unless only reading is wanted, and a failure there falls back to
    // reading; only a second failure ends the open. The memo and key files are then opened with
    // the access that the data file got.
    if (reading_only_ || data_.open(path_, Access::kReadWrite, Share::kDenyWrite).failed()) {
      access = Access::kRead;
      read_only_ = true;
      if (auto e = data_.open(path_, Access::kRead, Share::kDenyWrite); e.failed())
        return open_failure(e.code, path_, "cannot be opened", e);
    }
    opened(data_.path());
    // Each store keeps its own copy of the header, so two stores on one file could disagree about
    // its state; the second one is turned away.
    for (const DataStore* other : env_.data_files()) {
      if (other != this && other->holds_path(data_.path()))
        return reported(err::kFileAlreadyOpen, path_, "is open already under another declaration");
    }

    if (Status s = read_header(implicit, access); s.failed()) return s;
    if (header_.attributes & kAttrRefused)
      return reported(err::kDataFileMismatch, path_,
                      "attribute bit 4 is set (attribute word " + hex4(header_.attributes) + ")");
    // The header counts the 5-byte prefix and the declaration does not: a declared length of 100
    // needs 105 here. The record buffer has the declared size, so a different length would
    // misplace the fields read into it.
    if (header_.record_length != decl_.record_length + kRecordPrefix)
      return fatal(err::kInvalidRecordDeclaration, path_,
                   differs("record length", header_.record_length, decl_.record_length + kRecordPrefix));
    if (header_.key_count != decl_.keys.size())
      return fatal(err::kInvalidRecordDeclaration, path_, differs("key count", header_.key_count, decl_.keys.size()));
    if ((header_.attributes & kMustMatch) != (decl_.attributes & kMustMatch))
      return fatal(err::kInvalidRecordDeclaration, path_,
                   "attribute word " + hex4(header_.attributes) + " in the header, " + hex4(decl_.attributes) +
                       " declared (bits 1, 2, 3 and 5 must agree)");
    uint64_t key_descriptors_at = 0;
    if (Status s = skip_field_descriptors(key_descriptors_at); s.failed()) return s;

    // The memo file is checked before the key descriptors.
    if (decl_.attributes & kAttrHasMemo) {
      const std::string memo_path = replace_extension(path_, ".MEM");
      // The length is compared with the data file's header before the memo file is touched, though
      // the error names the memo file.
      if (header_.memo_length != decl_.memo_length)
        return fatal(err::kInvalidRecordDeclaration, memo_path,
                     differs("memo length", header_.memo_length, decl_.memo_length, "in the header of the data file"));
      if (Status s = memo_file_.open(memo_path, access); s.failed()) return s;
      opened(memo_file_.opened_path());
    }
    if (Status s = check_key_descriptors(key_descriptors_at); s.failed()) return s;

    // Sized in full before the loop so that positions in keys_ match those in decl_.keys. A
    // missing index leaves its entry closed instead of removing it, which is why users of keys_
    // test is_open() first.
    keys_.resize(decl_.keys.size());
    for (size_t k = 0; k < keys_.size(); ++k) {
      // Another file of this program, or one opened before this key, holding the path.
      auto in_use = [this, k](const std::string& p) {
        if (data_.path() == p || (memo_file_.is_open() && memo_file_.opened_path() == p)) return true;
        for (size_t j = 0; j < k; ++j)
          if (keys_[j].is_open() && keys_[j].opened_path() == p) return true;
        for (const DataStore* other : env_.data_files())
          if (other != this && other->holds_path(p)) return true;
        return false;
      };
      // The check is handed over as a callback because the key file settles its own path while
      // opening. It covers the data file, the memo file, keys opened earlier in this loop and the
      // other stores.
      Status s = keys_[k].open(key_path(k), decl_.keys[k], access, env_.tables(), in_use);
      if (s.failed()) return with_noted(std::move(s));
      if (keys_[k].is_open()) opened(keys_[k].opened_path());
      // The loop goes on after such a result; should a later key note another DOS error, that one
      // replaces it.
      if (s.noted_dos_code) noted = {s.noted_dos_code, s.noted_dos_extended};
    }

    // The reader works out each record's place from these two header values, so it is attached
    // only after the length has been checked.
    reader_.attach(&data_, path_, header_.data_offset, header_.record_length);
    if (Status s = rewrite_bit7(); s.failed()) return with_noted(std::move(s));
  } catch (const std::bad_alloc&) {
    return with_noted(fatal(err::kInsufficientMemory, path_, "no memory for the file's buffers"));
  }
  // The names checked once every file is open: each still names the file opened (so none
  // was replaced under the opens), and no build is on its way.
  if (!names_hold() || (journal_counts && CatalogEdition::of_data_file(path_).journal_stands())) {
    // The empty Status is not a success: done is still false, so Abandon closes the files on the
    // way out.
    changed = true;
    return {};
  }

  // From here the files stay open. The flag goes with the registration that follows, since
  // release() takes the store off the list only while open_ is set.
  open_ = true;
  abandon.done = true;
  register_files();
  position_ = 0;
  current_ = 0;
  has_current_ = false;
  start_pending_ = false;
  // No position has been chosen yet, so eof() answers true until a set call picks one.
  end_ = beginning_ = true;
  key_position_ = {};
  // The read-only notice comes with a store that is open and usable: done is set already, so this
  // return closes nothing.
  return with_noted(read_only_ ? reported(err::kFileOpenedReadOnly, path_, "could be opened for reading only")
                               : Status());
}

// Reads the header afresh on each pass, so a lock that another program removes in the meantime is
// noticed. The checks come before the look at the lock, so a file that fails them is refused
// without any waiting.
Status DataStore::read_header(bool implicit, Access access) {
  for (;;) {
    uint8_t raw[kHeaderSize];
    size_t got = 0;
    if (auto e = data_.read_at(0, raw, sizeof raw, got); e.failed()) return dos_failure(path_, e);
    if (got < kHeaderSize)
      return fatal(err::kInvalidDataFile, path_, "the header is cut short: " + std::to_string(got) + " of 85 bytes");
    if (load_u16(raw) != kDataSignature)
      return fatal(err::kInvalidDataFile, path_, "signature " + hex4(load_u16(raw)) + ", not 0x3346: not a data file");
    decode_header(Bytes(raw, got), header_);
    // Past this check the number of live records is a plain subtraction: 10 records with 3 deleted
    // leave 7, while 3 records with 10 deleted end the open here.
    if (header_.deleted_count > header_.record_count)
      return fatal(err::kInvalidDataFile, path_,
                   "the header counts " + std::to_string(header_.deleted_count) + " deleted records among " +
                       std::to_string(header_.record_count));
    const uint16_t protection = kAttrOwnerProtected | kAttrScrambled;
    // Owner-protected and scrambled files cannot be read here; a declaration asking for
    // them is refused like one that differs from its file.
    if ((header_.attributes & protection) != (decl_.attributes & protection) || (decl_.attributes & protection))
      return fatal(err::kInvalidRecordDeclaration, path_,
                   "attribute word " + hex4(header_.attributes) + " in the header, " + hex4(decl_.attributes) +
                       " declared: owner protection and scrambling must agree");
    if (!header_.locked()) return {};
    // An implicit open never clears the lock; it reads the header again every second until the
    // lock is gone or the run is stopped.
    if (implicit) {
      if (Status s = wait_a_second(); s.failed()) return s;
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
      return {};
    }
    if (platform::file_exists(log)) {
      platform::File log_file;
      // Failing to get the log exclusively is taken as a sign of use, so the lock is left standing
      // and everything starts over from the header.
      if (log_file.open(log, access, Share::kExclusive).failed()) {
        if (Status s = wait_a_second(); s.failed()) return s;
        continue;
      }
      static_cast<void>(log_file.close());
    }
    // The busy marker goes with the lock bit: a marker left standing would make every
    // later OPEN repair the header again and an implicit open wait for ever.
    store_u16(raw + kHeaderAttributesAt, static_cast<uint16_t>(header_.attributes & ~kAttrLocked));
    store_u32(raw + kHeaderBusyAt, 0);
    store_u16(raw + kHeaderChecksumAt, 0);
    // The buffer still holds the header as read, with just the three fields patched. The copy in
    // header_ follows only after the write, so a failed write does not make it claim a repair.
    if (auto e = data_.write_at(0, raw, kHeaderSize); e.failed()) return dos_failure(path_, e);
    header_.attributes &= static_cast<uint16_t>(~kAttrLocked);
    header_.busy = 0;
    header_.checksum = 0;
    return {};
  }
}

// Finds where the key descriptors begin, behind the header and the field descriptors: 10 of these
// give 85 + 10 * kFieldDescriptorSize. A file ending exactly there passes this check; one byte
// less is an error.
Status DataStore::skip_field_descriptors(uint64_t& at) {
  at = kHeaderSize + static_cast<uint64_t>(header_.field_descriptors) * kFieldDescriptorSize;
  uint64_t size = 0;
  if (Status s = data_size(size); s.failed()) return s;
  if (size < at)
    return fatal(err::kInvalidRecordDeclaration, path_,
                 "the " + std::to_string(header_.field_descriptors) + " field descriptors run past the end of "
                     "the file (" + std::to_string(size) + " bytes)");
  return {};
}

// The header may state more records than the file holds, so the smaller number wins. With data
// from offset 500, records of 105 bytes and a size of 1600, 1100 / 105 gives 10 whole records; a
// header stating 12 live ones yields 10. A store that is not open, or a size that cannot be read,
// gives 0.
uint64_t DataStore::live_count_held() const {
  uint64_t size = 0;
  if (!open_ || header_.record_length == 0 || data_size(size).failed() || size <= header_.data_offset) return 0;
  return std::min<uint64_t>(header_.live_count(), (size - header_.data_offset) / header_.record_length);
}

Status DataStore::data_size(uint64_t& size) const {
  size = 0;
  if (auto e = data_.size(size); e.failed()) return dos_failure(path_, e);
  return {};
}

// Each descriptor is followed by its components, whose number varies, so a key's place is known
// only once the keys before it have been walked. The file size is taken once, for all of them.
Status DataStore::check_key_descriptors(uint64_t at) {
  uint64_t size = 0;
  if (Status s = data_size(size); s.failed()) return s;
  for (size_t k = 0; k < decl_.keys.size(); ++k) {
    uint8_t d[kKeyDescriptorSize];
    size_t got = 0;
    if (auto e = data_.read_at(at, d, sizeof d, got); e.failed()) return dos_failure(path_, e);
    const std::string which = "the data file's descriptor of key " + std::to_string(k + 1);
    if (got < sizeof d) return fatal(err::kInvalidKeyFile, key_path(k), which + " is cut short");
    // The first byte is the component count: with 3, the walk moves on by one key descriptor and
    // three component descriptors. This comes before indexes are let off below, as the next key's
    // place depends on them too.
    at += kKeyDescriptorSize + static_cast<uint64_t>(d[0]) * kKeyComponentDescriptorSize;
    if (size < at)
      return fatal(err::kInvalidKeyFile, key_path(k),
                   which + " claims " + std::to_string(d[0]) + " components, which run past the end of " + path_);
    const KeyDeclaration& key = decl_.keys[k];
    if (key.is_index) continue;
    if (d[18] != key.length)
      return fatal(err::kInvalidKeyDeclaration, key_path(k),
                   differs("key length", d[18], key.length, ("in " + which).c_str()));
    if ((d[17] & kKeyCheckedBits) != (key.attributes & kKeyCheckedBits))
      return fatal(err::kInvalidKeyDeclaration, key_path(k),
                   "key attributes " + hex2(d[17]) + " in " + which + ", " + hex2(key.attributes) +
                       " declared (bits 4-6 must agree)");
  }
  return {};
}

Status DataStore::rewrite_bit7() {
  // The exclusive or keeps the bit only where the two words differ, so agreement costs no write.
  if (((header_.attributes ^ decl_.attributes) & kAttrBit7) == 0) return {};
  if (!repairs_) {
    withheld_.push_back("attribute bit 7 differs from the declaration: the selector's open rewrites the header");
    return {};
  }
  // The header is read from the file again and not rebuilt from header_, so the fields not changed
  // here go back as the file has them now.
  uint8_t raw[kHeaderSize];
  size_t got = 0;
  if (auto e = data_.read_at(0, raw, sizeof raw, got); e.failed()) return dos_failure(path_, e);
  if (got < kHeaderSize)
    return fatal(err::kInvalidDataFile, path_, "the header is cut short: " + std::to_string(got) + " of 85 bytes");
  DataHeader h;
  decode_header(Bytes(raw, got), h);
  h.attributes = static_cast<uint16_t>((h.attributes & ~kAttrBit7) | (decl_.attributes & kAttrBit7));
  h.busy = 0;
  h.checksum = 0;
  encode_header(h, raw);
  if (auto e = data_.write_at(0, raw, kHeaderSize); e.failed()) return dos_failure(path_, e);
  if (auto e = data_.sync(); e.failed()) return dos_failure(path_, e);
  // The copy in memory follows only after both the write and the sync have succeeded.
  header_.attributes = h.attributes;
  header_.busy = 0;
  header_.checksum = 0;
  return {};
}

// Reads record n into the store's buffers and leaves the reason in failure_ whenever it answers
// kFailed. A memo fault has been stored by take_record() already, and the early return keeps the
// reader's fault from overwriting it. A deleted record changes only prefix_, so record_ still
// holds the record read before.
RecordReader::Result DataStore::read_record(uint32_t n) {
  const RecordReader::Result got = reader_.read(n, prefix_, record_);
  if (got == RecordReader::Result::kLive && !take_record()) return RecordReader::Result::kFailed;
  if (got == RecordReader::Result::kFailed) failure_ = reader_.fault();
  return got;
}

// Needs record_ and prefix_ filled by the caller, as the key values are taken from the one and the
// memo link from the other.
bool DataStore::take_record() {
  for (KeyFile& k : keys_)
    if (k.is_open()) k.take_value(record_);
  if (memo_file_.is_open()) {
    if (memo_checks_ && !memo_file_.check(prefix_.link, memo_.size())) {
      failure_ = memo_file_.fault();
      return false;
    }
    // Only the link is kept here, so that passing over records does not read memo text nobody asks
    // for. The chain is walked at this point only when memo_checks_ is set.
    memo_link_ = prefix_.link;
    memo_pending_ = true;
  }
  return true;
}

// Brings in the text of the record last taken. The pending mark goes first, so a failed read is
// not repeated by the next call. memo_used_ tells how many leading bytes of memo_ may be other
// than blank, and close() relies on it when it clears the text.
bool DataStore::fill_memo() {
  memo_pending_ = false;
  if (!memo_file_.is_open()) return true;
  // Should the read fail, memo_ holds part of a memo: none of it is blank.
  size_t used = memo_used_;
  memo_used_ = memo_.size();
  if (!memo_file_.read(memo_link_, memo_, used)) {
    failure_ = memo_file_.fault();
    return false;
  }
  memo_used_ = used;
  return true;
}

// Common start of the set calls. The flags are cleared after a possible implicit open, which sets
// some of them itself, and start_pending_ stays false until the caller has found a valid start.
Status DataStore::begin_set(Order order, std::string_view context) {
  if (!open_) {
    if (Status s = open_implicitly(context); s.failed()) return s;
  }
  end_ = beginning_ = start_pending_ = false;
  order_ = order;
  return {};
}

Status DataStore::set() {
  if (Status s = begin_set(Order::kRecord, "ERROR IN SET"); s.failed()) return s;
  if (header_.live_count() == 0) {
    position_ = 0;
    end_ = beginning_ = true;
    return {};
  }
  // Nothing is read yet: the pending start makes next() try record 1 itself instead of the one
  // after it.
  position_ = 1;
  start_pending_ = true;
  return {};
}

Status DataStore::set(int64_t n) {
  if (Status s = begin_set(Order::kRecord, "ERROR IN SET"); s.failed()) return s;
  if (header_.live_count() == 0) {
    position_ = 0;
    end_ = beginning_ = true;
    return {};
  }
  // Positions outside the file are moved to its nearest end and flagged. With 10 records, 15
  // becomes record 10 with end_ set, and -3 becomes record 1 with beginning_ set.
  if (n > static_cast<int64_t>(header_.record_count)) {
    n = header_.record_count;
    end_ = true;
  } else if (n <= 0) {
    n = 1;
    beginning_ = true;
  }
  position_ = static_cast<uint32_t>(n);
  start_pending_ = true;
  return {};
}

// Keys are numbered from 0 here and from 1 in the message. The result is set only on success, so
// callers must look at the Status first.
Status DataStore::open_key(size_t key, KeyFile*& out) const {
  if (key >= keys_.size() || !keys_[key].is_open())
    return fatal(err::kFileNotOpen, path_.empty() ? std::string("ERROR IN SET") : path_,
                 "key " + std::to_string(key + 1) + " is not open");
  out = &keys_[key];
  return {};
}

Status DataStore::set_key(size_t key) { return set_key_entry(key, 1); }

// The value sought is built from what record_ holds now, so the caller fills the key's fields
// beforehand. The optional record number is passed on to the search, which narrows the position
// among entries of equal value.
Status DataStore::set_key_value(size_t key, std::optional<uint32_t> record) {
  if (Status s = begin_set(Order::kKey, "ERROR IN SET"); s.failed()) return s;
  KeyFile* k = nullptr;
  if (Status s = open_key(key, k); s.failed()) return s;
  order_key_ = key;
  std::vector<uint8_t> value;
  k->value_of(record_, value);
  key_position_ = k->search(value, record);
  if (k->failed()) return k->fault();
  start_pending_ = true;
  if (header_.live_count() == 0) end_ = beginning_ = true;
  return {};
}

// Starts at the nth entry of the key, set_key() asking for the first. As with a value, the entry
// found waits in key_position_ for next_by_key() to read it.
Status DataStore::set_key_entry(size_t key, uint64_t n) {
  if (Status s = begin_set(Order::kKey, "ERROR IN SET"); s.failed()) return s;
  KeyFile* k = nullptr;
  if (Status s = open_key(key, k); s.failed()) return s;
  order_key_ = key;
  key_position_ = k->kth(n);
  if (k->failed()) return k->fault();
  start_pending_ = true;
  if (header_.live_count() == 0) end_ = beginning_ = true;
  return {};
}

// Moves to the next live record in the order chosen by the last set call, skipping deleted ones.
// Without an order, or in a file with no records, it answers that no record is available and sets
// end_.
Status DataStore::next() {
  if (!open_) {
    end_ = true;
    return reported(err::kRecordNotAvailable, "ERROR IN NEXT");
  }
  if (header_.record_count == 0 || order_ == Order::kNone) {
    end_ = true;
    return reported(err::kRecordNotAvailable, path_);
  }
  // Cleared before reading, so that a failure or the end of the file leaves no current record
  // behind.
  end_ = beginning_ = has_current_ = false;
  if (order_ == Order::kKey) return next_by_key();
  // Record-number order. The fast path takes records straight out of the data file's
  // read-ahead window, with one bounds check per window rather than per record: the deleted
  // records the window holds are skipped there, and the first live record it holds whole is
  // taken, its memo read as by read_record. A record the window does not hold whole goes
  // through read_record, which reads a new window from that very record, so that a record
  // the file cuts short is fatal at that record, as without the fast path.
  uint64_t n = start_pending_ ? position_ : uint64_t{position_} + 1;
  // A pending start counts once. After set() position_ is 1 and record 1 is tried; the following
  // call finds no start pending and goes to 2. The sum is made in 64 bits, so it cannot wrap to 0
  // after record 4294967295.
  start_pending_ = false;
  const uint64_t last = header_.record_count;
  for (;;) {
    if (n == 0 || n > last) {
      end_ = true;
      return reported(err::kRecordNotAvailable, path_);
    }
    uint32_t skipped = 0;
    const uint8_t* held = reader_.live_in_window(n, last, skipped);
    // A window may skip thousands of deleted records at once, so the break is looked for once per
    // window and only when something was skipped.
    if (skipped && env_.break_requested()) return stopped();
    if (held) {
      RecordReader::take(held, prefix_, record_);
      if (!take_record()) return failure_;
      break;
    }
    // The window showed nothing but deleted records up to the last one; another round ends at the
    // test at the top of the loop.
    if (n > last) continue;
    const RecordReader::Result got = read_record(static_cast<uint32_t>(n));
    if (got == RecordReader::Result::kLive) break;
    if (got == RecordReader::Result::kFailed) return failure_;
    if (env_.break_requested()) return stopped();
    ++n;
  }
  position_ = static_cast<uint32_t>(n);
  current_ = position_;
  has_current_ = true;
  // The end is flagged together with the last live record, not one call later, so a loop that
  // tests eof() before each next() stops without an error.
  if (position_ == header_.last_live) end_ = true;
  return {};
}

// Scattered reads seldom use what lies behind a record, so they fetch 4 KB at a time in place of
// the 512 KB that suit reading the data file in order.
void DataStore::set_scattered_reads(bool scattered) {
  constexpr size_t kPage = 4096;
  reader_.set_window(scattered ? kPage : RecordReader::kWindow);
  memo_file_.set_window(scattered ? kPage : MemoFile::kWindow);
}

Status DataStore::scan(const std::function<void(uint32_t record, std::span<const uint8_t> image)>& on_record) {
  return scan_each(on_record);
}

// Begins like any pass in record order, implicit open included; more is false when no live record
// exists, and the scan can then be left at once.
Status DataStore::scan_begin(bool& more) {
  more = false;
  if (Status s = set(); s.failed()) return s;
  has_current_ = false;
  more = !eof();
  return {};
}

// Leaves the store as a loop of next() calls would have. With handed 0 no record was passed on, so
// there is nothing to read back and no current record.
Status DataStore::scan_end(uint32_t handed, bool at_last_live) {
  end_ = true;
  start_pending_ = false;
  if (handed == 0) return {};
  // The last record handed into the record buffer, as the NEXT that read it left it; a
  // NEXT that then found no record (the stated last live record beyond the file's end)
  // left no current record.
  if (read_record(handed) == RecordReader::Result::kFailed) return failure_;
  position_ = handed;
  current_ = handed;
  has_current_ = at_last_live;
  return {};
}

// Each round takes one key entry and reads its record. A deleted record sends the loop round
// again, and as the pending start is used up by then, the key moves on to its next entry.
Status DataStore::next_by_key() {
  KeyFile* key = nullptr;
  if (Status s = open_key(order_key_, key); s.failed()) return s;
  uint32_t record = 0;
  for (;;) {
    if (start_pending_) {
      start_pending_ = false;
      // A search can end behind the last entry; there is then no record to start with, and the key
      // is not asked for another.
      if (key_position_.status == KeyPosition::Status::kPastEnd) {
        end_ = true;
        return reported(err::kRecordNotAvailable, path_);
      }
    } else if (!key->next(key_position_)) {
      if (key->failed()) return key->fault();
      end_ = true;
      return reported(err::kRecordNotAvailable, path_);
    }
    record = key_position_.record;
    // An entry naming a record the data file does not have is a damaged key file.
    if (record == 0 || record > header_.record_count)
      return fatal(err::kInvalidKeyFile, key->path(),
                   "a key entry names record " + std::to_string(record) + ", the data file has records 1 to " +
                       std::to_string(header_.record_count));
    const RecordReader::Result got = read_record(record);
    if (got == RecordReader::Result::kLive) break;
    if (got == RecordReader::Result::kFailed) return failure_;
    if (env_.break_requested()) return stopped();
  }
  current_ = record;
  has_current_ = true;
  // Key order has its own last record, named in the key file's header, so the data file's
  // last_live does not serve here.
  if (record == key->header().last_record) end_ = true;
  return {};
}

bool DataStore::eof() const { return !open_ || header_.live_count() == 0 || end_; }

// Record numbers begin at 1, which leaves 0 free to mean that there is no current record.
uint32_t DataStore::pointer() const { return open_ && has_current_ ? current_ : 0; }

// Gives the place of the current record in the key's order. Having no current record is not an
// error: the ordinal is then 0 and the Status empty.
Status DataStore::key_pointer(size_t key, uint64_t& ordinal) {
  ordinal = 0;
  if (!open_ || !has_current_) return {};
  KeyFile* k = nullptr;
  if (Status s = open_key(key, k); s.failed()) return s;
  ordinal = k->ordinal(current_);
  return k->failed() ? k->fault() : Status::Ok();
}

// Reads one record by number without touching position_, key_position_ or the end flags, so a
// following next() goes on from where the sequence stood, not from n.
Status DataStore::get(int64_t n) {
  if (!open_) {
    if (Status s = open_implicitly("ERROR FROM GET"); s.failed()) return s;
  }
  has_current_ = false;
  if (n < 1 || n > static_cast<int64_t>(header_.record_count) || header_.live_count() == 0)
    return reported(err::kRecordNotFound, path_,
                    "record " + std::to_string(n) + " is not among records 1 to " +
                        std::to_string(header_.record_count) +
                        (header_.live_count() == 0 ? " (none of them live)" : ""));
  const RecordReader::Result got = read_record(static_cast<uint32_t>(n));
  if (got == RecordReader::Result::kFailed) return failure_;
  if (got == RecordReader::Result::kDeleted)
    return reported(err::kRecordNotFound, path_, "record " + std::to_string(n) + " is deleted");
  // Set only after a live record has arrived; each earlier return leaves the store without a
  // current record.
  current_ = static_cast<uint32_t>(n);
  has_current_ = true;
  return {};
}

Status DataStore::close() {
  if (!open_) return reported(err::kFileNotOpen, "ERROR IN CLOSE");
  // The memo of the record last read stays in the field after the file is closed; one
  // whose chain was never walked is dropped rather than read now (a damaged chain would
  // fail a CLOSE that has nothing to do with it).
  if (memo_pending_ && memo_checks_) {
    // This has to come before the memo file is closed. If the text cannot be read, the call
    // returns with the files still open.
    if (!fill_memo()) return failure_;
  } else if (memo_pending_) {
    memo_pending_ = false;
    // Only the bytes that may hold old text are blanked, so the field does not go on showing the
    // memo of an earlier record.
    std::fill_n(memo_.begin(), std::min(memo_used_, memo_.size()), ' ');
    memo_used_ = 0;
  }
  platform::DosError first;
  // The remaining files are closed even when one fails, and the first error is the one reported.
  auto keep = [&](platform::DosError e) {
    if (e.failed() && !first.failed()) first = e;
  };
  unlist(data_.handle());
  unlist(memo_file_.handle());
  for (KeyFile& k : keys_) {
    unlist(k.handle());
    keep(k.close());
  }
  keep(memo_file_.close());
  keep(data_.close());
  // The closes above come first because release() discards close errors. What remains for it is to
  // empty keys_, take the store off the list and mark it closed.
  release();
  if (first.failed()) {
    Status s = open_failure(first.code, "ERROR IN CLOSE", {}, first);
    s.fatal = true;
    return s;
  }
  return {};
}

}  // namespace kx::storage
