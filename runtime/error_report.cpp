/*
 * Composes the report of a runtime error and sends it to the screen and the dump file.
 * error_report is the entry point: it builds the text once, so both places get the same wording
 * and time. The DOS line comes from the last DOS and extended errors held in the runtime, so these
 * must still be those of the failure when it is called.
 */
#include "runtime/error_report.h"

#include <cstdio>

#include "platform/file.h"
#include "runtime/dump.h"
#include "runtime/errors.h"
#include "runtime/halt.h"
#include "runtime/runtime.h"

namespace kx::runtime {

namespace {
constexpr int kLastTableNumber = 73;
constexpr int kLastDosNumber = 18;
}  // namespace

// Numbers outside the table, negative ones included, get the internal error text unless they stand
// for a supplied message.
std::string report_error_text(int number) {
  if (number >= 0 && number <= kLastTableNumber) return std::string(table_text(number));
  if (number == err::kSuppliedMessage) return supplied_message_text();
  return "** INTERNAL ERROR **";
}

// The order of the tests decides the line. A sharing violation is told from plain access denied
// first, even when the program error has the same number. A DOS error equal to the program error
// then gives 0 and no text, as the line above already says it.
DosLine dos_line(int number, int dos_error, int extended_error) {
  // Every kernel this runs on gives the extended error that DOS 3.0 and later give.
  if (dos_error == platform::kDosAccessDenied && extended_error == platform::kDosSharingViolation)
    return {platform::kDosSharingViolation, "SHARING VIOLATION"};
  if (dos_error == number) return {0, {}};
  if (dos_error > kLastDosNumber) return {dos_error, "UNKNOWN DOS ERROR"};
  return {dos_error, std::string(table_text(dos_error))};
}

// Only the month is padded with a blank: 7 March 2024 gives " 3/07/24".
std::string report_date(const platform::DateTime& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2u/%02u/%02u", static_cast<unsigned>(t.month), static_cast<unsigned>(t.day),
                static_cast<unsigned>(t.year % 100));
  return buf;
}

// 13:05 gives " 1:05 PM" and 12:05 gives "12:05 PM"; hour 0 is printed as 0 with AM.
std::string report_time(const platform::DateTime& t) {
  int hour = t.hour > 12 ? t.hour - 12 : t.hour;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2d:%02d %s", hour, t.minute, t.hour >= 12 ? "PM" : "AM");
  return buf;
}

std::string compose_error_report(std::string_view context, int number) {
  Runtime& r = rt();
  const platform::DateTime now = r.backend.now();
  const DosLine dos = dos_line(number, r.last_dos_error, r.last_ext_error);
  std::string out;
  out.append(kSystemName).append(" ").append(kVersionText).append(" ");
  out.append(report_date(now)).append(" ").append(report_time(now)).append("\r\n");
  out.append(context).append("\r\n");
  out.append("ERROR CODE:").append(std::to_string(number)).append(" ").append(report_error_text(number));
  out.append("\r\n");
  out.append("DOS ERROR :").append(std::to_string(dos.code)).append(" ").append(dos.text).append("\r\n");
  return out;
}

void error_report(std::string_view context, int number) {
  const std::string text = compose_error_report(context, number);
  // Written before the dump is tried, so the report does not wait on the disk. An empty dump_file
  // turns the dump off.
  halt_write(text);
  if (!rt().dump_file.empty()) append_to_dump(text, rt().dump_file);
}

}  // namespace kx::runtime
