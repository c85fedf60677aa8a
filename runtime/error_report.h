// The error report of an unrecoverable error: its text, the halt box, the dump file
// "TAVORIN.DMP" with the system report, and the acknowledgement at the program's end.
#pragma once

#include <string>
#include <string_view>

namespace kx::runtime {

// The report text, exactly as it is shown and appended (lines end in CR LF).
std::string compose_error_report(std::string_view context, int number);

// Shows the report in the halt box and appends it, with the system report, to the dump file.
void error_report(std::string_view context, int number);

}  // namespace kx::runtime
