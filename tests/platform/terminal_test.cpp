/*
 * Tests the renderer in memory and the terminal backend on a pseudo-terminal. For the renderer, a
 * Screen is rendered to bytes, a small terminal model interprets them, and its cells are compared
 * with the Screen, so a wrong diff shows up as a wrong cell. For the backend, the test holds the
 * master side, typing keys and reading output, while the backend runs on the slave side. Cases
 * that end or stop the process fork a child; the parent keeps the pty open and judges by the wait
 * status, the terminal modes and the bytes left behind.
 */
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/break_flag.h"
#include "platform/cp437.h"
#include "platform/keys.h"

namespace kx::platform {
namespace {

// A small terminal that understands what the renderer sends, to check that the cells it
// ends up showing are the screen's.
class MiniTerminal {
 public:
  // The colour is kept as the whole escape sequence that set it, so it can be compared as text
  // with what sgr() returns.
  struct Shown {
    std::string glyph = " ";
    std::string sgr = "\x1b[0m";
  };

  MiniTerminal() : cells_(kRows * kCols) {}

  // Walks the bytes once: an escape sequence goes to csi(), anything else is one UTF-8 character
  // put at the cursor. A failed ASSERT leaves only this function, so a caller that goes on to more
  // frames has to ask HasFatalFailure().
  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences are expected, at " << i;
        size_t j = i + 2;
        // Bytes 0x20 to 0x3F are parameters and intermediates; the first byte outside that range
        // is the final one. In ESC[3;12H the parameters are 3;12 and the final byte is H, and in
        // ESC[3 q the space counts as part of the parameters.
        while (j < bytes.size() && static_cast<uint8_t>(bytes[j]) >= 0x20 && static_cast<uint8_t>(bytes[j]) <= 0x3F)
          ++j;
        ASSERT_LT(j, bytes.size());
        csi(bytes.substr(i + 2, j - i - 2), bytes[j], bytes.substr(i, j - i + 1));
        i = j + 1;
        continue;
      }
      size_t len = 1;
      const auto b = static_cast<uint8_t>(bytes[i]);
      // The lead byte gives the length of the character: 0xC9 starts two bytes, 0xE2 three. The
      // glyph is stored whole, so a box-drawing character fills one cell and moves the cursor one
      // column.
      if (b >= 0xF0)
        len = 4;
      else if (b >= 0xE0)
        len = 3;
      else if (b >= 0xC0)
        len = 2;
      ASSERT_GE(b, 0x20) << "control byte " << int(b) << " at " << i;
      // Cursor moves are not checked when they are made; a position off the screen is caught here,
      // at the first character written there, before it can index outside cells_.
      ASSERT_TRUE(row_ >= 1 && row_ <= kRows && col_ >= 1 && col_ <= kCols) << "text written off the screen";
      // Rows and columns count from 1 and the vector from 0, so with 80 columns row 2, column 1 is
      // index 80.
      cells_[static_cast<size_t>((row_ - 1) * kCols + col_ - 1)] = {bytes.substr(i, len), pen_};
      ++glyphs_;
      if (col_ < kCols) ++col_;  // autowrap is off: the cursor stays in the last column
      i += len;
    }
  }

  const Shown& at(int row, int col) const { return cells_[static_cast<size_t>((row - 1) * kCols + col - 1)]; }
  int glyphs() const { return glyphs_; }
  int row() const { return row_; }
  int col() const { return col_; }
  bool cursor_visible() const { return visible_; }
  const std::string& shape() const { return shape_; }

 private:
  void csi(const std::string& params, char final, const std::string& whole) {
    if (final == 'H') {
      const size_t semi = params.find(';');
      // Both numbers must be spelled out: std::stoi throws on an empty string, so a bare ESC[H
      // would end the test with an exception.
      row_ = std::stoi(params.substr(0, semi));
      col_ = std::stoi(params.substr(semi + 1));
    } else if (final == 'C') {
      col_ += std::stoi(params);
    } else if (final == 'J' && params == "2") {
      // Erased cells take the current pen, as on terminals that erase with the background colour.
      // That is why the renderer's reset has to come before its clear.
      for (Shown& s : cells_) s = Shown{" ", pen_};
    } else if (final == 'm') {
      // The pen is replaced, not merged with the one before, so each colour sequence has to
      // describe the full attribute by itself, as ESC[0;7m does by starting with a reset.
      pen_ = whole;
    } else if (params == "?25" && (final == 'l' || final == 'h')) {
      visible_ = final == 'h';
    } else if (final == 'q' || final == 'c') {
      shape_ = whole;
    } else {
      // The ESC is left out of the message, so that printing it does not act on the terminal
      // running the tests.
      ADD_FAILURE() << "unexpected sequence " << whole.substr(1);
    }
  }

  std::vector<Shown> cells_;
  std::string pen_ = "\x1b[0m";
  int row_ = 1;
  int col_ = 1;
  bool visible_ = true;
  std::string shape_;
  int glyphs_ = 0;
};

