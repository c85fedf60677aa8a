// kxcat diff: what a new edition of a catalog changed against an old one. Both are read
// as dump reads them (read_catalog in commands.h), with their memos; nothing is written.
//
// Models are matched by model number, the MODEL text as dump writes it (letter case
// counts). A number that occurs more than once in an edition is matched in record order:
// the k-th record with it in OLD with the k-th in NEW; the rest of the larger side are
// removed or added. A matched pair whose fields all give the same text (the columns of
// app/records.h, the memo as its text) is unchanged; otherwise each field whose text
// differs is a change.
//
// Output order: by model number (the byte order of its UTF-8 text, which for the
// letters, digits and signs of model numbers is ASCII's), and the records of one number in
// record order: first its matched pairs, then the removed, then the added. Within a
// changed model its fields come in column order.
//
// Text: "removed NUMBER", "added NUMBER", "changed NUMBER" and one line per changed field,
// "  FIELD: OLD → NEW"; a number that occurs more than once in either edition is followed
// by " (occurrence K)". A value is written as it is, unless it is empty, holds a line
// break, a quote or a backslash, or begins or ends with a blank: then in double quotes,
// with \n, \" and \\. The last line is the summary: "3 removed, 12 added, 40 changed, 1205
// unchanged".
//
// CSV: the header row CHANGE,MODEL,FIELD,OLD,NEW, one row per changed field (CHANGE
// "changed") and one per removed or added model (FIELD, OLD and NEW empty), values as
// they are. The summary line goes to stderr then, so that stdout holds the CSV alone.
#pragma once

#include <string>

#include "tools/kxcat/catalog_csv.h"

namespace kx::kxcat {

enum class DiffFormat { kText, kCsv };

// The exit status of diff: 0 the editions hold the same models with the same fields, 1
// they differ, 3 one could not be read (said on stderr with the file and the reason, and
// nothing is written on stdout) or stdout could not be written. cat is the kind of both (the caller has checked that
// they are of one kind).
inline constexpr int kDiffSame = 0, kDiffDiffers = 1, kDiffUnreadable = 3;
int diff_command(const Catalog& cat, const std::string& old_path, const std::string& new_path, DiffFormat format);

}  // namespace kx::kxcat
