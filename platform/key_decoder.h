// Turns the bytes a terminal sends for key presses into the runtime's key codes
// (platform/keys.h). It knows the forms of xterm and its kin, tmux and screen, and the
// Linux console: single bytes and control codes, UTF-8 characters, CSI and SS3 sequences
// with modifier parameters, xterm's modifyOtherKeys form (CSI 27;m;c~) and the CSI u form.
//
// The decoder is pure: it is fed bytes with the time they arrived and hands out keys. A
// lone Esc is only known to be the Esc key once no more bytes follow within the Esc
// timeout, so the caller waits at most wait_ms() and then calls expire(). A sequence it
// does not know is swallowed whole; it never turns into characters.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace kx::platform {

class KeyDecoder {
 public:
  static constexpr int kDefaultEscTimeoutMs = 30;

  struct Options {
    // The Linux console's own keypad forms (SS3 l, S, R, Q for keypad + - * /).
    bool linux_console = false;
    int esc_timeout_ms = kDefaultEscTimeoutMs;
  };

  KeyDecoder() : KeyDecoder(Options{}) {}
  explicit KeyDecoder(Options options) : options_(options) {}

  // Bytes read at now_ms. A partial sequence left from earlier whose time ran out before
  // now_ms is finished first, so a key typed after a lone Esc comes after the Esc.
  void feed(std::string_view bytes, uint64_t now_ms);
  // Finishes a partial sequence whose Esc timeout has run out by now_ms: a lone Esc becomes
  // the Esc key, Esc O becomes Alt+O, anything else is dropped.
  void expire(uint64_t now_ms);

  bool has_key() const { return !keys_.empty(); }
  // The oldest decoded key, or 0 when there is none.
  int take_key();
  // The bytes that made the key take_key() last returned (empty after a 0).
  const std::string& taken_bytes() const { return taken_bytes_; }

  // Whether bytes of an unfinished sequence are held.
  bool partial() const { return !pending_.empty() || swallowing_; }
  // Milliseconds from now_ms until the partial sequence times out (0 when it already has),
  // or -1 when nothing is held.
  int wait_ms(uint64_t now_ms) const;

 private:
  // Decodes keys from the front of pending_ while it holds whole keys.
  void drain();
  // Decodes one key or sequence from the front of pending_. Returns the bytes it used, or 0
  // when pending_ holds only the start of a sequence.
  size_t decode_one();
  size_t decode_escape();
  size_t decode_csi();
  size_t decode_ss3();
  size_t decode_utf8();
  // Queues a key; drain() and expire() give it its bytes.
  void emit(int key) {
    if (key != 0) keys_.push_back({key, {}});
  }

  struct Decoded {
    int key;
    std::string bytes;
  };

  Options options_;
  std::string pending_;
  uint64_t last_byte_ms_ = 0;
  // Inside a sequence too long to hold: bytes are dropped up to its final byte.
  bool swallowing_ = false;
  std::deque<Decoded> keys_;
  std::string taken_bytes_;
};

}  // namespace kx::platform