// Compares both glyph and colour of each cell and stops at the first mismatch, so one error is
// reported instead of up to 2000. The stop ends this function only, not the test that called it.
void expect_shows(const MiniTerminal& term, const Screen& screen, ColourMode mode) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) {
      const Cell cell = screen.at(r, c);
      std::string glyph;
      // Where the mode cannot show an attribute's text as hidden, the renderer has to send a
      // blank, so a blank is expected whatever character the cell holds.
      append_utf8(glyph, invisible(cell.attr, mode) ? U' ' : cp437_to_unicode(cell.ch));
      ASSERT_EQ(term.at(r, c).glyph, glyph) << "row " << r << " col " << c;
      ASSERT_EQ(term.at(r, c).sgr, sgr(cell.attr, mode)) << "row " << r << " col " << c;
    }
}

TEST(Renderer, FirstFrameDrawsEverything) {
  Screen s;
  s.fill(Rect::full(), {' ', 0x17});
  s.write(1, 1, "\xc9\xcd\xbb", 0x1F);
  s.write(25, 78, "end", 0x4F);  // up to the bottom-right corner
  // Codes such as 0x01 and 0x7F are glyphs in code page 437 but control codes in ASCII. They must
  // go out as their Unicode characters; a raw 0x01 would fail the control byte check in feed().
  s.write(12, 40, "\x01\x7f\xdb\xdc\xdf\xf1\xfb", 0x70);
  Renderer r({ColourMode::kSixteen, false});
  std::string out;
  r.render(s, out);
  // Searching backwards from position 0 can match only at the start, so this says the output
  // begins with the reset and then the clear.
  EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J", 0), 0u);
  MiniTerminal t;
  t.feed(out);
  // Equality means each cell was sent once on average, blanks included; the comparison below then
  // shows that none was missed.
  EXPECT_EQ(t.glyphs(), kRows * kCols);
  expect_shows(t, s, ColourMode::kSixteen);
}

TEST(Renderer, UnchangedScreenSendsNothing) {
  Screen s;
  s.write(5, 5, "hello", 0x1F);
  Renderer r({ColourMode::kSixteen, false});
  std::string out;
  r.render(s, out);
  out.clear();
  r.render(s, out);
  EXPECT_EQ(out, "");
}

// A renderer with the terminal it draws on.
struct Drawing {
  explicit Drawing(ColourMode mode = ColourMode::kSixteen) : renderer({mode, false}) {}
  // Renders the screen onto the terminal and returns the bytes sent.
  std::string frame(const Screen& s) {
    std::string out;
    renderer.render(s, out);
    term.feed(out);
    return out;
  }
  // These two belong together across frames: the renderer sends differences from what it sent
  // before, which make sense only on the terminal that received the earlier frames.
  Renderer renderer;
  MiniTerminal term;
};

TEST(Renderer, OnlyChangedCellsAreSent) {
  Screen s;
  s.fill(Rect::full(), {'.', 0x17});
  s.hide_cursor();
  Drawing d;
  d.frame(s);
  s.put(10, 20, {'X', 0x17});
  s.put(10, 60, {'Y', 0x4F});
  s.put(11, 1, {'Z', 0x4F});
  const int before = d.term.glyphs();
  const std::string out = d.frame(s);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(d.term.glyphs() - before, 3);  // X, Y, Z and nothing else
  expect_shows(d.term, s, ColourMode::kSixteen);
  // A full redraw would take at least one byte for each of the 2000 cells; the bound also keeps
  // the moves and colour changes around the three cells short.
  EXPECT_LT(out.size(), 60u);
}

