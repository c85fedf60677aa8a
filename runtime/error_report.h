// The error report of an unrecoverable error: its text, the halt box, the dump file
// "TAVORIN.DMP" with the system report, and the acknowledgement at the program's end.
#pragma once

#include <string>
#include <string_view>

#include "platform/backend.h"

namespace kx::runtime {

inline constexpr std::string_view kSystemName = "TAVORIN";
inline constexpr std::string_view kVersionText = "Version 2.1 Release 2108";

// The text on the ERROR CODE line: the table text for 0 to 73, the supplied message for
// 999, "** INTERNAL ERROR **" for any other number.
std::string report_error_text(int number);

// The DOS line of the report for the last DOS error code and its extended error.
struct DosLine {
  int code = 0;
  std::string text;
};
DosLine dos_line(int number, int dos_error, int extended_error);

// "12/22/26" and " 9:05 AM": month, day and two-digit year; hour on a 12-hour clock.
std::string report_date(const platform::DateTime& t);
std::string report_time(const platform::DateTime& t);

// The report text, exactly as it is shown and appended (lines end in CR LF), from the
// runtime's clock and last DOS error.
std::string compose_error_report(std::string_view context, int number);

// Shows the report in the halt box and appends it, with the system report, to the dump file.
void error_report(std::string_view context, int number);

}  // namespace kx::runtime
