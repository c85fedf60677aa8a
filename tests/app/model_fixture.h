// Catalog models for the selector's tests, written compactly: a model number, outputs as
// "+5" / "-12" with a rating, watts, and the few fields a test cares about.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "app/catalog.h"
#include "app/records.h"

namespace kx::app::testing {

struct Out {
  char polarity = '+';
  int volts = 5;
  int64_t rating_hundredths = 100;
};

struct AcModel {
  std::string model;
  std::vector<Out> outs;
  std::string watts = "100";
  char tech = 'S';
  int page = 1;
  std::string marks = "YNYN";  // MARK_U, MARK_C, MARK_V, MARK_T
  std::string unit = "A";
  std::string handbook = "";
  int64_t length = 250, width = 100, height = 75;  // hundredths of an inch
  int outs_field = -1;  // OUTS when it should not be the number of outputs given
};

struct DcModel {
  std::string model;
  std::vector<Out> outs;
  int input = 24;
  std::string range = "";
  std::string watts = "100";
  int page = 1;
  int efficiency = 80;
  char regulated = 'Y';
  std::string unit = "A";
  std::string info1 = "", info2 = "";
  int outs_field = -1;
};

inline AcRecord ac_record(const AcModel& m) {
  AcRecord r;
  r.set_model(m.model);
  for (int i = 1; i <= kAcOutputs; ++i) r.set_output(i, {' ', 0, 0});
  for (size_t i = 0; i < m.outs.size() && i < kAcOutputs; ++i)
    r.set_output(static_cast<int>(i) + 1, {m.outs[i].polarity, m.outs[i].volts, m.outs[i].rating_hundredths});
  r.set_outs(m.outs_field >= 0 ? m.outs_field : static_cast<int>(m.outs.size()));
  r.set_mark_u(m.marks[0]);
  r.set_mark_c(m.marks[1]);
  r.set_mark_v(m.marks[2]);
  r.set_mark_t(m.marks[3]);
  r.set_page(static_cast<int16_t>(m.page));
  r.set_rating_unit(m.unit);
  r.set_tech(m.tech);
  r.set_length_hundredths(m.length);
  r.set_width_hundredths(m.width);
  r.set_height_hundredths(m.height);
  r.set_handbook(m.handbook);
  r.set_watts(m.watts);
  return r;
}

inline DcRecord dc_record(const DcModel& m) {
  DcRecord r;
  r.set_model(m.model);
  r.set_input(m.input);
  r.set_input_range(m.range);
  for (int i = 1; i <= kDcOutputs; ++i) r.set_output(i, {' ', 0, 0});
  for (size_t i = 0; i < m.outs.size() && i < kDcOutputs; ++i)
    r.set_output(static_cast<int>(i) + 1, {m.outs[i].polarity, m.outs[i].volts, m.outs[i].rating_hundredths});
  r.set_outs(m.outs_field >= 0 ? m.outs_field : static_cast<int>(m.outs.size()));
  r.set_page(static_cast<int16_t>(m.page));
  r.set_efficiency(m.efficiency);
  r.set_regulated(m.regulated);
  r.set_rating_unit(m.unit);
  r.set_info1(m.info1);
  r.set_info2(m.info2);
  r.set_watts(m.watts);
  return r;
}

template <class Entry, class Record>
Entry entry_of(const Record& r, int32_t recno) {
  return Entry(recno, r.bytes());
}

// Table entries in the order given (tests give them in model-number order), record numbers
// from 1.
inline std::vector<AcEntry> ac_entries(const std::vector<AcModel>& models) {
  std::vector<AcEntry> out;
  for (size_t i = 0; i < models.size(); ++i)
    out.push_back(entry_of<AcEntry>(ac_record(models[i]), static_cast<int32_t>(i + 1)));
  return out;
}
inline std::vector<DcEntry> dc_entries(const std::vector<DcModel>& models) {
  std::vector<DcEntry> out;
  for (size_t i = 0; i < models.size(); ++i)
    out.push_back(entry_of<DcEntry>(dc_record(models[i]), static_cast<int32_t>(i + 1)));
  return out;
}

// The WATTS texts the held watts are tried on: blanks, leading blanks, the end of the digits
// at each place, the characters either side of the digits, signs, and the values about the
// largest one held.
inline const std::vector<std::string> kWattsTexts = {
    "     ", "0    ", "00000", "150  ", "   75", "    9", "  7  ", "12.5 ", "-5   ", "+12  ", "  +12", "5-12 ",
    "SWS  ", "1 2 3", "9999/", "/9999", ":9999", "9999:", std::string("12\0 4", 5), "\xA0" "123 ", " \xB9" "12 ",
    "65534", "65535", "65536", "99999", "6553 ", " 6553", "00150", "0065535"};

}  // namespace kx::app::testing
