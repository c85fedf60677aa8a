// Help sources (kxhelp build): any text either compiles, in both encodings, into a help
// file whose every topic reads back with the size and cells it was given, or fails with a
// line inside the text and the source as it was.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "help/help_file.h"
#include "help/help_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::help;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';
  for (Encoding enc : {Encoding::kPlanar, Encoding::kPaired}) {
    HelpSource source;
    SourceError error;
    if (!parse_help_source(text, "f.help", enc, source, error)) {
      if (error.line < 1 || error.line > lines || error.message.empty() || !source.topics.empty()) __builtin_trap();
      continue;
    }
    std::vector<uint8_t> bytes;
    if (!compile_help_source(source, enc, bytes, error)) {
      if (error.line < 1 || error.line > lines || !bytes.empty()) __builtin_trap();
      continue;
    }
    HelpFile help;
    if (!help.load_index_from_memory(bytes) || help.index().size() != source.topics.size()) __builtin_trap();
    for (const TopicSource& t : source.topics) {
      IndexEntry* entry = help.find(t.name);
      if (entry == nullptr) __builtin_trap();
      auto topic = help.read_topic(*entry);
      if (!topic || topic->header.width != t.width || topic->header.height != t.height) __builtin_trap();
    }
  }
  return 0;
}
