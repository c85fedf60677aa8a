#include "platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "platform/break_flag.h"
#include "platform/cp437.h"
#include "platform/keys.h"

namespace kx::platform {

// ---------------------------------------------------------------------------------------
// Renderer

Renderer::Renderer(Options options) : options_(options) {
  for (int a = 0; a < 256; ++a) sgr_[static_cast<size_t>(a)] = sgr(static_cast<uint8_t>(a), options_.colours);
  for (int c = 0; c < 256; ++c) {
    std::string& g = glyph_[static_cast<size_t>(c)];
    append_utf8(g, cp437_to_unicode(static_cast<uint8_t>(c)));
  }
}

namespace {

void append_cursor_position(std::string& out, int row, int col) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(col);
  out += 'H';
}

}  // namespace

void Renderer::invalidate() {
  valid_ = false;
  pen_ = -1;
  row_ = 0;
  shown_ = true;  // unknown: hidden explicitly before drawing
  shape_sent_ = false;
}

void Renderer::put_cell(int row, int col, Cell cell, std::string& out) {
  if (cell.attr != pen_) {
    out += sgr_[cell.attr];
    pen_ = cell.attr;
  }
  if (invisible(cell.attr, options_.colours))
    out += ' ';
  else
    out += glyph_[cell.ch];
  col_ = col + 1;
  // Past the last column the cursor's place depends on the terminal: don't rely on it.
  if (col_ > kCols) row_ = 0;
}

void Renderer::move_to(int row, int col, const Screen& screen, std::string& out) {
  if (row_ == row && col_ == col) return;
  if (row_ == row && col_ < col) {
    // A short run of unchanged cells in the current pen is cheaper to write again than
    // to jump over.
    const int gap = col - col_;
    bool rewrite = gap <= 3;
    for (int c = col_; rewrite && c < col; ++c) {
      const Cell cell = screen.at(row, c);
      rewrite = cell.attr == pen_ && glyph_[cell.ch].size() == 1;
    }
    if (rewrite) {
      for (int c = col_; c < col; ++c) put_cell(row, c, screen.at(row, c), out);
      return;
    }
    out += "\x1b[";
    out += std::to_string(gap);
    out += 'C';
    col_ = col;
    return;
  }
  append_cursor_position(out, row, col);
  row_ = row;
  col_ = col;
}

void Renderer::render(const Screen& screen, std::string& out) {
  const std::vector<Cell>& cells = screen.cells();
  const bool full = !valid_ || last_.size() != cells.size();
  if (full) {
    out += "\x1b[0m\x1b[2J";
    pen_ = -1;
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      const size_t i = static_cast<size_t>((r - 1) * kCols + (c - 1));
      if (!full && cells[i] == last_[i]) continue;
      if (shown_) {
        out += "\x1b[?25l";  // no cursor flying over the screen while it is drawn
        shown_ = false;
      }
      move_to(r, c, screen, out);
      put_cell(r, c, cells[i], out);
      if (!full) last_[i] = cells[i];
    }
  }
  if (full) last_ = cells;
  valid_ = true;

  const CursorShape shape = screen.cursor_shape();
  if (shape.hidden()) {
    if (shown_) {
      out += "\x1b[?25l";
      shown_ = false;
    }
    return;
  }
  const int row = screen.cursor_row();
  const int col = screen.cursor_col();
  if (row_ != row || col_ != col) {
    append_cursor_position(out, row, col);
    row_ = row;
    col_ = col;
  }
  const bool block = shape.block();
  if (!shape_sent_ || block != block_) {
    // Blinking block or underline, as the PC's cursor blinks.
    if (options_.linux_console)
      out += block ? "\x1b[?6c" : "\x1b[?2c";
    else
      out += block ? "\x1b[1 q" : "\x1b[3 q";
    shape_sent_ = true;
    block_ = block;
  }
  if (!shown_) {
    out += "\x1b[?25h";
    shown_ = true;
  }
}

// ---------------------------------------------------------------------------------------
// Terminal state shared with the signal handlers. The sequences that enter and leave the
// program's terminal modes are built before any handler can run; the handlers only call
// write(), tcsetattr(), sigaction(), sigprocmask() and raise().

