// Key scripts: any text either parses, and then plays back exactly the keys it names, or
// fails with a place inside the text and nothing applied.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::platform;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ParsedScript parsed = parse_script(text);
  if (!parsed.ok()) {
    const ScriptError& e = *parsed.error;
    if (e.line < 1 || e.column < 1 || e.message.empty() || !parsed.steps.empty()) __builtin_trap();
    HeadlessBackend b;
    if (load_script(text, b).has_value() != true || !b.script_done()) __builtin_trap();
    return 0;
  }
  size_t keys = 0;
  for (const ScriptStep& s : parsed.steps) {
    if (s.kind == ScriptStep::kType || s.kind == ScriptStep::kAhead) ++keys;
    if (s.kind == ScriptStep::kWait && (s.value < 0 || s.value > kMaxScriptWaitMs)) __builtin_trap();
  }
  HeadlessBackend b;
  apply_script(parsed.steps, b);
  size_t read = 0;
  try {
    for (;;) {
      if (b.read_key(-1) == 0) __builtin_trap();
      ++read;
    }
  } catch (const ScriptExhausted&) {
  }
  if (read != keys || !b.script_done()) __builtin_trap();
  return 0;
}
