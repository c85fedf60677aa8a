// Headless runs of the searches: a Session over small catalogs written into a temporary
// directory (data, memo and key files by our own writers), a help file for the topics, a
// key script with a snapshot after every key, and screen rows read back as code page 437.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/records.h"
#include "app/session.h"
#include "help/help_writer.h"
#include "help/infopop.h"
#include "platform/cp437.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/runtime.h"
#include "storage/data_file_writer.h"
#include "storage/key_writer.h"
#include "tests/app/model_fixture.h"
#include "tests/storage/test_files.h"

namespace kx::app::testing {

namespace key = platform::key;

// A headless backend that lets a test touch the screen just before the program gets its
// n-th key (to see which cells a key's handling redraws).
class TouchingBackend : public platform::HeadlessBackend {
 public:
  int read_key(int timeout_ms) override {
    ++reads;
    if (before_key) before_key(reads);
    return HeadlessBackend::read_key(timeout_ms);
  }
  int reads = 0;
  std::function<void(int)> before_key;
};

// A screen as presented, rows as code page 437 text.
struct Shot {
  const platform::Snapshot* snap;
  std::string row(int r) const { return platform::utf8_to_cp437(snap->text.at(static_cast<size_t>(r - 1))); }
  // Columns 3 to 78 of a row: the part that the list window covers.
  std::string win(int r) const { return at(r, 3, 76); }
  std::string at(int r, int c, int width) const { return row(r).substr(static_cast<size_t>(c - 1), static_cast<size_t>(width)); }
  uint8_t attr(int r, int c) const {
    const std::string& line = snap->attrs.at(static_cast<size_t>(r - 1));
    return static_cast<uint8_t>(std::stoi(line.substr(static_cast<size_t>(c - 1) * 2, 2), nullptr, 16));
  }
  // Whether every cell of the row from c for width columns has the attribute.
  bool attrs(int r, int c, int width, uint8_t a) const {
    for (int i = 0; i < width; ++i)
      if (attr(r, c + i) != a) return false;
    return true;
  }
};

// A screen row built from cells at their columns.
class Line {
 public:
  Line() : s_(80, ' ') {}
  Line& at(int col, std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) s_[static_cast<size_t>(col - 1) + i] = text[i];
    return *this;
  }
  // The columns of the list and detail windows' rows: 3 to 78.
  std::string window() const { return s_.substr(2, 76); }

 private:
  std::string s_;
};

// A list row of the AC/DC list (columns 3 to 78): model, watts cell, output cells, marks as
// "YNYN", page cell.
inline std::string ac_row(std::string_view model, std::string_view watts, std::vector<std::string> outs,
                          std::string_view marks, std::string_view page) {
  Line l;
  l.at(6, model).at(22, watts);
  for (size_t k = 0; k < outs.size(); ++k) l.at(28 + 7 * static_cast<int>(k), outs[k]);
  for (int i = 0; i < 4; ++i) l.at(64 + 2 * i, marks[static_cast<size_t>(i)] == 'Y' ? "\xFB" : " ");
  l.at(73, page);
  return l.window();
}

// A list row of the DC/DC list.
inline std::string dc_row(std::string_view model, std::string_view watts, std::string_view input,
                          std::vector<std::string> outs, std::string_view eff, std::string_view reg, std::string_view page) {
  Line l;
  l.at(6, model).at(22, watts).at(28, input);
  for (size_t k = 0; k < outs.size(); ++k) l.at(36 + 7 * static_cast<int>(k), outs[k]);
  l.at(59, eff).at(66, reg).at(73, page);
  return l.window();
}

// One step of a scenario: a key, then what the screen shows once the program waits again.
struct Step {
  int key;
  std::function<void(const Shot&)> check = {};
};

inline help::TopicSource fixed_topic(std::string name, int row, int col, int height, int width, char fill) {
  help::TopicSource t;
  t.name = std::move(name);
  t.height = height;
  t.width = width;
  t.fixed = true;
  t.row = row;
  t.col = col;
  t.cells.assign(static_cast<size_t>(height * width), platform::Cell{static_cast<uint8_t>(fill), 0x4F});
  return t;
}

class ListTest : public ::testing::Test {
 protected:
  ListTest() {
    scope.runtime().halt_paging = false;
    runtime::alert_keys(key::kEsc, key::kEsc);  // as the main flow does before the questions
    // Something under the windows, so that what they restore shows.
    scope.runtime().screen.fill({10, 1, 16, 80}, {'.', 0x70});
    before_ = scope.runtime().screen.save(platform::Rect::full());
  }

