// reindex and template: the key file rebuilt from the data file, and the CSV header row.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "platform/file.h"
#include "storage/catalog_access.h"
#include "storage/catalog_edition.h"
#include "storage/data_format.h"
#include "storage/io.h"
#include "storage/key_writer.h"
#include "search/csv.h"
#include "tools/kxcat/catalog_check.h"
#include "tools/kxcat/catalog_output.h"
#include "tools/kxcat/catalog_replace.h"
#include "tools/kxcat/commands.h"

namespace kx::kxcat {

namespace {

// Whether a failed OPEN still leaves the data file readable: the failure is the key file's
// own (missing, not a key file, not of this data file). The data file's descriptors of its
// keys are checked on the way to the key file and fail naming it too; those are faults of
// the data file, which a new key file does not mend.
bool only_the_key_fails(const storage::CatalogError& e, const std::string& key_path) {
  if (e.ok() || e.code == runtime::err::kFileOpenedReadOnly) return true;
  return e.context == key_path && e.reason.find("data file's descriptor") == std::string::npos;
}

}  // namespace

int template_command(const Catalog& cat) {
  std::string out;
  search::append_csv_record(out, header_row(cat));
  // An output not written is said and given its status by main(), as for every command.
  std::cout << out;
  return 0;
}

int reindex_command(const std::string& dat_path) {
  const Catalog* cat = catalog_or_complain(dat_path);
  if (!cat) return 1;
  const std::string dir = directory_of(dat_path);
  CatalogReplacement files(dir, cat->tag);
  // Held until the new key file is in place: no build replaces the catalog under the rebuild,
  // nor removes its temporary file.
  storage::EditionLock lock;
  if (const runtime::Status s =
          lock.lock_exclusive(storage::CatalogEdition(dir, cat->tag), storage::EditionLock::default_wait_ms());
      s.failed()) {
    std::cerr << "kxcat: " << s.message() << "; the key file is not rebuilt\n";
    return 1;
  }
  if (const auto state = files.state();
      state == CatalogReplacement::State::kInterrupted || state == CatalogReplacement::State::kLeftAside) {
    std::cerr << "kxcat: " << files.describe_state() << "; the key file is not rebuilt\n";
    return 1;
  }

  // The data file is opened as the selector opens it, without its repairs: whatever OPEN
  // finds wrong with the data or memo file refuses the rebuild.
  storage::CatalogAccess catalog(*cat->decl, dir);
  catalog.file().set_build_lock_held(true);
  const storage::CatalogError opened = catalog.open();
  const std::string data_path = catalog.path(), key_path = catalog.file().key_path(0);
  if (!only_the_key_fails(opened, key_path)) {
    std::cerr << "kxcat: " << opened.message() << "; the key file is not rebuilt\n";
    return 1;
  }
  if (catalog.is_open()) static_cast<void>(catalog.close());
  // What check finds wrong with where the data file's records lie refuses the rebuild too:
  // keys made of bytes that are not records would replace the key file.
  std::vector<std::string> layout;
  if (const storage::CatalogError e = check_data_layout(*cat, data_path, layout); e.failed()) {
    std::cerr << "kxcat: " << e.message() << "; the key file is not rebuilt\n";
    return 1;
  }
  if (!layout.empty()) {
    for (const std::string& p : layout) std::cerr << "kxcat: " << p << "\n";
    std::cerr << "kxcat: " << data_path << ": the header and the file disagree on where the records lie; the key file is not rebuilt\n";
    return 1;
  }

  // The live records in record-number order, each added as build adds it.
  storage::KeyFileBuilder key(cat->decl->keys.at(0));
  platform::File data;
  const storage::CatalogError e = [&] {
    const auto failed = [](const runtime::Status& s) { return storage::CatalogAccess::error_of(s, "reading"); };
    if (auto err = data.open(data_path, platform::Access::kRead, platform::Share::kDenyWrite); err.failed())
      return failed(storage::dos_failure(data_path, err));
    uint8_t raw[storage::kHeaderSize];
    size_t got = 0;
    if (auto err = data.read_at(0, raw, sizeof raw, got); err.failed()) return failed(storage::dos_failure(data_path, err));
    // Read again, the header must be whole: a short read (the file cut short since it was
    // checked) would give no records, and an empty key file in the place of a good one.
    storage::DataHeader h;
    if (!storage::decode_header(storage::Bytes(raw, got), h))
      return failed(storage::fatal(runtime::err::kInvalidDataFile, data_path,
                                   "the header is cut short: " + std::to_string(got) + " of " +
                                       std::to_string(storage::kHeaderSize) + " bytes"));
    storage::RecordReader reader;
    reader.attach(&data, data_path, h.data_offset, h.record_length);
    std::vector<uint8_t> image(cat->record_length());
    storage::RecordPrefix prefix;
    for (uint32_t r = 1; r <= h.record_count; ++r) {
      const auto read = reader.read(r, prefix, image);
      if (read == storage::RecordReader::Result::kFailed) return failed(reader.fault());
      if (read == storage::RecordReader::Result::kLive) key.add_record(image, r);
    }
    return storage::CatalogError{};
  }();
  if (e.failed()) {
    std::cerr << "kxcat: " << e.message() << "; the key file is not rebuilt\n";
    return 1;
  }
  static_cast<void>(data.close());

  // Written under the temporary name (a new file: whatever stands under that name is removed
  // first, never written through), synced, and renamed over the key file.
  const std::string temp = files.temp_path("K01");
  if (auto s = key.write(temp); !s.ok()) {
    std::remove(temp.c_str());
    std::cerr << "kxcat: " << describe(s) << "; the key file is not rebuilt\n";
    return 1;
  }
  int err = sync_path(temp);
  if (err == 0) {
    if (const runtime::Status s = lock.lock_renames(storage::EditionLock::default_wait_ms()); s.failed()) {
      std::remove(temp.c_str());
      std::cerr << "kxcat: " << s.message() << "; the key file is as it was\n";
      return 1;
    }
  }
  if (err == 0 && std::rename(temp.c_str(), key_path.c_str()) != 0) err = errno;
  lock.unlock_renames();
  if (err != 0) {
    std::remove(temp.c_str());
    std::cerr << "kxcat: " << key_path << ": cannot be replaced: " << std::strerror(err)
              << "; the key file is as it was\n";
    return 1;
  }
  sync_path(dir);
  std::cout << key_path << ": rebuilt from the " << key.size() << (key.size() == 1 ? " live record" : " live records")
            << " of " << data_path << "\n";
  return 0;
}

}  // namespace kx::kxcat
