// The help compiler's source: a readable text (UTF-8) that describes topics line by line
// (size, placement, colours, frames, text, links, hot spots, transparent cells). The
// format is described in doc/help-source.md.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "help/help_file.h"
#include "help/help_writer.h"

namespace kx::help {

struct SourceError {
  std::string file;
  int line = 0;
  std::string message;
  std::string text() const { return file + ":" + std::to_string(line) + ": " + message; }
};

struct HelpSource {
  std::vector<TopicSource> topics;
  std::vector<std::string> where;  // "file:line" of each topic's "topic" line
  std::map<std::string, std::string> defined;  // topic key -> where
};

// Parses one source file into source.topics (appended), for the given encoding (transparent
// cells need the planar one; the reverse bit differs between the two). Returns false with
// the first error, leaving source as it was before the call.
bool parse_help_source(std::string_view text, const std::string& file_name, Encoding enc, HelpSource& source,
                       SourceError& error);

// Compiles parsed topics into help file bytes; false with an error naming the topic's line
// when the writer cannot store one.
bool compile_help_source(const HelpSource& source, Encoding enc, std::vector<uint8_t>& out, SourceError& error);

}  // namespace kx::help
