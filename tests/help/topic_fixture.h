// Help files for the help window and pop-up tests: topics filled with one character,
// text put on them, written by our own writer into a temporary directory; and a screen
// background that shows whether what lay beneath came back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "help/help_writer.h"
#include "platform/headless.h"
#include "platform/screen.h"
#include "runtime/runtime.h"

namespace kx::help::testing_support {

inline TopicSource topic(std::string name, int height, int width, char fill, uint8_t attr = 0x1F) {
  TopicSource t;
  t.name = std::move(name);
  t.height = height;
  t.width = width;
  t.cells.assign(static_cast<size_t>(height * width), platform::Cell{static_cast<uint8_t>(fill), attr});
  return t;
}

inline TopicSource fixed_topic(std::string name, int row, int col, int height, int width, char fill) {
  TopicSource t = topic(std::move(name), height, width, fill);
  t.fixed = true;
  t.row = row;
  t.col = col;
  return t;
}

inline std::string pad8(std::string s) {
  s.resize(8, ' ');
  return s;
}

// Writes text into the topic at its (row, col), 1-based inside the window.
inline void put_text(TopicSource& t, int row, int col, std::string_view text, uint8_t attr = 0x1F) {
  for (size_t i = 0; i < text.size(); ++i)
    t.cells[static_cast<size_t>((row - 1) * t.width + col - 1) + i] = {static_cast<uint8_t>(text[i]), attr};
}

// A hot spot on window row `row` from column 2, its text written into the topic.
inline void add_hot_spot(TopicSource& t, int row, std::string_view text, uint8_t key, std::string target) {
  put_text(t, row, 2, text);
  t.hot_spots.push_back({static_cast<uint8_t>(row), 2, static_cast<uint8_t>(text.size()), 0x4E, 0x01, key,
                         pad8(std::move(target))});
}

class TopicTest : public ::testing::Test {
 protected:
  TopicTest() {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("kx_topics_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    // A background of dots in 07 with the cursor somewhere, so that any change shows.
    r.screen.fill(platform::Rect::full(), {'.', 0x07});
    r.screen.set_cursor(3, 4);
    r.screen.set_cursor_shape(platform::CursorShape::underline());
    background_ = r.screen.save(platform::Rect::full());
  }
  ~TopicTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string write(const std::vector<TopicSource>& topics, Encoding enc = Encoding::kPaired,
                    const std::string& name = "KX.HLP") {
    std::vector<uint8_t> bytes;
    const runtime::Status written = write_help_file(topics, enc, bytes);
    EXPECT_TRUE(written.ok()) << written.reason;
    const std::string path = (dir_ / name).string();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // The screen as the test set it up, cursor included.
  bool screen_is_background() const {
    return r.screen.cells() == background_.cells && r.screen.cursor_row() == background_.cursor_row &&
           r.screen.cursor_col() == background_.cursor_col && r.screen.cursor_shape() == background_.cursor_shape;
  }
  // Whether the rectangle is filled with the character (on the live screen).
  bool filled(const platform::Rect& rect, char ch) const {
    for (int y = rect.row; y < rect.row + rect.height; ++y)
      for (int x = rect.col; x < rect.col + rect.width; ++x)
        if (r.screen.at(y, x).ch != static_cast<uint8_t>(ch)) return false;
    return true;
  }
  // The same for a snapshot (topics and background are plain ASCII there).
  static bool filled(const platform::Snapshot& snap, const platform::Rect& rect, char ch) {
    for (int y = rect.row; y < rect.row + rect.height; ++y)
      if (snap.text[static_cast<size_t>(y - 1)].substr(static_cast<size_t>(rect.col - 1),
                                                       static_cast<size_t>(rect.width)) !=
          std::string(static_cast<size_t>(rect.width), ch))
        return false;
    return true;
  }
  // The attribute of a cell in a snapshot.
  static int attr_at(const platform::Snapshot& snap, int row, int col) {
    return std::stoi(snap.attrs[static_cast<size_t>(row - 1)].substr(static_cast<size_t>(2 * (col - 1)), 2),
                     nullptr, 16);
  }
  // The 1-based column where text starts on a snapshot row, 0 when it is not there.
  static int column_of(const platform::Snapshot& snap, int row, std::string_view text) {
    const std::string& line = snap.text[static_cast<size_t>(row - 1)];
    const size_t at = line.find(text);
    if (at == std::string::npos) return 0;
    int col = 1;
    for (size_t i = 0; i < at; ++i)
      if ((static_cast<uint8_t>(line[i]) & 0xC0) != 0x80) ++col;
    return col;
  }
  const platform::Snapshot& snap(size_t i) const { return backend.snapshots().at(i); }

  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope{backend};
  runtime::Runtime& r = scope.runtime();
  std::filesystem::path dir_;
  platform::WindowImage background_;
};

}  // namespace kx::help::testing_support
