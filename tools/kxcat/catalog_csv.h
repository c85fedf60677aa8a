// The CSV form of the two catalogs: one column per field, array members numbered
// (POLARITY1, VOLTS1, RATING1 ...), the memo last as COMMENTS.
//
// Texts are UTF-8 in the CSV and code page 437 in the files, written without their
// trailing blanks. Decimals are written with exactly their declared fraction digits
// (RATING 2.50, LENGTH 0.75, VOLTS 12) and read with at most that many. Outputs beyond
// OUTS are empty. COMMENTS is shown as 11 lines of 49 columns: a line break in the CSV
// fills the line with blanks up to the next 49-column line, and the dump writes each
// 49-column line as one CSV line, so that the two round-trip.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/records.h"
#include "storage/codec.h"
#include "storage/declaration.h"

namespace kx::kxcat {

inline constexpr size_t kMemoLineWidth = 49;

enum class ColumnKind { kText, kDecimal, kByte, kShort, kRange, kComments };

struct Column {
  std::string name;
  ColumnKind kind = ColumnKind::kText;
  size_t offset = 0;
  size_t length = 0;
  int int_digits = 0, frac_digits = 0;
  int output = 0;            // 1.. for the members of OUTPUT entry `output`
  std::string choices;       // text columns: the allowed characters ("" any text)
  bool required = false;     // the value may not be empty
  long min = 0, max = 0;     // byte and short columns
};

struct Catalog {
  std::string tag;  // "AC" or "DC"
  const storage::FileDeclaration* decl = nullptr;
  const std::vector<app::FieldInfo>* fields = nullptr;
  int max_outputs = 0;
  size_t outs_offset = 0;
  std::vector<Column> columns;

  std::string file_name(std::string_view ext) const { return tag + "." + std::string(ext); }
  size_t record_length() const { return decl->record_length; }
};

const Catalog& ac_catalog();
const Catalog& dc_catalog();
// "ac" or "dc" in any letter case; nullptr otherwise.
const Catalog* catalog_named(std::string_view name);
// The catalog whose data file name (without directory) this is: "AC.DAT" or "DC.DAT".
const Catalog* catalog_of_file(std::string_view path);

std::vector<std::string> header_row(const Catalog& cat);

// One CSV row into a record image and its memo; false with "COLUMN "value": reason".
bool parse_row(const Catalog& cat, const std::vector<std::string>& row, std::vector<uint8_t>& image,
               std::string& memo, std::string& error);
std::vector<std::string> format_row(const Catalog& cat, storage::Bytes image, std::string_view memo);

// UTF-8 text into code page 437 bytes; false with a reason for a byte sequence that is not
// UTF-8, a character the page lacks, or a control character.
bool utf8_to_cp437_strict(std::string_view text, std::string& out, std::string& error);

// COMMENTS text (code page 437, line breaks as LF) into the stored memo and back.
std::string comments_to_memo(std::string_view text);
std::string memo_to_comments(std::string_view memo);

}  // namespace kx::kxcat
