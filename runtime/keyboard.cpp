/*
 * Reads keys for the runtime and manages the alerted key ranges. read_key() loops until a key
 * survives help and the function-key hook, and only then stores it in keycode. read_key_plain()
 * and flush_keyboard() go straight to the backend, without hooks.
 */
#include "runtime/keyboard.h"

#include "platform/keys.h"
#include "runtime/runtime.h"

namespace kx::runtime {

namespace {

constexpr int kIdlePollMs = 50;

bool help_topic_blank() {
  for (char c : rt().help_topic)
    if (c != ' ') return false;
  return true;
}

}  // namespace

void present() { rt().backend.present(rt().screen); }

int read_key() {
  Runtime& r = rt();
  for (;;) {
    present();
    if (r.idle_hook) {
      r.idle_hook();
      present();
    }
    // A timed wait is needed only to run the idle hook again and again; otherwise the read blocks
    // until a key comes.
    const bool poll = r.idle_hook && r.backend.breaks_while_waiting();
    int k = r.backend.read_key(poll ? kIdlePollMs : -1);
    if (k == 0) continue;
    if ((k == platform::key::kF1 || k == platform::key::kShiftF1) && r.help_hook && !help_topic_blank()) {
      // A result of 0 means the key was used up and the wait goes on; any other value replaces the
      // key and is not offered to a hook again.
      int result = r.help_hook(r.help_topic, r.help_width, r.help_col, r.help_row);
      if (result == 0) continue;
      k = result;
    } else if (platform::key::is_function(k) && r.function_key_hook) {
      int result = r.function_key_hook(k);
      if (result == 0) continue;
      k = result;
    }
    r.keycode = k;
    return k;
  }
}

int wait_key() { return read_key(); }

int read_key_plain() {
  present();
  int k = 0;
  while (k == 0) k = rt().backend.read_key(-1);
  rt().keycode = k;
  return k;
}

bool key_waiting() {
  present();
  return rt().backend.key_waiting();
}

void flush_keyboard() {
  while (rt().backend.key_waiting()) rt().backend.read_key(0);
}

void beep() {
  if (rt().sound) rt().backend.beep();
}

bool is_alerted(int key) {
  for (const auto& [first, last] : rt().alerted)
    if (key >= first && key <= last) return true;
  return false;
}

void alert_keys(int first, int last) {
  if (rt().alerted.size() < 16) rt().alerted.emplace_back(first, last);
}

void clear_alerts() { rt().alerted.clear(); }

}  // namespace kx::runtime
