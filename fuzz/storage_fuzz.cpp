// Opens and reads a catalog made of fuzzed bytes: a 4-byte data length and a 4-byte memo
// length, then the data file, the memo file and the key file (the rest).
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/headless.h"
#include "runtime/runtime.h"
#include "storage/codec.h"
#include "storage/data_file.h"

namespace {

using namespace kx;

void write_file(const std::filesystem::path& path, const uint8_t* p, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
}

// The absolute directory this process keeps its catalog in, made once and removed at exit.
// The working directory stays as it is: libFuzzer reads its corpus and writes its findings
// by the paths it was given, which may be relative. The path is never destroyed, so the
// clean-up at exit can still read it.
const std::filesystem::path& private_dir() {
  static const auto* const dir = [] {
    const auto* d = new std::filesystem::path(std::filesystem::absolute(
        std::filesystem::temp_directory_path() / ("kxfuzz" + std::to_string(::getpid()))));
    std::filesystem::create_directories(*d);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(private_dir(), ec);
    });
    return d;
  }();
  return *dir;
}

storage::FileDeclaration declaration() {
  storage::FileDeclaration d;
  d.name = "FZ";
  d.attributes = storage::kAttrHasMemo | storage::kAttrReuseDeleted;
  d.record_length = 24;
  d.memo_length = 539;
  storage::KeyDeclaration k;
  k.attributes = storage::kKeyCaseInsensitive;
  k.length = 12;
  k.components = {{storage::FieldType::kString, 0, 8}, {storage::FieldType::kLong, 8, 4}};
  d.keys = {k};
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const std::filesystem::path& dir = private_dir();
  const size_t data_len = std::min<size_t>(storage::load_u32(data), size - 8);
  const size_t memo_len = std::min<size_t>(storage::load_u32(data + 4), size - 8 - data_len);
  const uint8_t* p = data + 8;
  write_file(dir / "FZ.DAT", p, data_len);
  write_file(dir / "FZ.MEM", p + data_len, memo_len);
  write_file(dir / "FZ.K01", p + data_len + memo_len, size - 8 - data_len - memo_len);

  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope(backend);
  // The report of a fatal error goes beside the catalog, not into the working directory.
  runtime::rt().dump_file = (dir / "TAVORIN.DMP").string();
  storage::DataFile file(declaration());
  file.set_directory(dir.string());
  try {
    if (file.open().ok()) {
      file.set();
      for (int i = 0; i < 2000 && !file.eof(); ++i)
        if (!file.next().ok()) break;
      for (int64_t n : {0, 1, 2, 3, 1000}) static_cast<void>(file.get(n));  // reported or not, only the bounds count
      storage::KeyFile& key = file.key(0);
      std::vector<uint8_t> v(12, 'A');
      key.search(v);
      key.search(v, 2);
      key.kth(3);
      key.last();
      key.ordinal(2);
      file.set_key(0);
      for (int i = 0; i < 2000 && !file.eof(); ++i)
        if (!file.next().ok()) break;
      static_cast<void>(file.close());
    }
  } catch (const runtime::ProgramEnd&) {
    // A fatal error is a normal outcome for a damaged file.
  }
  return 0;
}
