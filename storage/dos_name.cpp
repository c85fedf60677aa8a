/*
 * Works on names as text; full_path alone turns to the platform layer, for the absolute path.
 * Extensions are looked for after the last separator, so a dot in a directory name is not taken
 * for one, and the first dot there counts. A blank is not an allowed character, so a padded name
 * must pass through data_file_name before valid_dos_name can accept it. No state is kept between
 * calls, and returned views point into the caller's text.
 */
#include "storage/dos_name.h"

#include <cctype>

#include "platform/file.h"

namespace kx::storage {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool allowed_char(char c) {
  if (is_letter(c) || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-_{}@`").find(c) != std::string_view::npos;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The extension starts after the first dot, so a second dot lands in ext and fails there: A.B.C is
// refused. AC. passes with an empty extension, while .DAT fails for its empty base.
bool valid_component(std::string_view c) {
  size_t dot = c.find('.');
  std::string_view base = c.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : c.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  for (char ch : base)
    if (!allowed_char(ch)) return false;
  for (char ch : ext)
    if (!allowed_char(ch)) return false;
  return true;
}

// The part of a name after its drive prefix.
std::string_view without_drive(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' && is_letter(name[0])) return name.substr(2);
  return name;
}

size_t last_component_start(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

bool valid_dos_name(std::string_view name) {
  std::string_view rest = without_drive(name);
  // Only one separator is dropped. A second one, or one at the end of the name, leaves an empty
  // component, which valid_component refuses.
  if (!rest.empty() && is_separator(rest[0])) rest.remove_prefix(1);
  if (rest.empty()) return false;
  for (;;) {
    size_t sep = 0;
    while (sep < rest.size() && !is_separator(rest[sep])) ++sep;
    std::string_view comp = rest.substr(0, sep);
    bool last = sep == rest.size();
    if (comp == "." || comp == "..") {
      if (last) return false;
    } else if (!valid_component(comp)) {
      return false;
    }
    if (last) return true;
    rest.remove_prefix(sep + 1);
  }
}

std::string_view extension_of(std::string_view path) {
  std::string_view last = path.substr(last_component_start(path));
  size_t dot = last.find('.');
  if (dot == std::string_view::npos || last == "." || last == "..") return {};
  return last.substr(dot + 1);
}

bool reserved_extension(std::string_view ext) {
  std::string up;
  // The cast keeps a negative char away from toupper, which is undefined for it.
  for (char c : ext) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (up == "MEM" || up == "M00" || up == "LOG" || up == "T00") return true;
  return up.size() == 3 && (up[0] == 'K' || up[0] == 'I') && up[1] >= '0' && up[1] <= '9' && up[2] >= '1' &&
         up[2] <= '9';
}

std::string data_file_name(std::string_view declared) {
  size_t end = declared.find_last_not_of(' ');
  std::string name(end == std::string_view::npos ? std::string_view() : declared.substr(0, end + 1));
  std::string_view last = std::string_view(name).substr(last_component_start(name));
  // A name of blanks stays empty instead of becoming .DAT.
  if (!name.empty() && last.find('.') == std::string_view::npos) name += ".DAT";
  return name;
}

std::string full_path(std::string_view dos_name, std::string_view base) {
  // The drive goes first, so that the test for a leading slash sees C:\DATA\AC.DAT as absolute and
  // leaves base out.
  std::string p(without_drive(dos_name));
  for (char& c : p)
    if (c == '\\') c = '/';
  if (!base.empty() && (p.empty() || p[0] != '/')) p = std::string(base) + "/" + p;
  std::string abs = platform::absolute_path(p);
  for (size_t i = last_component_start(abs); i < abs.size(); ++i)
    abs[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(abs[i])));
  return abs;
}

std::string replace_extension(std::string_view path, std::string_view ext) {
  size_t start = last_component_start(path);
  size_t dot = path.find('.', start);
  std::string out(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
  out += ext;
  return out;
}

// Ordinal 1 gives .K01, 10 gives .K0A and 36 gives .K10. Two digits reach 1295; 1296 wraps round
// to 00.
std::string key_extension(int ordinal, bool is_index) {
  auto digit = [](int v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10)); };
  std::string ext = is_index ? ".I" : ".K";
  ext += digit((ordinal / 36) % 36);
  ext += digit(ordinal % 36);
  return ext;
}

}  // namespace kx::storage
