// The selector's procedures on the headless backend, in a temporary directory holding a
// small catalog written by the storage test writer.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/records.h"
#include "app/session.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/runtime.h"
#include "tests/storage/test_files.h"

namespace kx::app::testing {

inline AcRecord ac_model(std::string_view model, std::vector<Output> outs, char tech = 'S') {
  AcRecord r;
  r.set_model(model);
  for (size_t i = 0; i < outs.size(); ++i) r.set_output(static_cast<int>(i + 1), outs[i]);
  r.set_outs(static_cast<int>(outs.size()));
  r.set_tech(tech);
  r.set_watts("15");
  r.set_handbook("");
  r.set_rating_unit("A");
  return r;
}

inline DcRecord dc_model(std::string_view model, int input, std::vector<Output> outs) {
  DcRecord r;
  r.set_model(model);
  r.set_input(input);
  for (size_t i = 0; i < outs.size(); ++i) r.set_output(static_cast<int>(i + 1), outs[i]);
  r.set_outs(static_cast<int>(outs.size()));
  r.set_watts("5");
  return r;
}

class FlowTest : public ::testing::Test {
 protected:
  storage::testing::TempDir dir;
  platform::HeadlessBackend backend;
  runtime::RuntimeScope scope{backend};
  Session s;

  // Writes AC.* and DC.* (deleted records marked) into the test's directory.
  void write(const std::vector<storage::testing::TestRecord>& ac, const std::vector<storage::testing::TestRecord>& dc) {
    storage::testing::write_catalog("AC", ac_declaration(), storage::testing::build_catalog(ac_declaration(), ac));
    storage::testing::write_catalog("DC", dc_declaration(), storage::testing::build_catalog(dc_declaration(), dc));
  }
  static storage::testing::TestRecord rec(const auto& record, bool deleted = false) {
    return {{record.bytes().begin(), record.bytes().end()}, deleted, {}};
  }

  void keys(std::initializer_list<int> ks) {
    for (int k : ks) backend.type(k);
  }
  void text(std::string_view t) { backend.type_text(t); }
  void alert_esc() { runtime::alert_keys(platform::key::kEsc, platform::key::kEsc); }
  size_t beeps() const { return backend.beeps().size(); }
};

}  // namespace kx::app::testing
