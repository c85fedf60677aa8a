/*
 * Opens one catalog through the storage layer and turns a refusal into one line of text. open()
 * moves the process into the data file's directory and then back, so no other thread may depend on
 * relative paths meanwhile. A returned status and a caught ProgramEnd both end in describe(),
 * which picks its words by error code. For some mismatches the header is read from disk again to
 * quote the differing values, with general words to fall back on.
 */
#include "tools/kxcat/selector_open.h"

#include <unistd.h>

#include <cstdio>

#include "runtime/errors.h"
#include "runtime/text.h"
#include "storage/data_file.h"
#include "storage/dos_name.h"

namespace kx::kxcat {

namespace err = runtime::err;

namespace {

// Up to n bytes from the start of a file (fewer when it is shorter or cannot be read).
std::vector<uint8_t> file_start(const std::string& path, size_t n) {
  std::vector<uint8_t> bytes(n);
  platform::File f;
  size_t got = 0;
  // A failed open or read sets got to 0, so the caller sees an empty vector rather than n zero
  // bytes that could pass for content.
  if (f.open(path, platform::Access::kRead, platform::Share::kCompat).failed() || f.read_at(0, bytes.data(), n, got).failed()) got = 0;
  bytes.resize(got);
  return bytes;
}

std::string hex4(unsigned v) {
  char s[8];
  std::snprintf(s, sizeof s, "0x%04X", v & 0xFFFF);
  return s;
}

// The directory part of a path ("." when it has none) and the name after it.
void split_path(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.find_last_of('/');
  // A slash at position 0 needs its own case, since substr(0, 0) would give an empty directory:
  // "/AC.DAT" splits into "/" and "AC.DAT".
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The catalog is held by reference and must outlive this object. The scope is built on backend_,
// and file_ comes last, so it is destroyed while the runtime still exists.
SelectorCatalog::SelectorCatalog(const Catalog& cat) : cat_(cat), scope_(backend_), file_(*cat.decl) {
  // A fatal error is reported to the user in plain words; it leaves no dump file in the
  // catalog's directory and never waits for a key.
  scope_.runtime().dump_file.clear();
  scope_.runtime().halt_paging = false;
}

bool SelectorCatalog::open(const std::string& dat_path, bool read_only_ok, std::string& problem) {
  std::string dir, name;
  split_path(dat_path, dir, name);
  // The selector opens its catalogs by their declared names from the current directory.
  char cwd[4096];
  // Without a known starting directory the open still goes ahead, but the process then stays in
  // dir.
  const bool have_cwd = ::getcwd(cwd, sizeof cwd) != nullptr;
  if (::chdir(dir.c_str()) != 0) {
    problem = dir + ": no such directory";
    return false;
  }
  runtime::Status s;
  try {
    s = file_.open();
  } catch (const runtime::ProgramEnd& end) {
    problem = describe_fatal(end, "OPEN");
    // A failed return is appended, so that the error that ended OPEN is not lost.
    if (have_cwd && ::chdir(cwd) != 0) problem += "; and the directory " + std::string(cwd) + " is gone";
    return false;
  }
  // This fails the call even after a good OPEN, because the caller's relative paths would now
  // resolve from the wrong directory.
  if (have_cwd && ::chdir(cwd) != 0) {
    problem = std::string(cwd) + ": cannot go back to this directory";
    return false;
  }
  if (s.ok() || (s.code == err::kFileOpenedReadOnly && read_only_ok)) return true;
  problem = describe(s.code, s.context.empty() ? file_.path() : s.context, false, "OPEN");
  return false;
}

std::string SelectorCatalog::describe_fatal(const runtime::ProgramEnd& end, const char* during) const {
  return describe(end.error, end.context, true, during);
}

std::string SelectorCatalog::describe(int code, const std::string& context, bool fatal, const char* during) const {
  // A DOS failure's context is the path, " :" and the extended error.
  std::string path = context, extended;
  // The last " :" is the one that splits: "AC.DAT :5" gives the path "AC.DAT" and the extended
  // error "5".
  if (const size_t at = context.rfind(" :"); at != std::string::npos) {
    path = context.substr(0, at);
    extended = context.substr(at + 2);
  }
  const std::string ext = runtime::upper(storage::extension_of(path));
  // Exactly "OPEN" selects the words for opening; any other text gets the words for reading.
  const bool opening = std::string(during) == "OPEN";
  std::string why;
  switch (code) {
    case err::kDataFileMismatch:
      if (ext == "DAT") {
        why = "has attribute bit 4 set";
      } else {
        // With a declared key length of 20, a header stating 30 reads "entry size 30 is not 24".
        storage::KeyHeader h;
        const auto raw = file_start(path, storage::kKeyHeaderSize);
        why = storage::decode_key_header(raw, h)
                  ? "entry size " + std::to_string(h.entry_size) + " is not " +
                        std::to_string(cat_.decl->keys.at(0).length + 4)
                  : "entry size does not match the key length";
      }
      break;
    case err::kInvalidDataFile:
      why = ext == "MEM" ? "a memo chain comes back to one of its own blocks"
            : opening    ? "is not a data file"
                         : "holds a record cut short by the end of the file";
      break;
    case err::kInvalidKeyFile:
      why = "is damaged (its header or a node cut short, a node link out of range, or the data file's key "
            "descriptor cut short)";
      break;
    case err::kInvalidKeyDeclaration:
      why = "key length or attribute bits 4-6 do not match the declaration";
      break;
    case err::kInvalidRecordDeclaration:
      // The comparison needs the data file's header, so file_'s own path is preferred to the one
      // in the context.
      why = declaration_mismatch(file_.path().empty() ? path : file_.path());
      break;
    case err::kKeyFileMustBeRebuilt:
    case err::kMemoFileNotFound:
      why = "is missing";
      break;
    case err::kInvalidMemoFile:
      why = opening ? "is not a memo file" : "ends inside a memo block that a record names";
      break;
    case err::kFileOpenedReadOnly:
      why = "could be opened for reading only";
      break;
    case err::kFileAlreadyOpen:
      why = "is open already";
      break;
    case err::kInsufficientMemory:
      why = "is too large for the memory";
      break;
    default:
      why = opening ? "cannot be opened" : "cannot be read";
      break;
  }
  std::string text = runtime::error_text(code);
  if (!extended.empty() && extended != "0") text += ", extended error " + extended;
  return path + ": " + why + " (" + text + "): " + during +
         (fatal ? " ends the program with error " : " reports error ") + std::to_string(code);
}

// Which of the header's claims the declaration refuses, as the open checks them.
std::string SelectorCatalog::declaration_mismatch(const std::string& dat_path) const {
  const storage::FileDeclaration& decl = *cat_.decl;
  storage::DataHeader h;
  if (!storage::decode_header(file_start(dat_path, storage::kHeaderSize), h))
    return "does not match the declaration";
  const uint16_t protection = storage::kAttrOwnerProtected | storage::kAttrScrambled;
  const uint16_t must_match = protection | storage::kAttrHasMemo | storage::kAttrReuseDeleted;
  // Once this has passed, the header's protection bits are zero, so the attribute comparison below
  // can differ in them only through the declaration.
  if (h.attributes & protection)
    return "is owner-protected or scrambled (attribute word " + hex4(h.attributes) + ")";
  // The header's length counts the record prefix and the declaration's does not, so the prefix is
  // added before comparing.
  if (h.record_length != decl.record_length + storage::kRecordPrefix)
    return "record length " + std::to_string(h.record_length) + " is not " +
           std::to_string(decl.record_length + storage::kRecordPrefix);
  if (h.key_count != decl.keys.size())
    return "key count " + std::to_string(h.key_count) + " is not " + std::to_string(decl.keys.size());
  if ((h.attributes & must_match) != (decl.attributes & must_match))
    return "attribute word " + hex4(h.attributes) + " does not match the declaration's " + hex4(decl.attributes);
  if (h.memo_length != decl.memo_length)
    return "memo length " + std::to_string(h.memo_length) + " is not " + std::to_string(decl.memo_length) +
           " (stated in " + dat_path + ")";
  // Reached by elimination: the header decoded and every field compared above agrees, so the
  // refusal is put down to the descriptors, which are not examined here.
  return "field descriptors run past the end of the file";
}

}  // namespace kx::kxcat