namespace {

// The signals whose default action ends the program (SIGKILL and SIGSTOP cannot be caught),
// besides SIGINT, which is Ctrl-Break, and the real-time signals, whose numbers are known
// only at run time. Each restores the terminal before it takes its default course.
constexpr int kEndingSignals[] = {
    SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
    SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGTRAP, SIGSYS,  SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr size_t kSequenceMax = 160;
constexpr uint64_t kMsPerDay = 86'400'000;

struct Sequence {
  char bytes[kSequenceMax];
  size_t size = 0;
  void set(std::string_view s) {
    size = s.size() < kSequenceMax ? s.size() : kSequenceMax;
    std::memcpy(bytes, s.data(), size);
  }
};

struct Saved {
  struct sigaction action {};
  bool installed = false;
};

int g_in_fd = -1;
int g_out_fd = -1;
termios g_original{};
termios g_raw_mode{};
Sequence g_enter;
Sequence g_leave;
Saved g_saved[NSIG];  // by signal number

volatile std::sig_atomic_t g_open = 0;      // a TerminalBackend is open
volatile std::sig_atomic_t g_raw = 0;       // the terminal is in the program's modes
volatile std::sig_atomic_t g_resumed = 0;   // continued after a stop: redraw
volatile std::sig_atomic_t g_resized = 0;   // SIGWINCH: redraw
volatile std::sig_atomic_t g_interrupts = 0;  // SIGINTs received
bool g_atexit_registered = false;

void write_sequence(const Sequence& s) {
  size_t done = 0;
  while (done < s.size) {
    const ssize_t n = ::write(g_out_fd, s.bytes + done, s.size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void enter_modes() {
  ::tcsetattr(g_in_fd, TCSADRAIN, &g_raw_mode);
  write_sequence(g_enter);
  g_raw = 1;
}

void leave_modes() {
  if (!g_raw) return;
  g_raw = 0;
  write_sequence(g_leave);
  // Keys typed but not read are dropped, so that no half sequence reaches the shell.
  ::tcsetattr(g_in_fd, TCSAFLUSH, &g_original);
}

Saved* saved_for(int sig) { return sig > 0 && sig < NSIG ? &g_saved[sig] : nullptr; }

void on_fatal(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  leave_modes();
  if (Saved* s = saved_for(sig); s != nullptr && s->installed) ::sigaction(sig, &s->action, nullptr);
  // A real fault happens again on return, now under the previous action; a sent signal
  // is sent again, and is delivered as soon as this handler has returned.
  const bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info != nullptr &&
                     info->si_code > 0;
  if (!fault) ::raise(sig);
  errno = saved_errno;
}

void on_tstp(int) {
  const int saved_errno = errno;
  leave_modes();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGTSTP);
  // Continued: SIGCONT's handler has put the terminal back into the program's modes. In a
  // process group without a job-control shell above it (orphaned) the stop is discarded,
  // and nothing else would.
  ::sigaction(SIGTSTP, &mine, nullptr);
  if (g_open && !g_raw) {
    enter_modes();
    g_resumed = 1;
  }
  errno = saved_errno;
}

void on_cont(int) {
  const int saved_errno = errno;
  if (g_open) enter_modes();
  g_resumed = 1;
  errno = saved_errno;
}

void on_winch(int) { g_resized = 1; }

void on_int(int) {
  set_break();
  g_interrupts = g_interrupts + 1;
}

void restore_at_exit() { leave_modes(); }

// Installs a handler for sig, keeping the previous action. While an ending signal's
// handler runs, every other signal waits, so that a second one cannot cut the restore short.
void install(int sig, void (*handler)(int), void (*action)(int, siginfo_t*, void*)) {
  Saved* s = saved_for(sig);
  if (s == nullptr) return;
  s->installed = false;
  struct sigaction previous {};
  if (::sigaction(sig, nullptr, &previous) != 0) return;
  // A signal the process was started ignoring stays ignored (nohup, shells without job
  // control).
  if (previous.sa_handler == SIG_IGN && !(previous.sa_flags & SA_SIGINFO)) return;
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  if (action != nullptr) {
    sigfillset(&act.sa_mask);
    act.sa_sigaction = action;
    act.sa_flags = SA_SIGINFO;
  } else {
    act.sa_handler = handler;
  }
  if (::sigaction(sig, &act, &s->action) == 0) s->installed = true;
}

void install_handlers() {
  for (int sig : kEndingSignals) install(sig, nullptr, on_fatal);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, nullptr, on_fatal);
  install(SIGINT, on_int, nullptr);
  install(SIGTSTP, on_tstp, nullptr);
  install(SIGCONT, on_cont, nullptr);
  install(SIGWINCH, on_winch, nullptr);
}

void uninstall_handlers() {
  for (Saved& s : g_saved) {
    if (s.installed) ::sigaction(static_cast<int>(&s - g_saved), &s.action, nullptr);
    s.installed = false;
  }
}

bool can_suspend() {
  const Saved* s = saved_for(SIGTSTP);
  return s != nullptr && s->installed;
}

std::string enter_sequence(const TerminalBackend::Options& o) {
  // Alternate screen, no autowrap, application keypad (keypad + - * as SS3 k m j),
  // modifyOtherKeys level 2 (Ctrl+Enter, Ctrl+Esc), CSI u keys where asked, cursor hidden.
  std::string s = "\x1b[?1049h\x1b[?7l\x1b=";
  if (!o.linux_console) s += "\x1b[>4;2m";
  if (o.kitty_keys) s += "\x1b[>1u";
  s += "\x1b[?25l";
  return s;
}

std::string leave_sequence(const TerminalBackend::Options& o) {
  std::string s = "\x1b[0m";
  if (o.kitty_keys) s += "\x1b[<u";
  if (!o.linux_console) s += "\x1b[>4m";
  s += "\x1b>\x1b[?7h";
  s += o.linux_console ? "\x1b[?0c" : "\x1b[0 q";
  s += "\x1b[?25h\x1b[?1049l";
  return s;
}

uint64_t local_time_of_day_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  ::localtime_r(&ts.tv_sec, &local);
  const uint64_t seconds = static_cast<uint64_t>(local.tm_hour) * 3600 + static_cast<uint64_t>(local.tm_min) * 60 +
                           static_cast<uint64_t>(local.tm_sec);
  return seconds * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1'000'000);
}

}  // namespace

