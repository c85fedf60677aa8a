// The CSV form of the two catalogs: one column per field, array members numbered
// (POLARITY1, VOLTS1, RATING1 ...), the memo last as COMMENTS.
//
// Texts are UTF-8 in the CSV and code page 437 in the files, written without their
// trailing blanks. Decimals are written with exactly their declared fraction digits
// (RATING 2.50, LENGTH 0.75, VOLTS 12) and read with at most that many. Outputs beyond
// OUTS are empty. COMMENTS is shown as 11 lines of 49 columns: a line break in the CSV
// fills the line with blanks up to the next 49-column line, and the dump writes each
// 49-column line as one CSV line, so that the two round-trip. The columns, their names and
// how a value is written are the records' own (app/records.h); only what a column accepts
// is kxcat's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/catalog_kind.h"
#include "app/records.h"
#include "storage/codec.h"
#include "storage/declaration.h"
#include "runtime/errors.h"
#include "search/csv.h"

namespace kx::kxcat {

// A CSV column: a column of the record (app/records.h: name, place, how it reads) and
// what it accepts when a CSV is built into a catalog, beyond what its type allows.
struct Column {
  const app::Column* field = nullptr;
  std::string choices;    // text columns: the allowed characters ("" any text)
  bool required = false;  // the value may not be empty (OUTPUT members: up to OUTS)
  long min = 0, max = 0;  // byte and short columns
  bool range = false;     // a text "low-high" such as 18-36 or 4.5-9, low <= high
  bool zero_if_unknown = false;  // a number that may be 0 when not known (all but VOLTS)
  const std::string& name() const { return field->name; }
};

// A record field that names a help topic.
struct TopicField {
  const char* name;
  size_t offset;
  bool page_above_zero;  // a value above 0 is a page of the engineering handbook, not a topic
};

// A catalog kind as kxcat sees it: the registry's descriptor (app/catalog_kind.h) with what
// kxcat adds to it (catalog_csv.cpp's CsvKind: what each column accepts, the topic fields).
struct Catalog {
  app::CatalogKind kind = app::CatalogKind::kNone;
  std::string tag;  // the kind's tag: the files' base name ("AC", "DC")
  std::string data_file;  // "AC.DAT" ...
  const storage::FileDeclaration* decl = nullptr;
  const std::vector<app::FieldInfo>* fields = nullptr;
  const std::vector<app::Column>* record_columns = nullptr;  // the record's own (app/records.h)
  std::vector<Column> columns;  // every record column, in the record's order
  size_t outs = 0;              // the index of OUTS, whose max is the number of OUTPUT entries
  // The indexes of INPUT and INPUT_RANGE (DC/DC), columns.size() when there are none.
  size_t input = 0, input_range = 0;
  std::vector<TopicField> topics;  // the fields that name help topics

  std::string file_name(std::string_view ext) const { return tag + "." + std::string(ext); }
  size_t record_length() const { return decl->record_length; }
  const Column& outs_column() const { return columns.at(outs); }
  int max_outputs() const { return static_cast<int>(outs_column().max); }
};

// Every kind's catalog, in the registry's order.
const std::vector<const Catalog*>& catalogs();
const Catalog& ac_catalog();
const Catalog& dc_catalog();
// A kind's tag ("ac", "dc") in any letter case; nullptr otherwise.
const Catalog* catalog_named(std::string_view name);
// The catalog whose data file name (without directory) this is ("AC.DAT", "DC.DAT"), or
// its tag alone, in any letter case.
const Catalog* catalog_of_file(std::string_view path);
// The kinds' data file names as a user reads them: "AC.DAT or DC.DAT".
std::string data_file_names();

std::vector<std::string> header_row(const Catalog& cat);

// What is wrong with a CSV's first row as the header row, a problem a line: each field that
// names no column or a column given before, each column it lacks, or, with the right names,
// the first one out of its place. Empty when it is header_row() exactly.
std::vector<std::string> header_problems(const Catalog& cat, const std::vector<std::string>& row);

// The most a CSV row of the catalog can take (search::CsvReader's limits): a field the
// longest value a column holds, and a record every column's longest value, quoted, with
// the commas and a CRLF. A value holds at most its column's characters, each three bytes of
// UTF-8 at most (every character of code page 437 is below U+10000), the memo with a line
// break (CRLF in the record) for each of its lines.
search::CsvLimits csv_limits(const Catalog& cat);

// What parse_row() found besides the record, each "COLUMN "value" reason".
struct RowNotes {
  std::vector<std::string> problems;  // the row cannot be built
  std::vector<std::string> warnings;  // the row is built, but may not be what was meant
  bool model_read = false;            // MODEL was accepted: the image holds it even with problems
  void clear() {
    problems.clear();
    warnings.clear();
    model_read = false;
  }
};

// One CSV row into a record image and its memo. Every problem and warning of the row is
// appended to notes; false when there was a problem (the image then holds only the values
// accepted, and only MODEL of it is of use: notes.model_read). The output members are not
// checked when OUTS itself is refused. Warned of: a model number with lower-case letters
// (the selector's model-number field types capitals only) and a DC/DC model with INPUT 0
// and an INPUT_RANGE (a lookup of it searches input 0).
bool parse_row(const Catalog& cat, const std::vector<std::string>& row, std::vector<uint8_t>& image,
               std::string& memo, RowNotes& notes);

// UTF-8 text into code page 437 bytes; error 999 with the reason in words, to follow the
// value it names ("is not UTF-8 text", "holds a character that code page 437 lacks: U+20AC
// (€)", "holds a control character"), and with at (when given) the offset in text of the
// first byte of what was refused.
runtime::Status utf8_to_cp437_strict(std::string_view text, std::string& out, size_t* at = nullptr);

}  // namespace kx::kxcat
