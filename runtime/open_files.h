// An open file as the system report of an unrecoverable error lists it.
#pragma once

#include <string>

namespace kx::runtime {

struct OpenFileInfo {
  int handle = 0;
  std::string kind;  // "FILE", "KEY", "INDX", "MEMO", "DOS", "RPT" or "OTHR"
  char state[3] = {' ', ' ', ' '};  // data files only: access, lock, read-only letters
  std::string name;
};

}  // namespace kx::runtime
