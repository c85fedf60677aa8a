// A text table: each column as wide as its widest cell (in characters), two blanks
// between columns, each cell right-aligned unless left, trailing blanks cut.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace kx::search {

struct TableCell {
  std::string text;
  bool left = false;
};
void print_table(std::ostream& out, const std::vector<std::vector<TableCell>>& rows);

}  // namespace kx::search