TEST(Renderer, NearbyChangesRewriteTheGapInsteadOfJumping) {
  Screen s;
  s.hide_cursor();
  Drawing d;
  d.frame(s);
  s.put(3, 10, {'a', 0x07});
  // Column 11 between the two changes is unchanged. Sending its blank again costs one byte, while
  // the jump ESC[3;12H costs seven.
  s.put(3, 12, {'b', 0x07});
  const std::string out = d.frame(s);
  expect_shows(d.term, s, ColourMode::kSixteen);
  EXPECT_EQ(out.find("\x1b[3;12H"), std::string::npos);
}

TEST(Renderer, RandomChangesEndUpOnTheTerminal) {
  for (ColourMode mode : {ColourMode::kMono, ColourMode::kEight, ColourMode::kSixteen, ColourMode::kTrueColour}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The fixed seed gives each mode the same run of changes and lets a failing step be repeated.
    std::mt19937 rng(1234);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Screen s;
    Drawing d(mode);
    const MiniTerminal& t = d.term;
    for (int step = 0; step < 300; ++step) {
      switch (pick(0, 4)) {
        case 0:
          s.put(pick(1, kRows), pick(1, kCols), {static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255))});
          break;
        case 1:
          s.fill({pick(1, kRows), pick(1, kCols), pick(1, 5), pick(1, 20)},
                 {static_cast<uint8_t>(pick(32, 255)), static_cast<uint8_t>(pick(0, 255))});
          break;
        case 2:
          s.scroll_up({pick(1, 10), pick(1, 40), pick(2, 15), pick(2, 40)}, 1, static_cast<uint8_t>(pick(0, 255)));
          break;
        case 3:
          // The six characters may start as late as column 80, so this also covers text that
          // reaches the right edge.
          s.write(pick(1, kRows), pick(1, kCols), "text\xb3\xc4", static_cast<uint8_t>(pick(0, 255)));
          break;
        default:
          // Changes crowd into columns 75 to 80 because the cursor sticks in the last column after
          // a character there. A renderer that took it to have moved on would place the next
          // character wrongly.
          for (int n = pick(1, 4); n > 0; --n) s.put(pick(1, kRows), pick(75, kCols), {'#', static_cast<uint8_t>(pick(0, 255))});
          break;
      }
      s.set_cursor(pick(1, kRows), pick(1, kCols));
      s.set_cursor_shape(pick(0, 2) == 0 ? CursorShape::off() : CursorShape::underline());
      d.frame(s);
      // An ASSERT inside feed() or expect_shows() returns from that function only. Without these
      // checks the loop would go on and report hundreds of errors that follow from the first.
      if (HasFatalFailure()) return;
      expect_shows(t, s, mode);
      if (HasFatalFailure()) return;
      ASSERT_EQ(t.cursor_visible(), !s.cursor_shape().hidden());
      // A hidden cursor may be left wherever drawing ended, so its position counts only while it
      // shows.
      if (t.cursor_visible()) {
        ASSERT_EQ(t.row(), s.cursor_row());
        ASSERT_EQ(t.col(), s.cursor_col());
      }
    }
  }
}

TEST(Renderer, CursorShapeAndVisibility) {
  struct Row {
    bool linux_console;
    CursorShape shape;
    const char* expect;
  };
  for (const Row& row : {Row{false, CursorShape::underline(), "\x1b[3 q\x1b[?25h"},
                         Row{false, CursorShape::full_block(), "\x1b[1 q\x1b[?25h"},
                         Row{true, CursorShape::underline(), "\x1b[?2c\x1b[?25h"},
                         Row{true, CursorShape::full_block(), "\x1b[?6c\x1b[?25h"}}) {
    Screen s;
    s.hide_cursor();
    Renderer r({ColourMode::kSixteen, row.linux_console});
    std::string out;
    // The first frame, with the cursor hidden, gets the full redraw out of the way. The next
    // output is then exactly the cursor's own bytes: the move, the shape, and last the switch to
    // visible.
    r.render(s, out);
    s.set_cursor(7, 33);
    s.set_cursor_shape(row.shape);
    out.clear();
    r.render(s, out);
    EXPECT_EQ(out, std::string("\x1b[7;33H") + row.expect);
    // Hiding it again.
    s.hide_cursor();
    out.clear();
    r.render(s, out);
    EXPECT_EQ(out, "\x1b[?25l");
  }
}

