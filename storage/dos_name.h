// File names as a program declares them (DOS 8.3 paths) and the full paths the catalog
// files are known by on this system.
#pragma once

#include <string>
#include <string_view>

namespace kx::storage {

// A valid DOS path: an optional drive prefix (one letter and a colon), an optional leading
// separator, then components separated by '\' or '/', each 1 to 8 characters optionally
// followed by '.' and at most 3 more, from letters, digits and ! # $ % & ' ( ) - _ { } @ `;
// "." and ".." are allowed except as the last component.
bool valid_dos_name(std::string_view name);

// The extension of the last component without its dot ("" when it has none).
std::string_view extension_of(std::string_view path);

// Whether an extension (without its dot) is one of the runtime's own file kinds: MEM, M00,
// LOG, T00, or K/I followed by a digit and a digit 1-9 (K00 and I00 excepted). Letter case
// does not count.
bool reserved_extension(std::string_view ext);

// The declared name with trailing blanks removed and ".DAT" added when it has no extension.
std::string data_file_name(std::string_view declared);

// The full path of a valid DOS name: the drive prefix dropped (every drive is this file
// system), '\' made '/', made absolute from base (the current directory when base is
// empty), the file name component in upper case.
std::string full_path(std::string_view dos_name, std::string_view base = {});

// path with the extension of its last component replaced by ext (which starts with '.').
std::string replace_extension(std::string_view path, std::string_view ext);

// ".Knn" (or ".Inn" for an index) for the key's ordinal, counted from 1, in base 36.
std::string key_extension(int ordinal, bool is_index);

}  // namespace kx::storage
