/*
 * Turns values into the fixed-width text of list and detail cells. The counts, pages, sizes, watts
 * and percentages go through number_cell, which works on scaled integers throughout; rating_cell
 * instead divides to a double and lets the runtime write the number. Both fill the cell with
 * asterisks rather than show a cut figure.
 */
#include "app/formats.h"

#include "app/look.h"
#include "runtime/text.h"

namespace kx::app {

std::string number_cell(int64_t scaled, int int_digits, int decimals, bool zeros) {
  const size_t width = static_cast<size_t>(int_digits + (decimals > 0 ? decimals + 1 : 0));
  if (zeros && scaled == 0) return std::string(width, ' ');
  const bool negative = scaled < 0;
  // Negated as unsigned, since the lowest int64_t has no positive counterpart and negating it
  // signed would overflow.
  uint64_t mag = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  std::string frac;
  // Takes the decimals off from the last digit up, leaving the whole part in mag: 250 with 2
  // decimals gives "50" and 2.
  for (int i = 0; i < decimals; ++i) {
    frac.insert(frac.begin(), static_cast<char>('0' + mag % 10));
    mag /= 10;
  }
  std::string whole = std::to_string(mag);
  const size_t positions = static_cast<size_t>(int_digits) - (negative ? 1 : 0);
  // Must come before the padding below: both subtractions there are unsigned and would wrap if the
  // digits did not fit. With 3 positions -99 fits, while -100 gives "***".
  if (int_digits < 1 || whole.size() > positions || (negative && int_digits < 2)) return std::string(width, '*');
  if (zeros) whole.insert(0, positions - whole.size(), '0');
  std::string text = (negative ? "-" : "") + whole;
  if (decimals > 0) text += "." + frac;
  // The sign stands right before the digits, even when the whole part is 0: -5 in 2.2 gives
  // "-0.05".
  return std::string(width - text.size(), ' ') + text;
}

std::string count_cell(int64_t count) { return number_cell(count, 3); }

std::string watts_cell(std::string_view watts) {
  return number_cell(sort_watts(runtime::right_justify(watts, 5)), 5, 0, true);
}

std::string page_cell(int64_t page) { return page == 0 ? "NEW" : number_cell(page, 3); }

std::string dimension_cell(int64_t hundredths) { return number_cell(hundredths, 2, 2); }

std::string handbook_page_cell(int64_t page) { return number_cell(page, 2); }

int64_t handbook_page(std::string_view handbook) { return runtime::text_to_int(handbook); }

std::string rating_cell(int64_t rating_hundredths, std::string_view unit) {
  const std::string text =
      runtime::trim_right(runtime::number_to_text(static_cast<double>(rating_hundredths) / 100.0) + std::string(unit));
  // Cut short, the figure would lose its unit or its last digits and read as another value.
  if (text.size() > 6) return std::string(6, '*');
  return runtime::right_justify(text, 6);
}

std::string outs_cell(int64_t outs) { return runtime::right_justify(std::to_string(outs), 6); }

std::string heading_cell(const WantOutput& out) {
  return runtime::right_justify(std::string(1, out.polarity).append(std::to_string(out.volts)), 4);
}

std::string dc_input_cell(std::string_view input_range, int64_t input) {
  return runtime::centre(runtime::is_blank(input_range) ? std::to_string(input) : std::string(input_range), 7);
}

std::string efficiency_cell(int64_t percent) { return number_cell(percent, 2); }

std::string regulated_cell(char regulated) {
  if (regulated == 'Y') return "YES";
  // The trailing blank keeps this answer as wide as the other two.
  if (regulated == 'N') return "NO ";
  return "   ";
}

std::string mark_cell(char mark) { return std::string(1, mark == 'Y' ? static_cast<char>(kCheckMark) : ' '); }

}  // namespace kx::app
