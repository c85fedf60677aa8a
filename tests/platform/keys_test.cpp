/*
 * Checks that key codes and key names translate into each other through key_name() and
 * key_from_name(). Fixed pairs pin the numbers themselves, a sweep over the code ranges proves
 * that names are unique and reversible, and the rest covers what key_from_name() accepts or turns
 * into 0, its answer for no key.
 */
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kx::platform {
namespace {

// The codes are written as plain numbers, so renumbering a constant fails here even if names and
// codes still agree with each other.
TEST(Keys, NamesOfTheFixedCodes) {
  struct Row {
    int code;
    const char* name;
  };
  for (const Row& r : {Row{256, "Esc"}, Row{257, "Enter"}, Row{258, "Backspace"}, Row{259, "Tab"}, Row{261, "Home"},
                       Row{262, "Up"}, Row{263, "PgUp"}, Row{265, "Left"}, Row{266, "Right"}, Row{268, "End"},
                       Row{269, "Down"}, Row{270, "PgDn"}, Row{271, "Ins"}, Row{272, "Del"}, Row{276, "Shift+Tab"},
                       Row{284, "Ctrl+PgUp"}, Row{288, "Ctrl+PgDn"}, Row{2049, "F1"}, Row{2050, "F2"},
                       Row{2060, "F12"}, Row{2061, "Shift+F1"}, Row{17, "Ctrl+Q"}, Row{28, "Ctrl+\\"},
                       Row{'a', "'a'"}, Row{' ', "Space"}, Row{241, "char 241"}, Row{key::alt('A'), "Alt+A"},
                       Row{1072, "Alt+0"}, Row{29, "Ctrl+]"}}) {
    EXPECT_EQ(key_name(r.code), r.name);
  }
  EXPECT_EQ(key::alt('a'), key::alt('A'));
  // Alt codes are 1024 plus the upper-case character: 1024 + 65 for A, 1024 + 48 = 1072 for 0.
  EXPECT_EQ(key::alt('A'), 1089);
}

TEST(Keys, EveryNameComesBackToItsCode) {
  std::set<std::string> names;
  auto check = [&](int code) {
    const std::string name = key_name(code);
    EXPECT_EQ(key_from_name(name), code) << name;
    // insert() reports false for a name seen before, which catches two codes sharing one name.
    EXPECT_TRUE(names.insert(name).second) << name << " names two keys";
  };
  // Walks codes without a friendly name as well, so their fallback names must also be unique and
  // readable back. Starts at 1 because 0 means no key.
  for (int code = 1; code <= 300; ++code) check(code);
  for (int code = key::kFirstFunction; code <= key::kLastFunction; ++code) check(code);
  for (char c = 'A'; c <= 'Z'; ++c) check(key::alt(c));
  for (char c = '0'; c <= '9'; ++c) check(key::alt(c));
}

TEST(Keys, ScriptNamesAreCaseInsensitive) {
  EXPECT_EQ(key_from_name("esc"), key::kEsc);
  EXPECT_EQ(key_from_name("ctrl+pgdn"), key::kCtrlPgDn);
  EXPECT_EQ(key_from_name("ctrl+q"), key::kCtrlQ);
  EXPECT_EQ(key_from_name("shift+f1"), key::kShiftF1);
  EXPECT_EQ(key_from_name("alt+x"), key::alt('X'));
  EXPECT_EQ(key_from_name("grey+"), key::kGreyPlus);
  for (const char* bad : {"", "F13", "F0", "Ctrl+", "Ctrl+1", "Alt+", "Alt+!", "char 12", "char", "Bogus"})
    EXPECT_EQ(key_from_name(bad), 0) << bad;
}

// The range check must look at the value and not at the digit count: F0000000000013 is just 13,
// while F012 below is valid.
TEST(Keys, LongNumbersNameNoKey) {
  // 4294967297 and 4294967298 are 1 and 2 past a 32-bit wrap: read naively they would be F1
  // and F2.
  for (const char* bad : {"F99999999999", "F4294967297", "Shift+F4294967298", "Ctrl+F4294967297",
                          "Alt+F99999999999999999999", "F0000000000013", "char 4294967296", "key 99999999999"})
    EXPECT_EQ(key_from_name(bad), 0) << bad;
  EXPECT_EQ(key_from_name("F012"), key::f(12));  // leading zeros are still the number
  for (const char* odd : {"'\x01'", "'\x7f'", "'\x1b'"}) EXPECT_EQ(key_from_name(odd), 0) << "a control in quotes";
}

}  // namespace
}  // namespace kx::platform
