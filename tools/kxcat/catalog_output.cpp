#include "tools/kxcat/catalog_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "runtime/errors.h"

namespace kx::kxcat {

namespace {

// The three files in the order they go aside (the data file first); they come into place
// in the reverse order.
constexpr const char* kAsideOrder[] = {"DAT", "MEM", "K01"};
constexpr const char* kPlaceOrder[] = {"MEM", "K01", "DAT"};

// fsync of a file or directory by path; errno when it fails.
int sync_path(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return errno;
  const int e = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return e;
}

// Whether a name exists as written (not by letter-case fallback: it is renamed as written).
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

size_t index_of(const char* ext) {
  for (size_t i = 0; i < 3; ++i)
    if (std::strcmp(kAsideOrder[i], ext) == 0) return i;
  return 0;
}

}  // namespace

std::string describe(const runtime::Status& s) {
  if (s.code > 0 && s.code <= 18) return s.context + ": " + runtime::error_text(s.code);
  return s.context;
}

CatalogOutput::CatalogOutput(const Catalog& cat, std::string dir)
    : cat_(cat), dir_(std::move(dir)), key_(cat.decl->keys.at(0)),
      rename_([](const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()); }) {
  if (dir_.empty()) dir_ = ".";
}

CatalogOutput::~CatalogOutput() {
  if (opened_ && !committed_) remove_temporaries();
}

std::string CatalogOutput::final_path(std::string_view ext) const { return dir_ + "/" + cat_.file_name(ext); }
std::string CatalogOutput::temp_path(std::string_view ext) const { return dir_ + "/." + cat_.file_name(ext) + ".tmp"; }
std::string CatalogOutput::aside_path(std::string_view ext) const { return dir_ + "/." + cat_.file_name(ext) + ".old"; }

void CatalogOutput::remove_temporaries() {
  for (const char* ext : {"DAT", "MEM", "K01"}) std::remove(temp_path(ext).c_str());
}

bool CatalogOutput::open(std::string& error) {
  if (!platform::is_directory(dir_)) {
    error = dir_ + ": no such directory";
    return false;
  }
  for (const char* ext : kAsideOrder) {
    if (exists(aside_path(ext))) {
      error = aside_path(ext) + ": left by a build that did not finish; rename it back to " + cat_.file_name(ext) +
              " or remove it";
      return false;
    }
  }
  opened_ = true;
  auto s = data_.create(*cat_.decl, *cat_.fields, temp_path("DAT"), temp_path("MEM"));
  if (!s.ok()) {
    error = describe(s);
    return false;
  }
  return true;
}

bool CatalogOutput::add(storage::Bytes image, std::string_view memo, std::string& error) {
  auto s = data_.add(image, memo);
  if (!s.ok()) {
    error = describe(s);
    return false;
  }
  key_.add_record(image, data_.record_count());
  return true;
}

bool CatalogOutput::commit(std::string& error) {
  if (auto s = data_.finish(); !s.ok()) {
    error = describe(s);
    return false;
  }
  if (auto s = key_.write(temp_path("K01")); !s.ok()) {
    error = describe(s);
    return false;
  }
  for (const char* ext : kPlaceOrder) {
    if (int e = sync_path(temp_path(ext))) {
      error = temp_path(ext) + ": cannot be synced: " + std::strerror(e);
      return false;
    }
  }
  // What has been renamed so far, by kAsideOrder index.
  bool aside[3] = {}, placed[3] = {};
  // Puts the old files back, the data file last and only when its memo and key file are
  // back: a data file never stands beside files of another build.
  auto undo = [&]() {
    std::string left;
    for (const char* ext : kPlaceOrder) {
      const size_t i = index_of(ext);
      const bool is_data = std::strcmp(ext, "DAT") == 0;
      if (placed[i]) std::remove(final_path(ext).c_str());
      if (!aside[i]) continue;
      if ((is_data && !left.empty()) || rename_(aside_path(ext), final_path(ext)) != 0) left += " " + aside_path(ext);
    }
    return left.empty() ? std::string("; the catalog there is as it was")
                        : "; the old files could not all be put back, they are still at" + left;
  };
  for (const char* ext : kAsideOrder) {
    if (!exists(final_path(ext))) continue;
    if (rename_(final_path(ext), aside_path(ext)) != 0) {
      const std::string why = std::strerror(errno);
      error = final_path(ext) + ": cannot be moved aside: " + why;
      error += undo();
      return false;
    }
    aside[index_of(ext)] = true;
  }
  for (const char* ext : kPlaceOrder) {
    if (rename_(temp_path(ext), final_path(ext)) != 0) {
      const std::string why = std::strerror(errno);
      error = final_path(ext) + ": cannot be replaced: " + why;
      error += undo();
      return false;
    }
    placed[index_of(ext)] = true;
  }
  committed_ = true;
  // The new names made durable before the old files go; failures here lose nothing.
  sync_path(dir_);
  for (const char* ext : kAsideOrder)
    if (aside[index_of(ext)]) std::remove(aside_path(ext).c_str());
  return true;
}

}  // namespace kx::kxcat
