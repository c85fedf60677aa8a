// The key reader. Every key wait of the runtime goes through it: it shows the screen,
// runs the idle hook while no key is waiting, offers function keys to the function-key
// hook, and on F1 / Shift+F1 shows help when the current help topic is not blank.
#pragma once

namespace kx::runtime {

// Sends the screen to the display.
void present();

// Reads one key through the hooks and help; sets KEYCODE.
int read_key();
// Waits for one key (the program's "ask"): the same as read_key().
int wait_key();
// Reads one key without help or hooks (the critical-error window); sets KEYCODE.
int read_key_plain();
// Whether a key is waiting; never blocks.
bool key_waiting();
// Discards every key waiting in the keyboard buffer.
void flush_keyboard();

// The error beep (150 Hz for 16 hundredths of a second), unless sound is off.
void beep();

// Whether a key is one of the alerted key ranges.
bool is_alerted(int key);
// Adds an alerted range (at most 16; more are ignored); clear_alerts removes them all.
void alert_keys(int first, int last);
void clear_alerts();

}  // namespace kx::runtime