uint64_t monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1'000'000);
}

// ---------------------------------------------------------------------------------------
// TerminalBackend

TerminalBackend::Options TerminalBackend::options_from_env() {
  Options o;
  o.colours = colour_mode_from_env();
  const char* term = std::getenv("TERM");
  const std::string_view t = term != nullptr ? term : "";
  o.linux_console = t == "linux";
  // Only where the terminal is known to be kitty: inside tmux or screen its variables
  // are inherited but the multiplexer does not know the request.
  o.kitty_keys = t == "xterm-kitty";
  return o;
}

std::unique_ptr<TerminalBackend> TerminalBackend::open(std::string& error) {
  return open_on(STDIN_FILENO, STDOUT_FILENO, options_from_env(), error);
}

std::unique_ptr<TerminalBackend> TerminalBackend::open_on(int in_fd, int out_fd, Options options, std::string& error) {
  if (!::isatty(in_fd)) {
    error = "standard input is not a terminal; run the program in a terminal of at least 80 x 25";
    return nullptr;
  }
  if (!::isatty(out_fd)) {
    error = "standard output is not a terminal; run the program in a terminal of at least 80 x 25";
    return nullptr;
  }
  if (g_open) {
    error = "the terminal is already in use by this program";
    return nullptr;
  }
  termios original{};
  if (::tcgetattr(in_fd, &original) != 0) {
    error = std::string("cannot read the terminal settings: ") + std::strerror(errno);
    return nullptr;
  }
  termios raw = original;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(in_fd, TCSADRAIN, &raw) != 0) {
    error = std::string("cannot put the terminal into raw mode: ") + std::strerror(errno);
    return nullptr;
  }

  g_in_fd = in_fd;
  g_out_fd = out_fd;
  g_original = original;
  g_raw_mode = raw;
  g_enter.set(enter_sequence(options));
  g_leave.set(leave_sequence(options));
  g_resumed = 0;
  g_resized = 0;
  g_raw = 1;  // raw mode is set; the sequences follow below
  g_open = 1;
  install_handlers();
  if (!g_atexit_registered) {
    std::atexit(restore_at_exit);
    std::at_quick_exit(restore_at_exit);
    g_atexit_registered = true;
  }
  write_sequence(g_enter);
  return std::unique_ptr<TerminalBackend>(new TerminalBackend(in_fd, out_fd, options));
}

TerminalBackend::TerminalBackend(int in_fd, int out_fd, Options options)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      options_(options),
      renderer_(Renderer::Options{options.colours, options.linux_console}),
      decoder_(KeyDecoder::Options{options.linux_console, options.esc_timeout_ms}),
      start_mono_ms_(monotonic_ms()),
      start_day_ms_(local_time_of_day_ms()) {
  renderer_.invalidate();
  check_size();
  if (too_small_) show_too_small_now();
}

TerminalBackend::~TerminalBackend() {
  leave_modes();
  uninstall_handlers();
  g_open = 0;
}

void TerminalBackend::write_all(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(out_fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone; the next read finds out
    done += static_cast<size_t>(n);
  }
}

void TerminalBackend::check_size() {
  winsize ws{};
  if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows_ = ws.ws_row;
    cols_ = ws.ws_col;
    too_small_ = rows_ < kRows || cols_ < kCols;
  } else {
    too_small_ = false;  // size unknown: assume the terminal is large enough
  }
}

void TerminalBackend::show_too_small_now() {
  frame_ = "\x1b[0m\x1b[2J\x1b[?25l";
  const std::string lines[] = {"Terminal too small:", std::to_string(cols_) + " x " + std::to_string(rows_) + ",",
                               "needs 80 x 25.", "Please enlarge it."};
  int row = 1;
  for (const std::string& line : lines) {
    frame_ += "\x1b[" + std::to_string(row++) + ";1H" + line;
  }
  write_all(frame_);
  renderer_.invalidate();
}

