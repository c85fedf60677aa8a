// Key scripts: any text either parses, and then plays back exactly the keys it names within
// its 30 days of pauses, or fails with a place inside the text, a printable message of
// bounded length, and nothing applied.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/cp437.h"
#include "platform/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx::platform;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  ParsedScript parsed = parse_script(text);
  if (!parsed.ok()) {
    const ScriptError& e = *parsed.error;
    if (e.line < 1 || e.column < 1 || e.message.empty() || !parsed.steps.empty()) __builtin_trap();
    // The token is quoted with at most 40 characters, each at most 4 bytes as UTF-8 or an
    // escape of a byte; the whole is UTF-8 without control characters.
    const std::string text_of_error = e.describe();
    if (text_of_error.size() > e.message.size() + 64 + 40 * 16) __builtin_trap();
    for (size_t i = 0; i < text_of_error.size();) {
      const Utf8Char c = decode_utf8_char(std::string_view(text_of_error).substr(i));
      if (c.status != Utf8Char::kOk || c.cp < 0x20 || (c.cp >= 0x7F && c.cp < 0xA0)) __builtin_trap();
      i += c.length;
    }
    HeadlessBackend b;
    if (load_script(text, b).has_value() != true || !b.script_done()) __builtin_trap();
    return 0;
  }
  size_t keys = 0;
  int64_t paused = 0;
  for (const ScriptStep& s : parsed.steps) {
    if (s.kind == ScriptStep::kType || s.kind == ScriptStep::kAhead) ++keys;
    if (s.kind == ScriptStep::kWait && (s.value < 0 || s.value > kMaxScriptWaitMs)) __builtin_trap();
    if (s.kind == ScriptStep::kWait) paused += s.value;
  }
  if (paused > kMaxScriptPauseMs) __builtin_trap();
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
  if (b.now_ms() > static_cast<uint64_t>(paused)) __builtin_trap();
  return 0;
}
