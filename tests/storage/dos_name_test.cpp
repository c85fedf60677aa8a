/*
 * Pins down how file names in DOS form are checked, completed and turned into paths of the host
 * system. A name is first judged for its form, then given .DAT if it has no extension, and made
 * absolute. The names of the memo, key and index files come from that path by exchanging its
 * extension.
 */
#include "storage/dos_name.h"

#include <gtest/gtest.h>

#include "platform/file.h"

namespace kx::storage {
namespace {

// Eight characters and an extension of three are the limit, and a drive or directory alone is no
// file name.
TEST(DosName, Validity) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"AC.DAT", true},        {"AC", true},          {"C:AC.DAT", true},       {"C:\\KX\\AC.DAT", true},
      {"DATA/AC.DAT", true},   {"..\\AC.DAT", true},  {".\\AC.DAT", true},      {"\\AC.DAT", true},
      {"A!#$%&'(.)-_", true},  {"{}@`.X", true},      {"AC.", true},            {"ABCDEFGH.XYZ", true},
      {"ABCDEFGHI.DAT", false}, {"AC.DATA", false},   {"", false},              {"C:", false},
      {"AC DC.DAT", false},    {"AC*.DAT", false},    {"A.B.C", false},         {"DATA\\", false},
      {"DATA\\..", false},     {"..", false},         {"A\\\\B", false},        {".DAT", false},
      {"1:AC", false},         {"AC+.DAT", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_dos_name(c.name), c.valid) << c.name;
}

TEST(DosName, ReservedExtensions) {
  struct Case {
    const char* ext;
    bool reserved;
  } cases[] = {
      {"MEM", true},  {"mem", true},  {"M00", true},  {"LOG", true}, {"T00", true}, {"K01", true},
      {"k19", true},  {"I99", true},  {"K00", false}, {"I00", false}, {"K0A", false}, {"DAT", false},
      {"KA1", false}, {"K1", false},  {"", false},    {"M01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reserved_extension(c.ext), c.reserved) << c.ext;
}

// Trailing blanks are dropped before .DAT is added, and a dot in a directory name does not count
// as an extension.
TEST(DosName, DataFileNameAddsDatWithoutExtension) {
  EXPECT_EQ(data_file_name("AC"), "AC.DAT");
  EXPECT_EQ(data_file_name("AC   "), "AC.DAT");
  EXPECT_EQ(data_file_name("AC.K0A"), "AC.K0A");
  EXPECT_EQ(data_file_name("DIR.X\\AC"), "DIR.X\\AC.DAT");
  EXPECT_EQ(extension_of("DIR.X/AC"), "");
  EXPECT_EQ(extension_of("AC.K01"), "K01");
}

// The drive letter is dropped and directories keep their case. C:sub without a backslash is
// relative to the current directory.
TEST(DosName, FullPathIsAbsoluteWithTheFileNameUpperCase) {
  const std::string cwd = platform::absolute_path(".");
  EXPECT_EQ(full_path("ac.dat"), cwd + "/AC.DAT");
  EXPECT_EQ(full_path("C:sub\\ac.dat"), cwd + "/sub/AC.DAT");
  EXPECT_EQ(full_path("C:\\kx\\ac.dat"), "/kx/AC.DAT");
  EXPECT_EQ(full_path("sub/../ac.dat"), cwd + "/AC.DAT");
}

TEST(DosName, ExtensionsOfCompanionFiles) {
  EXPECT_EQ(replace_extension("/x.y/AC.DAT", ".MEM"), "/x.y/AC.MEM");
  EXPECT_EQ(replace_extension("/x.y/AC", ".K01"), "/x.y/AC.K01");
  const struct {
    int ordinal;
    const char* ext;
  } cases[] = {{1, ".K01"}, {10, ".K0A"}, {35, ".K0Z"}, {36, ".K10"}, {37, ".K11"}, {255, ".K73"}};
  // The two places after K count in base 36: 35 gives 0Z, 36 gives 10, and 255 = 7 * 36 + 3 gives
  // 73.
  for (const auto& c : cases) EXPECT_EQ(key_extension(c.ordinal, false), c.ext) << c.ordinal;
  EXPECT_EQ(key_extension(2, true), ".I02");
}

}  // namespace
}  // namespace kx::storage