void TerminalBackend::redraw() {
  renderer_.invalidate();
  if (too_small_) {
    show_too_small_now();
    return;
  }
  if (!have_screen_) return;
  frame_.clear();
  renderer_.render(last_screen_, frame_);
  write_all(frame_);
}

void TerminalBackend::service_signals() {
  if (!g_resumed && !g_resized) return;
  g_resumed = 0;
  g_resized = 0;
  check_size();
  redraw();
}

void TerminalBackend::present(const Screen& screen) {
  service_signals();
  last_screen_ = screen;
  have_screen_ = true;
  if (too_small_) return;
  frame_.clear();
  renderer_.render(screen, frame_);
  if (!frame_.empty()) write_all(frame_);
}

void TerminalBackend::collect_keys() {
  // The size the keys were typed at: a resize noted before them counts.
  service_signals();
  while (decoder_.has_key()) {
    const int k = decoder_.take_key();
    if (k == key::kCtrlC) {
      set_break();
      ++breaks_;
    } else if (k == key::kCtrlZ && can_suspend()) {
      // The suspend uses up the key: its bytes are not put in front of the next key's.
      if (record_input_) {
        const std::string& bytes = decoder_.taken_bytes();
        if (const size_t at = input_.rfind(bytes); !bytes.empty() && at != std::string::npos)
          input_.erase(at, bytes.size());
      }
      ::raise(SIGTSTP);  // the handler restores the terminal, stops, and sets it up again
      service_signals();
    } else if (!too_small_) {
      // Keys typed at the too-small message would answer a screen nobody sees: dropped.
      queue_.push_back(k);
    }
  }
}

bool TerminalBackend::pump(int wait_ms) {
  pollfd p{in_fd_, POLLIN, 0};
  const int r = ::poll(&p, 1, wait_ms);
  if (r <= 0) return false;  // timed out, or a signal came
  if (p.revents & POLLIN) {
    char buf[4096];
    const ssize_t n = ::read(in_fd_, buf, sizeof buf);
    if (n > 0) {
      if (record_input_) input_.append(buf, static_cast<size_t>(n));
      decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), monotonic_ms());
      collect_keys();
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
  }
  hang_up();
  return false;
}

void TerminalBackend::hang_up() {
  // The terminal has gone away: there is no one left to ask. End as a hang-up does.
  leave_modes();
  ::raise(SIGHUP);
  ::_exit(128 + SIGHUP);
}

int TerminalBackend::read_key(int timeout_ms) {
  const unsigned breaks_at_start = breaks_ + static_cast<unsigned>(g_interrupts);
  const uint64_t start = monotonic_ms();
  for (;;) {
    service_signals();
    if (!queue_.empty()) {
      const int k = queue_.front();
      queue_.pop_front();
      return k;
    }
    // A Ctrl-Break during the wait ends it, so that the caller's idle check runs.
    if (breaks_ + static_cast<unsigned>(g_interrupts) != breaks_at_start) return key::kNone;
    const uint64_t now = monotonic_ms();
    int wait = -1;
    if (timeout_ms >= 0) {
      const uint64_t elapsed = now - start;
      if (elapsed >= static_cast<uint64_t>(timeout_ms)) {
        decoder_.expire(now);
        collect_keys();
        if (queue_.empty()) return key::kNone;
        continue;
      }
      wait = static_cast<int>(static_cast<uint64_t>(timeout_ms) - elapsed);
    }
    const int esc_wait = decoder_.wait_ms(now);
    if (esc_wait >= 0 && (wait < 0 || esc_wait < wait)) wait = esc_wait;
    if (!pump(wait)) {
      decoder_.expire(monotonic_ms());
      collect_keys();
    }
  }
}

bool TerminalBackend::key_waiting() {
  service_signals();
  if (queue_.empty()) {
    pump(0);
    decoder_.expire(monotonic_ms());
    collect_keys();
  }
  return !queue_.empty();
}

void TerminalBackend::beep() {
  static const std::string bel = "\a";
  write_all(bel);
}

uint32_t TerminalBackend::ticks() {
  const uint64_t ms = (start_day_ms_ + (monotonic_ms() - start_mono_ms_)) % kMsPerDay;
  return static_cast<uint32_t>(ms * kTicksPerDay / kMsPerDay);
}

void TerminalBackend::sleep_ms(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1'000'000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

DateTime TerminalBackend::now() {
  const time_t t = ::time(nullptr);
  tm local{};
  ::localtime_r(&t, &local);
  return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

}  // namespace kx::platform
