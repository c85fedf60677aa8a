// A headless runtime in a fresh temporary directory (the dump file goes there), with the
// process-wide Ctrl-Break flag and injected file failures cleared around each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/break_flag.h"
#include "platform/cp437.h"
#include "platform/file.h"
#include "platform/headless.h"
#include "runtime/runtime.h"

namespace kx::runtime::testing {

class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kx_errors_XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~TempDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class RuntimeTest : public ::testing::Test {
 protected:
  // The break flag is the one state that outlives a run.
  void SetUp() override { platform::clear_break(); }
  void TearDown() override { platform::clear_break(); }

  // The screen's text from (row, col), len characters (code page 437 bytes).
  static std::string text_at(int row, int col, int len) {
    std::string out;
    for (int c = col; c < col + len; ++c) out += static_cast<char>(rt().screen.at(row, c).ch);
    return out;
  }
  static uint8_t ch_at(int row, int col) { return rt().screen.at(row, col).ch; }
  static uint8_t attr_at(int row, int col) { return rt().screen.at(row, col).attr; }

  // A snapshot line from column col, len characters (code page 437 bytes).
  static std::string snap_text(const platform::Snapshot& s, int row, int col, int len) {
    return platform::utf8_to_cp437(s.text[static_cast<size_t>(row - 1)])
        .substr(static_cast<size_t>(col - 1), static_cast<size_t>(len));
  }

  // A key typed a moment after the program asks, so that emptying the keyboard buffer
  // first (the halt box does) does not swallow it.
  void type_late(int key) {
    backend.wait(200);
    backend.type(key);
  }

  TempDirectory dir;
  platform::HeadlessBackend backend;
  RuntimeScope scope{backend};
};

}  // namespace kx::runtime::testing
