// A runtime on the headless backend for the screen tests: script keys, run the code, look
// at the screen, the snapshots and the beeps.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "platform/headless.h"
#include "runtime/runtime.h"

namespace kx::runtime::testing {

class ScreenTest : public ::testing::Test {
 protected:
  platform::HeadlessBackend backend;
  RuntimeScope scope{backend};

  void keys(std::initializer_list<int> ks) {
    for (int k : ks) backend.type(k);
  }
  size_t beeps() const { return backend.beeps().size(); }

  // Characters of the runtime's screen now.
  std::string text_at(int row, int col, int width) const {
    std::string s;
    for (int i = 0; i < width; ++i) s.push_back(static_cast<char>(rt().screen.at(row, col + i).ch));
    return s;
  }
  uint8_t attr_at(int row, int col) const { return rt().screen.at(row, col).attr; }

  // The attribute of a cell in snapshot i (taken when the program next asked for a key).
  uint8_t snap_attr(size_t i, int row, int col) const {
    const std::string& line = backend.snapshots().at(i).attrs.at(static_cast<size_t>(row - 1));
    return static_cast<uint8_t>(std::stoi(line.substr(static_cast<size_t>(col - 1) * 2, 2), nullptr, 16));
  }
};

}  // namespace kx::runtime::testing
