// A catalog record in the CSV form that kxcat dumps and kxfind lists: one field per column
// of the record (app/records.h), in the record's order, each written as its column writes
// it, quoted only when it needs it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"

namespace kx::search {

// The header fields: the columns' names.
std::vector<std::string> csv_header(const std::vector<app::Column>& columns);

// The fields of one record (memo: its memo, for COMMENTS) with commas between; the caller
// writes what comes before them and the line feed.
void append_csv_fields(std::string& out, const std::vector<app::Column>& columns, std::span<const uint8_t> image,
                       std::string_view memo);

}  // namespace kx::search
