// The cell formats of the result lists and detail views, as plain functions from a value to
// the text of its cell (code page 437, exactly the cell's width).
//
// A number is right-aligned in a fixed number of integer digit positions (and decimals after
// a point where the format has them). A value with more integer digits than the format has
// fills the whole cell with asterisks; a negative value takes one position for its sign.
// Leading zeros are blanks, and zero shows as a single 0 in the last integer position,
// except in the Watts format, which shows leading zeros as zeros and zero as blanks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/match.h"

namespace kx::app {

// A number in int_digits integer positions and decimals positions after a point, of a value
// scaled by 10^decimals (250 with 2 decimals is 2.50). zeros: leading zeros as zeros and
// zero as blanks (the Watts format).
std::string number_cell(int64_t scaled, int int_digits, int decimals = 0, bool zeros = false);

// The count after "... Models Found =": 3 positions ("  7", "***" above 999).
std::string count_cell(int64_t count);
// WATTS: its SORT_WATTS (sort_watts), in 5 positions with zeros ("00150"; blanks for 0, and so
// for "-5").
std::string watts_cell(std::string_view watts);
// PAGE: 3 positions, "NEW" for 0.
std::string page_cell(int64_t page);
// LENGTH, WIDTH, HEIGHT in hundredths: 2.2 with a point (" 2.50", "*****" from 100).
std::string dimension_cell(int64_t hundredths);
// The handbook page: 2 positions (" 7", "**" from 100).
std::string handbook_page_cell(int64_t page);
// The numeric value of HANDBOOK: the whole number its text begins with.
int64_t handbook_page(std::string_view handbook);
// An output's figure: the rating as the runtime's number-to-text gives it (2.50 is "2.5")
// followed by the unit as stored, right-justified in 6; "******" when that text (trailing
// blanks aside) is longer than 6.
std::string rating_cell(int64_t rating_hundredths, std::string_view unit);
// A model's own output count in the alternate list: right-justified in 6.
std::string outs_cell(int64_t outs);
// A heading cell: the polarity and the volts without blanks, right-justified in 4 ("  +5").
std::string heading_cell(const WantOutput& out);
// The DC/DC input: INPUT_RANGE centred in 7, or INPUT centred in 7 when the range is blank.
std::string dc_input_cell(std::string_view input_range, int64_t input);
// EFFICIENCY: 2 positions (" 0", "**" from 100).
std::string efficiency_cell(int64_t percent);
// REGULATED: "YES" for "Y", "NO " for "N", blanks otherwise.
std::string regulated_cell(char regulated);
// A mark column: the check mark (0xFB) for "Y", a blank otherwise.
std::string mark_cell(char mark);

}  // namespace kx::app
