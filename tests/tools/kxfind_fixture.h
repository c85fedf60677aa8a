// Small catalogs for kxfind's tests, written by kxcat's catalog output into a temporary
// directory, the selector's own result lists over them, and kxfind run in-process.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/match.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "runtime/runtime.h"
#include "storage/catalog_access.h"
#include "storage/data_file.h"
#include "tests/app/model_fixture.h"
#include "search/csv.h"
#include "tools/kxcat/catalog_output.h"
#include "tools/kxfind/run.h"

namespace kx::search::testing {

// kxfind itself, as the tests drive it in-process.
using kxfind::kCatalogProblem;
using kxfind::kListed;
using kxfind::kNoneListed;
using kxfind::kUsage;
using kxfind::run;
using kxfind::run_guarded;

namespace fs = std::filesystem;
using app::testing::AcModel;
using app::testing::DcModel;
using app::testing::Out;

// A memo given as UTF-8 text whose line feeds end memo lines, as stored.
inline std::string stored_memo(const std::string& text) {
  std::string cp437;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    cp437 += platform::utf8_to_cp437(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    cp437 += '\n';
    at = end + 1;
  }
  return app::memo_from_lines(cp437);
}

inline app::AcRecord record_of(const AcModel& m) { return app::testing::ac_record(m); }
inline app::DcRecord record_of(const DcModel& m) { return app::testing::dc_record(m); }

// AC.DAT (AcModel) or DC.DAT (DcModel) and their memo and key files in dir.
template <class Model>
void write_catalog(const fs::path& dir, const std::vector<Model>& models, const std::vector<std::string>& memos = {}) {
  kxcat::CatalogOutput out(std::is_same_v<Model, AcModel> ? kxcat::ac_catalog() : kxcat::dc_catalog(), dir.string());
  std::string error;
  ASSERT_TRUE(out.open(error)) << error;
  for (size_t i = 0; i < models.size(); ++i)
    ASSERT_TRUE(out.add(record_of(models[i]).bytes(), i < memos.size() ? stored_memo(memos[i]) : "", error)) << error;
  ASSERT_TRUE(out.commit(error)) << error;
}

// The selector's table of a catalog, loaded as its start loads it.
template <class Table>
Table selector_table(const fs::path& dir, bool ac) {
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope(backend);
  scope.runtime().report_errors = false;  // a failure is the test's, not a dump file's
  storage::DataFile file(ac ? app::ac_declaration() : app::dc_declaration());
  file.set_directory(dir.string());
  file.set_repairs(false);
  Table table;
  EXPECT_TRUE(file.open().ok());
  (void)app::load_table(file, table);
  (void)table.view();
  return table;
}

// A listed model: list, model number, served outputs.
struct Listed {
  std::string list;
  std::string model;
  std::vector<int> served;
  bool operator==(const Listed&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Listed& l) {
  os << l.list << " " << l.model << " [";
  for (int s : l.served) os << s << ' ';
  return os << "]";
}

template <class Entry>
std::vector<Listed> listed(const app::MatchResult& m, std::span<const Entry> table, int count) {
  std::vector<Listed> out;
  for (const auto* list : {&m.exact, &m.alternate}) {
    for (const app::Match& x : *list) {
      std::string model(table[static_cast<size_t>(x.entry - 1)].key());
      model = model.substr(0, model.find_last_not_of(' ') + 1);
      Listed l{list == &m.exact ? "exact" : "alternate", model, {}};
      for (int k = 0; k < count; ++k) l.served.push_back(x.served_by[static_cast<size_t>(k)]);
      out.push_back(l);
    }
  }
  return out;
}

struct Result {
  int status = -1;
  std::string out, err;
};

inline Result run_kxfind(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  Result r;
  r.status = run(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// The records of a CSV text, its header first; a text that is not CSV fails the test.
inline std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  size_t line = 0;
  const runtime::Status read =
      search::read_csv(text, [&](const search::CsvRecord& r) { rows.push_back(r.fields); return true; }, line);
  EXPECT_TRUE(read.ok()) << read.reason << " at line " << line;
  return rows;
}

// The model numbers of the two lists, as one output form gives them back.
struct ListedModels {
  std::vector<std::string> exact, alternate;
  bool operator==(const ListedModels&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const ListedModels& l) {
  os << "exact:";
  for (const std::string& m : l.exact) os << " " << m;
  os << "; alternate:";
  for (const std::string& m : l.alternate) os << " " << m;
  return os;
}

// The table: the first word of each line under a list's column heading.
inline ListedModels models_from_table(const std::string& text) {
  ListedModels l;
  std::vector<std::string>* list = nullptr;
  bool rows = false;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Exact match list: ")) {
      list = &l.exact;
      rows = false;
    } else if (line.starts_with("Alternate list: ")) {
      list = &l.alternate;
      rows = false;
    } else if (line.starts_with("Model Number")) {
      rows = true;
    } else if (line.empty()) {
      rows = false;
    } else if (rows && list) {
      list->push_back(line.substr(0, line.find(' ')));
    }
  }
  return l;
}

// CSV: MODEL (the third column) by LIST, positions checked to run from 1.
inline ListedModels models_from_csv(const std::string& text) {
  ListedModels l;
  const auto rows = csv_records(text);
  for (size_t i = 1; i < rows.size(); ++i) {
    std::vector<std::string>& list = rows[i][0] == "exact" ? l.exact : l.alternate;
    list.push_back(rows[i][2]);
    EXPECT_EQ(rows[i][1], std::to_string(list.size())) << "row " << i;
  }
  return l;
}

// JSON: MODEL of each object of "exact" and "alternate", positions checked.
inline ListedModels models_from_json(const std::string& text) {
  ListedModels l;
  const nlohmann::json doc = nlohmann::json::parse(text);
  for (const char* name : {"exact", "alternate"}) {
    std::vector<std::string>& list = std::string(name) == "exact" ? l.exact : l.alternate;
    for (const nlohmann::json& m : doc.at(name)) {
      list.push_back(m.at("MODEL").get<std::string>());
      EXPECT_EQ(m.at("position").get<size_t>(), list.size());
    }
  }
  return l;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/kxfind_test_XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// A suite whose tests share one catalog folder: Suite::write_catalogs(dir) writes it before
// the first test, and it is removed after the last; kxfind() runs kxfind on it.
template <class Suite>
class CatalogSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    Suite::write_catalogs(dir_->path());
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static Result kxfind(std::vector<std::string> args) {
    args.insert(args.begin(), {"-C", dir_->str()});
    return run_kxfind(args);
  }
  static inline TempDir* dir_ = nullptr;
};

}  // namespace kx::search::testing
