#include "tools/kxcat/catalog_output.h"

#include <cstdio>

#include "platform/file.h"
#include "runtime/errors.h"

namespace kx::kxcat {

std::string describe(const runtime::Status& s) {
  if (s.code > 0 && s.code <= 18) return s.context + ": " + runtime::error_text(s.code);
  return s.context;
}

CatalogOutput::CatalogOutput(const Catalog& cat, std::string dir)
    : cat_(cat), dir_(std::move(dir)), key_(cat.decl->keys.at(0)) {
  if (dir_.empty()) dir_ = ".";
}

CatalogOutput::~CatalogOutput() {
  if (opened_ && !committed_) remove_temporaries();
}

std::string CatalogOutput::final_path(std::string_view ext) const { return dir_ + "/" + cat_.file_name(ext); }
std::string CatalogOutput::temp_path(std::string_view ext) const { return dir_ + "/." + cat_.file_name(ext) + ".tmp"; }

void CatalogOutput::remove_temporaries() {
  for (const char* ext : {"DAT", "MEM", "K01"}) std::remove(temp_path(ext).c_str());
}

bool CatalogOutput::open(std::string& error) {
  if (!platform::is_directory(dir_)) {
    error = dir_ + ": no such directory";
    return false;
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
  for (const char* ext : {"MEM", "K01", "DAT"}) {
    if (std::rename(temp_path(ext).c_str(), final_path(ext).c_str()) != 0) {
      error = final_path(ext) + ": cannot be replaced";
      return false;
    }
  }
  committed_ = true;
  return true;
}

}  // namespace kx::kxcat
