#include "tools/common/record_csv.h"

#include "tools/common/csv.h"

namespace kx::tools {

std::vector<std::string> csv_header(const std::vector<app::Column>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const app::Column& c : columns) names.push_back(c.name);
  return names;
}

void append_csv_fields(std::string& out, const std::vector<app::Column>& columns, std::span<const uint8_t> image,
                       std::string_view memo) {
  for (size_t k = 0; k < columns.size(); ++k) {
    if (k) out += ',';
    // Written in place, then quoted if it must be: a list of a million rows builds no
    // string per field.
    const size_t start = out.size();
    columns[k].append_text(out, image, memo);
    quote_csv_field_from(out, start);
  }
}

}  // namespace kx::tools
