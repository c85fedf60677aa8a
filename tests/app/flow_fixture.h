// The selector's procedures on the headless backend, in a temporary directory holding a
// small catalog written by the storage test writer.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/records.h"
#include "app/session.h"
#include "model_fixture.h"
#include "platform/headless.h"
#include "platform/keys.h"
#include "runtime/keyboard.h"
#include "runtime/runtime.h"
#include "tests/storage/test_files.h"

namespace kx::app::testing {

// A model with what the flow's tests look at: its outputs, technology or input; the rest
// blank or zero.
inline AcRecord ac_model(std::string_view model, std::vector<Output> outs, char tech = 'S') {
  AcModel m{.model = std::string(model), .outs = {}, .watts = "15", .tech = tech, .page = 0,
            .marks = std::string(4, '\0'), .length = 0, .width = 0, .height = 0};
  for (const Output& o : outs) m.outs.push_back({o.polarity, o.volts, o.rating_hundredths});
  return ac_record(m);
}

inline DcRecord dc_model(std::string_view model, int input, std::vector<Output> outs) {
  DcModel m{.model = std::string(model), .outs = {}, .input = input, .watts = "5", .page = 0, .efficiency = 0,
            .regulated = '\0', .unit = ""};
  for (const Output& o : outs) m.outs.push_back({o.polarity, o.volts, o.rating_hundredths});
  return dc_record(m);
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