TEST(Renderer, MonochromeInvisibleCellsAreBlank) {
  Screen s;
  s.write(1, 1, "secret", 0x00);
  s.write(2, 1, "shown", 0x70);
  Renderer r({ColourMode::kMono, false});
  std::string out;
  r.render(s, out);
  EXPECT_EQ(out.find("secret"), std::string::npos);
  // With no colours to use, attribute 0x70, dark on light, comes out as reverse video.
  EXPECT_NE(out.find("\x1b[0;7mshown"), std::string::npos);
}

TEST(Renderer, InvalidateRedrawsEverything) {
  Screen s;
  Drawing d;
  d.frame(s);
  d.renderer.invalidate();
  d.frame(s);
  EXPECT_EQ(d.term.glyphs(), 2 * kRows * kCols);
}

// ---------------------------------------------------------------------------------------
// The backend on a pseudo-terminal.

struct Pty {
  // Both stay -1 if the pty cannot be set up. The constructor reports nothing, so a test notices
  // through its own check of slave or when the backend refuses to open. The test holding slave
  // open also keeps the pty alive after a child has died, so the child's last output can still be
  // read.
  int master = -1;
  int slave = -1;
  Pty(int rows = kRows, int cols = kCols) {
    // O_NOCTTY, here and on the slave, keeps the pty from becoming the controlling terminal of the
    // test process. The kernel therefore sends it no SIGWINCH on a resize.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    resize(rows, cols);
  }
  ~Pty() {
    if (slave >= 0) ::close(slave);
    if (master >= 0) ::close(master);
  }
  void resize(int rows, int cols) const {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(slave, TIOCSWINSZ, &ws);
  }
  // Bytes written to the master pass through the slave's line settings, as typed keys do, so
  // whether 0x03 becomes a signal or a byte depends on the modes the backend has set.
  void type(const std::string& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  // What the program wrote, waiting up to wait_ms for the first bytes.
  std::string output(int wait_ms = 200) const {
    std::string out;
    char buf[8192];
    pollfd p{master, POLLIN, 0};
    // The long wait is for the first bytes only; after that a silence of 20 ms ends the read. A
    // test expecting no output therefore passes a short wait_ms, since it sits through all of it.
    while (::poll(&p, 1, out.empty() ? wait_ms : 20) > 0) {
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
  // Reads until the output contains text, for at most wait_ms.
  std::string output_until(const std::string& text, int wait_ms = 3000) const {
    std::string out;
    // Each round is counted as 50 ms even when it took longer, so 3000 means at most 60 rounds.
    // The whole text is searched each time, since the word may arrive split over two reads.
    for (int waited = 0; waited < wait_ms && out.find(text) == std::string::npos; waited += 50) out += output(50);
    return out;
  }
};

termios settings(int fd) {
  termios t{};
  ::tcgetattr(fd, &t);
  return t;
}

bool cooked(int fd) {
  const termios t = settings(fd);
  // All three flags must be on, so a false result says that at least one was switched off, not
  // that the terminal is fully raw.
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}

// Polls key_waiting() until it says yes, for at most two seconds.
bool wait_for_key(TerminalBackend& term) {
  for (int i = 0; i < 200; ++i) {
    if (term.key_waiting()) return true;
    ::usleep(10'000);
  }
  return false;
}

std::unique_ptr<TerminalBackend> open_on(const Pty& pty) {
  std::string error;
  auto term = TerminalBackend::open_on(pty.slave, pty.slave, TerminalBackend::Options{}, error);
  // ASSERT cannot be used in a function that returns a value, so callers must check the pointer
  // themselves before using it.
  EXPECT_TRUE(term) << error;
  return term;
}

TEST(TerminalBackend, RefusesWhatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Pty pty;
  std::string error;
  // One side is the pipe and the other a real terminal, in both orders, so the message has to name
  // the side that is wrong.
  EXPECT_EQ(TerminalBackend::open_on(fds[0], pty.slave, {}, error), nullptr);
  EXPECT_NE(error.find("standard input is not a terminal"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(TerminalBackend::open_on(pty.slave, fds[1], {}, error), nullptr);
  EXPECT_NE(error.find("standard output is not a terminal"), std::string::npos) << error;
  EXPECT_EQ(pty.output(20), "");  // nothing drawn
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TerminalBackend, EntersAndRestoresTheTerminal) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  // Checked first, because finding cooked mode at the end proves a restore only if it was there at
  // the start.
  ASSERT_TRUE(cooked(pty.slave));
  {
    // The inner block ends the backend's life: its destructor must put the terminal back before
    // the checks that follow the block.
    auto term = open_on(pty);
    ASSERT_TRUE(term);
    EXPECT_FALSE(cooked(pty.slave));
    EXPECT_FALSE(settings(pty.slave).c_iflag & IXON);  // Ctrl+Q and Ctrl+S reach the program
    const std::string enter = pty.output();
    EXPECT_NE(enter.find("\x1b[?1049h"), std::string::npos);
    EXPECT_NE(enter.find("\x1b="), std::string::npos);
    std::string error;
    EXPECT_EQ(TerminalBackend::open_on(pty.slave, pty.slave, {}, error), nullptr);  // one at a time
    EXPECT_EQ(term->display_flags(), 0);
  }
  EXPECT_TRUE(cooked(pty.slave));
  const std::string leave = pty.output();
  EXPECT_NE(leave.find("\x1b[?1049l"), std::string::npos);
  EXPECT_NE(leave.find("\x1b[?25h"), std::string::npos);
  EXPECT_NE(leave.find("\x1b>"), std::string::npos);
}

TEST(TerminalBackend, PresentWritesOnlyChanges) {
  Pty pty;
  auto term = open_on(pty);
  ASSERT_TRUE(term);
  // Takes away the bytes sent on opening, so that the later reads hold only what present() wrote.
  pty.output();
  Screen s;
  s.write(3, 5, "Opening Files", 0x70);
  term->present(s);
  EXPECT_NE(pty.output().find("Opening Files"), std::string::npos);
  term->present(s);
  EXPECT_EQ(pty.output(50), "");
  s.put(3, 5, {'o', 0x70});
  term->present(s);
  const std::string out = pty.output();
  EXPECT_NE(out.find('o'), std::string::npos);
  // The rest of the word is unchanged, so finding it would mean that more than the one changed
  // cell was sent.
  EXPECT_EQ(out.find("pening"), std::string::npos);
}

TEST(TerminalBackend, ReadsKeys) {
  Pty pty;
  auto term = open_on(pty);
  ASSERT_TRUE(term);
  EXPECT_FALSE(term->key_waiting());
  EXPECT_EQ(term->read_key(0), 0);
  pty.type("\x1b[A" "a\r");
  // The three keys arrive in one write, so bytes left over after the first key must be kept for
  // the next calls.
  EXPECT_EQ(term->read_key(2000), key::kUp);
  EXPECT_EQ(term->read_key(2000), 'a');
  EXPECT_EQ(term->read_key(2000), key::kEnter);
  pty.type("b");
  EXPECT_TRUE(wait_for_key(*term));
  EXPECT_EQ(term->read_key(0), 'b');
  EXPECT_FALSE(term->key_waiting());
  // A lone Esc comes out on its own, long before the read's own timeout.
  pty.type("\x1b");
  EXPECT_EQ(term->read_key(5000), key::kEsc);
  // An unknown sequence gives nothing, and the key after it comes through.
  pty.type("\x1b[99~x");
  EXPECT_EQ(term->read_key(2000), 'x');
}

TEST(TerminalBackend, CtrlCSetsTheBreakFlagAndIsNoKey) {
  Pty pty;
  auto term = open_on(pty);
  ASSERT_TRUE(term);
  clear_break();
  pty.type("\x03");
  // The wait may be up to five seconds, but the result is 0, the same as for no key: a break is
  // reported through the flag alone.
  EXPECT_EQ(term->read_key(5000), 0);
  EXPECT_TRUE(take_break());
  pty.type("\x03z");
  EXPECT_TRUE(wait_for_key(*term));
  EXPECT_TRUE(take_break());  // set on the way, though the key waiting is the z
  EXPECT_EQ(term->read_key(0), 'z');
  ::raise(SIGINT);
  // A SIGINT sent to the process must end in the same flag as a typed Ctrl+C, and must not kill
  // the program.
  EXPECT_TRUE(take_break());
}

TEST(TerminalBackend, TooSmallShowsAMessageThenRedraws) {
  Pty pty(20, 60);
  auto term = open_on(pty);
  ASSERT_TRUE(term);
  EXPECT_TRUE(term->too_small());
  EXPECT_NE(pty.output().find("Terminal too small"), std::string::npos);
  Screen s;
  s.write(1, 1, "Menu", 0x17);
  term->present(s);
  EXPECT_EQ(pty.output(50).find("Menu"), std::string::npos);
  pty.resize(25, 80);
  ::raise(SIGWINCH);  // the pty is not our controlling terminal, so send it ourselves
  // The size is looked at again only after this call, which gives the backend its turn to act on
  // the resize; the redraw is then expected without another present().
  EXPECT_FALSE(term->key_waiting());
  EXPECT_FALSE(term->too_small());
  const std::string out = pty.output();
  EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
  // This screen was presented while the terminal was too small and nothing of it was shown, so the
  // backend must have kept it for later.
  EXPECT_NE(out.find("Menu"), std::string::npos);
}

// While the message shows, typed keys are dropped (they would answer a screen nobody sees);
// Ctrl+C still sets the break flag. Made large again, the terminal shows the last screen,
// and keys count again.
TEST(TerminalBackend, KeysTypedWhileTooSmallAreDropped) {
  Pty pty;
  auto term = open_on(pty);
  ASSERT_TRUE(term);
  Screen s;
  s.write(15, 24, "What is the Input Voltage type?", 0x1F);
  term->present(s);
  pty.output();
  pty.resize(20, 70);
  ::raise(SIGWINCH);
  EXPECT_FALSE(term->key_waiting());
  EXPECT_TRUE(term->too_small());
  EXPECT_NE(pty.output().find("Terminal too small"), std::string::npos);
  clear_break();
  pty.type("d\r\x1b[B");
  EXPECT_EQ(term->read_key(300), key::kNone);
  pty.type("\x03");
  EXPECT_EQ(term->read_key(2000), key::kNone);
  EXPECT_TRUE(take_break());
  pty.type("x");
  ::usleep(100'000);
  // The pause lets the x arrive before this call, so that it is dropped while the terminal is
  // still too small. Left unread, it could count as a key once the size is right.
  EXPECT_FALSE(term->key_waiting());
  pty.resize(25, 80);
  ::raise(SIGWINCH);
  EXPECT_FALSE(term->key_waiting());
  EXPECT_FALSE(term->too_small());
  EXPECT_NE(pty.output().find("What is the Input Voltage type?"), std::string::npos);
  // Getting the a first also shows that none of the earlier keys had been kept back.
  pty.type("a");
  EXPECT_EQ(term->read_key(2000), 'a');
}

TEST(TerminalBackend, ClockTicks) {
  Pty pty;
  auto term = open_on(pty);
  ASSERT_TRUE(term);
  const uint32_t a = term->ticks();
  term->sleep_ms(120);
  const uint32_t b = term->ticks();
  EXPECT_LT(a, kTicksPerDay);
  EXPECT_LT(b, kTicksPerDay);
  EXPECT_TRUE(b >= a + 2 || b < a) << a << " " << b;  // 120 ms is over two ticks, unless midnight passed
  const DateTime d = term->now();
  EXPECT_GE(d.year, 2020);
  EXPECT_TRUE(d.month >= 1 && d.month <= 12 && d.hour >= 0 && d.hour <= 23);
}

// A backend left open on purpose, held here so that the leak checker sees it as reachable.
TerminalBackend* volatile g_kept_open = nullptr;

// Runs body in a child process in its own process group and returns its wait status.
template <typename Body>
int in_child(Body body, bool until_stopped = false) {
  // A failed EXPECT in the child would not reach the parent's test result, so bodies report
  // through their exit code or the signal that ends them.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    // The _exit() after the body keeps the child from going on as a second copy of the test runner
    // and from running its exit handlers.
    body();
    ::_exit(0);
  }
  int status = 0;
  // Polls for 500 times 10 ms, five seconds, instead of blocking, so that a hung child fails one
  // test and does not hold up the rest.
  for (int i = 0; i < 500; ++i) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG | (until_stopped ? WUNTRACED : 0));
    if (r == pid) return status;
    ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ADD_FAILURE() << "the child did not finish";
  return status;
}

// What a restored terminal shows: out of the alternate screen, cursor on, keypad and
// modifyOtherKeys off, and cooked mode.
void expect_restored(const Pty& pty) {
  // Terminal modes belong to the pty and not to the process, so the parent can read through its
  // own descriptor what the dead child left behind.
  EXPECT_TRUE(cooked(pty.slave));
  const std::string out = pty.output();
  for (const char* seq : {"\x1b[?1049l", "\x1b[?25h", "\x1b>", "\x1b[>4m"})
    EXPECT_NE(out.find(seq), std::string::npos) << "no " << seq + 1 << " in the output";
}

// Starts a child, in its own process group (or its own session, where no shell above it
// could continue a stopped job), that opens the backend on the pty, shows word, and runs
// body(term), which ends the child with _exit(). The parent sees word once the child is up.
template <typename Body>
pid_t start_showing(const Pty& pty, const char* word, bool own_session, Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (own_session)
      ::setsid();
    else
      ::setpgid(0, 0);
    std::string error;
    auto term = TerminalBackend::open_on(pty.slave, pty.slave, {}, error);
    // Exit code 3 means the backend did not open and 4, below, that body returned without ending
    // the child; tests can tell them from a result of their own.
    if (!term) ::_exit(3);
    // Needed for take_input(), with which the Ctrl+Z test looks at the raw bytes behind a key.
    term->record_input(true);
    Screen s;
    s.write(2, 2, word, 0x1F);
    term->present(s);
    body(term);
    ::_exit(4);
  }
  return pid;
}

// The wait status of pid once it has ended (or stopped, with WUNTRACED), waiting up to 3 s;
// a child that takes longer is killed and the test fails.
int wait_status(pid_t pid, int options = 0) {
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (::waitpid(pid, &status, WNOHANG | options) == pid) return status;
    ::usleep(10'000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  ADD_FAILURE() << "the child did not finish";
  return status;
}

// Reads keys in the child for up to 10 s: at a q, exits with 0 when check(term) holds,
// else 5.
template <typename Check>
void exit_at_q(std::unique_ptr<TerminalBackend>& term, Check check) {
  for (int i = 0; i < 200; ++i)
    if (term->read_key(50) == 'q') {
      // The check has to run before the backend is closed, because closing puts the terminal back
      // into cooked mode. If no q comes, the function returns and the child ends with 4.
      const bool ok = check(*term);
      // _exit() runs no destructors, so the backend has to be closed by hand for the terminal to
      // be restored.
      term.reset();
      ::_exit(ok ? 0 : 5);
    }
}

TEST(TerminalBackend, RestoresOnSignalsAndExit) {
  struct Case {
    const char* what;
    int signal;  // 0: exit() without closing the backend
  };
  const std::vector<Case> cases = {
      {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},       {"SIGQUIT", SIGQUIT}, {"SIGUSR1", SIGUSR1},
      {"SIGUSR2", SIGUSR2},     {"SIGPIPE", SIGPIPE},     {"SIGALRM", SIGALRM}, {"SIGVTALRM", SIGVTALRM},
      {"SIGPROF", SIGPROF},     {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ}, {"SIGSEGV sent", SIGSEGV},
      {"SIGBUS sent", SIGBUS},  {"SIGFPE sent", SIGFPE},  {"SIGILL sent", SIGILL}, {"SIGTRAP", SIGTRAP},
      {"SIGSYS", SIGSYS},       {"SIGIO", SIGIO},         {"SIGPWR", SIGPWR},   {"SIGRTMIN", SIGRTMIN},
      {"SIGRTMAX", SIGRTMAX},   {"abort", SIGABRT},       {"exit", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    const int status = in_child([&] {
      // These signals may write a core file by default; the limit of zero keeps the run from
      // leaving them about.
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      // The default action is what follows the restore (not a sanitizer's own handler).
      if (c.signal != 0) ::signal(c.signal, SIG_DFL);
      std::string error;
      auto term = TerminalBackend::open_on(pty.slave, pty.slave, {}, error);
      if (!term) ::_exit(3);
      if (c.signal == SIGABRT) std::abort();
      // If the signal did not end the process, control would fall through to the exit code 7 and
      // the WIFSIGNALED check would fail.
      if (c.signal != 0) ::raise(c.signal);
      g_kept_open = term.release();  // only the exit path restores it
      std::exit(7);
    });
    if (c.signal != 0) {
      // After the restore the process must still die of the same signal, so that whoever waits for
      // it sees the true cause and not an ordinary exit.
      ASSERT_TRUE(WIFSIGNALED(status)) << status;
      EXPECT_EQ(WTERMSIG(status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 7);
    }
    expect_restored(pty);
  }
}

TEST(TerminalBackend, RestoresOnARealFaultAndOnASignalFromOutside) {
  {
    SCOPED_TRACE("a write to a read-only page");
    Pty pty;
    const int status = in_child([&] {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::signal(SIGSEGV, SIG_DFL);
      std::string error;
      auto term = TerminalBackend::open_on(pty.slave, pty.slave, {}, error);
      if (!term) ::_exit(3);
      // A write to this page raises SIGSEGV from the instruction itself. Unlike after raise(), a
      // handler that simply returned would run into the same write again, so the restore must also
      // let the process end.
      void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (page == MAP_FAILED) ::_exit(4);
      *static_cast<volatile char*>(page) = 1;
      ::_exit(5);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    expect_restored(pty);
  }
  {
    SCOPED_TRACE("SIGUSR1 from another process while waiting for a key");
    Pty pty;
    // The parent waits for the word before it sends the signal. Sent earlier, the signal could
    // strike before the backend was open, and there would be nothing to restore.
    const pid_t pid = start_showing(pty, "READY", false, [](auto& term) { term->read_key(5000); });
    ASSERT_NE(pty.output_until("READY").find("READY"), std::string::npos);
    ::kill(pid, SIGUSR1);
    const int status = wait_status(pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGUSR1);
    expect_restored(pty);
  }
}

TEST(TerminalBackend, IgnoredSignalsStayIgnored) {
  Pty pty;
  const int status = in_child([&] {
    ::signal(SIGUSR1, SIG_IGN);
    std::string error;
    // The signal is already ignored when the backend opens. Had opening put a handler or the
    // default action in its place, the raise below would end the child and the exit status would
    // not be 0.
    auto term = TerminalBackend::open_on(pty.slave, pty.slave, {}, error);
    if (!term) ::_exit(3);
    ::raise(SIGUSR1);
    term.reset();
    ::_exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TerminalBackend, CtrlZSuspendsAndResumesWithARedraw) {
  Pty pty;
  const pid_t pid = start_showing(pty, "HELLO", false, [](auto& term) {
    // The key after the resume arrives with its own bytes only: the Ctrl+Z went into the
    // suspend.
    exit_at_q(term, [](TerminalBackend& t) { return t.take_input() == "q"; });
  });
  ASSERT_NE(pty.output_until("HELLO").find("HELLO"), std::string::npos);
  pty.type("\x1a");
  // WUNTRACED makes the wait report a stop as well as an end. The child is still alive here, so
  // its pid is waited for a second time after the q.
  int status = wait_status(pid, WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  EXPECT_TRUE(cooked(pty.slave));
  EXPECT_NE(pty.output().find("\x1b[?1049l"), std::string::npos);
  ::kill(pid, SIGCONT);
  // The word comes back though the child never presents again: the backend itself redraws its last
  // screen on resuming.
  const std::string again = pty.output_until("HELLO");
  EXPECT_NE(again.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(again.find("HELLO"), std::string::npos);
  EXPECT_FALSE(cooked(pty.slave));
  pty.type("q");
  status = wait_status(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "4: q never came, 5: other bytes came with it";
  EXPECT_TRUE(cooked(pty.slave));
}

TEST(TerminalBackend, CtrlZWithoutJobControlKeepsTheTerminal) {
  Pty pty;
  // In a session of its own the child's group is orphaned: the kernel discards its stop.
  const pid_t pid = start_showing(pty, "HELLO", true, [&](auto& term) {
    exit_at_q(term, [&](TerminalBackend&) { return !cooked(pty.slave); });
  });
  ASSERT_NE(pty.output_until("HELLO").find("HELLO"), std::string::npos);
  pty.type("\x1a");
  // Not stopped: the terminal comes back into the program's modes with the screen.
  const std::string again = pty.output_until("HELLO");
  EXPECT_NE(again.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(again.find("HELLO"), std::string::npos);
  pty.type("q");
  const int status = wait_status(pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "4: q never came, 5: the terminal was left cooked";
}

}  // namespace
}  // namespace kx::platform