  // The catalogs: the table entries in model-number order, and the files they came from
  // (record n is the n-th model given, whatever its place in the table).
  void ac_catalog(const std::vector<AcModel>& models, const std::vector<std::string>& memos = {}) {
    std::vector<RecordImage<kAcRecordLength>> images;
    for (const AcModel& m : models) images.push_back(ac_record(m));
    write_files(ac_declaration(), ac_fields(), images, memos);
    ASSERT_TRUE(session.ac_file.open().ok());
    for (const AcEntry& e : ac_entries(models)) session.ac_table.add(e);
  }
  void dc_catalog(const std::vector<DcModel>& models, const std::vector<std::string>& memos = {}) {
    std::vector<RecordImage<kDcRecordLength>> images;
    for (const DcModel& m : models) images.push_back(dc_record(m));
    write_files(dc_declaration(), dc_fields(), images, memos);
    ASSERT_TRUE(session.dc_file.open().ok());
    for (const DcEntry& e : dc_entries(models)) session.dc_table.add(e);
  }

  // KX.HLP with the topics, named for the pop-ups.
  void help_file(const std::vector<help::TopicSource>& topics) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(help::write_help_file(topics, help::Encoding::kPaired, bytes).ok());
    std::ofstream out("KX.HLP", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    help::opninfo("KX.HLP");
  }

  void ask(std::vector<WantOutput> outputs) {
    session.want_count = static_cast<uint8_t>(outputs.size());
    for (size_t i = 0; i < outputs.size(); ++i) session.want_output[i] = outputs[i];
  }

  // Types the steps' keys with a snapshot after each (and one before the first), runs the
  // search, then checks: first(the screen the search first waited on), then each step's.
  // The last key must end the search: it has no screen of its own to check.
  void run(void (*search)(Session&), const std::function<void(const Shot&)>& first, const std::vector<Step>& steps) {
    backend.snap("start");
    for (const Step& s : steps) {
      backend.type(s.key);
      backend.snap();
    }
    search(session);
    ASSERT_EQ(backend.snapshots().size(), steps.size()) << "the search did not wait for every key";
    if (first) first(shot(0));
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      SCOPED_TRACE("after key " + std::to_string(i + 1));
      if (steps[i].check) steps[i].check(shot(i + 1));
    }
  }
  // The screen after the search returned.
  Shot shot(size_t i) const { return Shot{&backend.snapshots().at(i)}; }
  std::string screen_row(int r) const {
    std::string s;
    for (int c = 1; c <= 80; ++c) s.push_back(static_cast<char>(scope_rt().screen.at(r, c).ch));
    return s;
  }
  const runtime::Runtime& scope_rt() const { return const_cast<runtime::RuntimeScope&>(scope).runtime(); }
  // Whether rows 10 to 24 are back as they were before the search (row 25 is the status line).
  bool windows_closed() const {
    for (int r = 10; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c)
        if (!(scope_rt().screen.at(r, c) == before_.at(r, c))) return false;
    return true;
  }
  size_t beeps() const { return backend.beeps().size(); }

  TouchingBackend backend;
  runtime::RuntimeScope scope{backend};
  storage::testing::TempDir dir;
  Session session;

 private:
  template <size_t N>
  void write_files(const storage::FileDeclaration& decl, const std::vector<FieldInfo>& fields,
                   const std::vector<RecordImage<N>>& images, const std::vector<std::string>& memos) {
    const std::string base = decl.name.substr(0, decl.name.find('.'));
    storage::DataFileWriter w;
    ASSERT_TRUE(w.create(decl, fields, base + ".DAT", base + ".MEM").ok());
    storage::KeyFileBuilder keys(decl.keys.at(0));
    for (size_t i = 0; i < images.size(); ++i) {
      const storage::Bytes image(images[i].bytes().data(), N);
      ASSERT_TRUE(w.add(image, i < memos.size() ? memos[i] : std::string()).ok());
      keys.add_record(image, static_cast<uint32_t>(i + 1));
    }
    ASSERT_TRUE(w.finish().ok());
    ASSERT_TRUE(keys.write(base + ".K01").ok());
  }

  platform::WindowImage before_;
};

}  // namespace kx::app::testing
