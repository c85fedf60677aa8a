// The selector's shared state for one run: the answers the questions leave for the
// searches, the memory tables, the result lists, and the two open catalog
// files whose record buffers the procedures use. kx() owns one Session and hands it to
// every procedure; procedure-local variables that keep their values from one call to the
// next live here too, so that two runs in one process share nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/catalog_kind.h"
#include "app/match.h"
#include "app/records.h"
#include "storage/data_file.h"

namespace kx::app {

// WANT_OUTPUT's entries: the answers group has five, enough for every kind's outputs (as
// app/selector_kind.h checks).
inline constexpr int kWantOutputs = 5;

struct Session {
  // ANSWERS
  std::string entered_model = std::string(kModelLength, ' ');  // ENTERED_MODEL
  std::string want_type = std::string(2, ' ');                 // WANT_TYPE
  CatalogKind type_choice = CatalogKind::kNone;                // TYPE_CHOICE
  uint8_t want_count = 1;                                      // WANT_COUNT
  std::string want_tech = std::string(8, ' ');                 // WANT_TECH
  std::array<WantOutput, kWantOutputs> want_output{};          // WANT_OUTPUT

  bool files_loaded = false;  // FILES_LOADED
  std::string continue_text = "Press any key to continue";  // CONTINUE_TEXT

  AcTable ac_table;      // AC_TABLE
  DcTable dc_table;      // DC_TABLE
  // EXACT_TABLE and ALT_TABLE, each in list order (the matching's order: ascending
  // SORT_WATTS, equal values in table order, a looked-up model first).
  std::vector<Match> exact_table;
  std::vector<Match> alt_table;

  // Procedure-local variables that keep their values from one call to the next.
  std::string abort_answer = std::string(3, ' ');  // ABORT's ANSWER
  uint8_t ac_list_entry = 1;    // LIST_ENTRY of OUT_ACVOLTS
  uint8_t dc_list_entry = 1;    // LIST_ENTRY of OUT_DCVOLTS
  uint8_t in_list_entry = 1;    // LIST_ENTRY of IN_VOLTS
  uint8_t find_model_row = 1;   // ROW of FIND_MODEL
  bool esc_alerted = false;     // Esc has been made an alerted key (the first question set-up)

  // The catalog files; their record buffers are the AC/DC and DC/DC record buffers (the
  // DC/DC buffer's INPUT carries the requested input voltage between the questions and
  // FIND_DC).
  storage::DataFile ac_file{ac_declaration()};
  storage::DataFile dc_file{dc_declaration()};
};

}  // namespace kx::app
