/*
 * Plays scripted keyboard sessions against the headless backend and checks when each key, pause
 * and screen snapshot takes effect. A test first queues the script with type, ahead, wait and
 * snap, then acts as the program by presenting screens, polling and reading keys. Those calls are
 * what move the script and its clock forward, so the order of calls decides what is seen. Typed
 * keys wait for a blocking read, typed-ahead keys sit in the buffer, and a pause ends by the
 * backend's clock. The remaining tests cover that clock itself: ticks, midnight, dates and real
 * waits.
 */
#include "platform/headless.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "platform/keys.h"

namespace kx::platform {
namespace {

TEST(Headless, TypedKeysArriveWhenTheProgramWaits) {
  HeadlessBackend b;
  b.type('a');
  b.type(key::kEnter);
  EXPECT_EQ(b.read_key(-1), 'a');
  EXPECT_EQ(b.read_key(-1), key::kEnter);
  // A timeout of -1 waits without limit, so with no key left the backend throws; otherwise a
  // program asking for more input than was scripted would hang.
  EXPECT_THROW(b.read_key(-1), ScriptExhausted);
}

TEST(Headless, PollingMovesTheClockAndSeesTheKeyAfterTheWait) {
  HeadlessBackend b;
  b.wait(1000);
  b.type('x');
  uint64_t start = b.now_ms();
  int polls = 0;
  while (!b.key_waiting()) ++polls;
  EXPECT_GE(b.now_ms() - start, 1000u);
  EXPECT_LT(b.now_ms() - start, 1000u + 56u);  // seen within one tick of the pause's end
  // A tick is about 55 ms, so the 1000 ms pause takes some 18 polls. The bound shows that the
  // clock moved in small steps and did not jump to the end.
  EXPECT_GT(polls, 15);
  EXPECT_EQ(b.read_key(0), 'x');
}

TEST(Headless, AKeyWaitingTestAdvancesOneTick) {
  HeadlessBackend b;
  uint32_t t0 = b.ticks();
  // The test is not a mere query: each one that finds no key costs a tick, which is what lets a
  // polling loop reach the end of a pause.
  EXPECT_FALSE(b.key_waiting());
  EXPECT_EQ(b.ticks(), t0 + 1);
}

TEST(Headless, TypedAheadKeysAreInTheBuffer) {
  HeadlessBackend b;
  b.ahead('q');
  b.type('z');
  EXPECT_TRUE(b.key_waiting());
  // A timeout of 0 takes only what is already in the buffer; z is still to be typed and needs the
  // blocking read.
  EXPECT_EQ(b.read_key(0), 'q');
  EXPECT_EQ(b.read_key(-1), 'z');
}

TEST(Headless, ReadWithTimeoutDuringAPauseReturnsNothing) {
  HeadlessBackend b;
  b.wait(500);
  b.type('k');
  // 0 means that no key came. The timeout uses up 100 ms of the pause, and the next read waits out
  // the other 400, so k arrives at 500 and not at 600.
  EXPECT_EQ(b.read_key(100), 0);
  EXPECT_EQ(b.now_ms(), 100u);
  EXPECT_EQ(b.read_key(-1), 'k');
  EXPECT_EQ(b.now_ms(), 500u);
}

TEST(Headless, SnapshotShowsThePresentedScreenWhenTheProgramWaits) {
  HeadlessBackend b;
  b.snap("first");
  b.type('a');
  Screen s;
  s.write(1, 1, "Hello \xF1", 0x1F);
  b.present(s);
  EXPECT_EQ(b.read_key(-1), 'a');
  ASSERT_EQ(b.snapshots().size(), 1u);
  // write counts rows and columns from 1, while the snapshot's rows count from 0. The byte F1
  // becomes the two UTF-8 bytes C2 B1, so seven cells give eight bytes of text; the attributes
  // take two hex digits a cell.
  EXPECT_EQ(b.snapshots()[0].text[0].substr(0, 8), "Hello \xC2\xB1");
  EXPECT_EQ(b.snapshots()[0].attrs[0].substr(0, 4), "1F1F");
}

// Where the next typed key is read: a snapshot waits for that read, through bare key tests
// (a flush, a timed page's polling) and past the keys already in the buffer.
TEST(Headless, ASnapshotIsTakenWhereTheNextTypedKeyIsRead) {
  Screen loading, page, next;
  loading.write(25, 1, "Loading", 0x07);
  page.write(25, 1, "Page", 0x07);
  next.write(25, 1, "Next", 0x07);
  auto row25 = [](const Snapshot& s) { return s.text[24].substr(0, 7); };

  HeadlessBackend b;
  b.snap("start");
  b.type(key::kEnter);
  b.present(loading);
  // Enter is scripted but not in the buffer, so all hundred tests say no and the snapshot stays
  // pending while the loading screen is up.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(b.key_waiting());
  EXPECT_TRUE(b.snapshots().empty()) << "taken at a bare key test";
  b.present(page);
  EXPECT_EQ(b.read_key(-1), key::kEnter);
  ASSERT_EQ(b.snapshots().size(), 1u);
  EXPECT_EQ(row25(b.snapshots()[0]), "Page   ");

  HeadlessBackend c;
  c.type(key::kEnter);
  // x enters the buffer once Enter has been read. Reading it does not trigger the snapshot, which
  // is queued behind it and belongs to the read that waits for y.
  c.ahead('x');
  c.snap("after x");
  c.type('y');
  EXPECT_EQ(c.read_key(-1), key::kEnter);
  c.present(page);
  EXPECT_EQ(c.read_key(-1), 'x');
  EXPECT_TRUE(c.snapshots().empty()) << "taken before the key in the buffer was read";
  c.present(next);
  EXPECT_EQ(c.read_key(-1), 'y');
  ASSERT_EQ(c.snapshots().size(), 1u);
  EXPECT_EQ(row25(c.snapshots()[0]), "Next   ");
}

// A snapshot before a pause holds nothing back: a program that only polls (a chain of timed
// pages) sees the key after the pause, and the snapshot shows the screen of that moment.
TEST(Headless, ASnapshotBeforeAPauseIsTakenWhenThePauseEnds) {
  Screen first, second;
  first.write(1, 1, "first", 0x07);
  second.write(1, 1, "second", 0x07);
  HeadlessBackend b;
  b.snap("before the pause");
  b.wait(1000);
  b.type(key::kEsc);
  b.present(first);
  int polls = 0;
  // The limit on polls makes a key that never arrives fail the checks below instead of looping
  // forever.
  while (!b.key_waiting() && polls < 100'000) {
    ++polls;
    EXPECT_TRUE(b.snapshots().empty());
    // The screen changes half way through the pause, so the snapshot's text tells whether it was
    // taken at the start or at the end.
    if (b.now_ms() >= 500) b.present(second);
  }
  EXPECT_GE(b.now_ms(), 1000u);
  ASSERT_EQ(b.snapshots().size(), 1u);
  EXPECT_EQ(b.snapshots()[0].text[0].substr(0, 6), "second");
  EXPECT_EQ(b.read_key(0), key::kEsc);
}

TEST(Headless, SnapshotsGoToTheSinkAsTheyAreTaken) {
  HeadlessBackend b;
  std::vector<std::string> seen;
  b.on_snapshot([&](const Snapshot& s) { seen.push_back(s.label); });
  b.snap("one");
  b.type('a');
  b.snap("two");
  b.type('b');
  EXPECT_EQ(b.read_key(-1), 'a');
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
  EXPECT_EQ(b.read_key(-1), 'b');
  EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
  // With a sink installed, snapshots are handed over and not stored as well.
  EXPECT_TRUE(b.snapshots().empty());
}

// 25 waits of a day each: more milliseconds than a 32-bit count holds.
TEST(Headless, PausesAddUpIn64Bits) {
  HeadlessBackend b;
  for (int i = 0; i < 25; ++i) b.wait(86'400'000);
  b.type('k');
  EXPECT_EQ(b.read_key(-1), 'k');
  // 25 times 86,400,000 is 2,160,000,000, just above the signed 32-bit maximum of 2,147,483,647.
  // The ULL suffix makes the expected product 64 bits wide too.
  EXPECT_EQ(b.now_ms(), 25 * 86'400'000ULL);
  DateTime d = b.now();
  EXPECT_EQ((std::array{d.year, d.month, d.day, d.hour}), (std::array{2027, 1, 16, 9}));
}

TEST(Headless, TicksWrapAtMidnight) {
  HeadlessBackend b;
  b.set_start({2026, 12, 22, 23, 59});
  b.advance_ms(60'000 + 1000);
  // The clock stands one second past midnight, about 18 ticks into the new day; a count that ran
  // on would be above a million.
  EXPECT_LT(b.ticks(), 40u);
}

// The runtime's flush: read while a key is waiting.
int flush(HeadlessBackend& b) {
  int dropped = 0;
  while (b.key_waiting()) {
    b.read_key(0);
    ++dropped;
  }
  return dropped;
}

TEST(Headless, FlushDropsTypedAheadKeysButKeepsKeysStillToBeTyped) {
  HeadlessBackend b;
  b.ahead('1');
  b.ahead('2');
  b.type('a');
  b.type('b');
  EXPECT_EQ(flush(b), 2);
  EXPECT_EQ(b.read_key(-1), 'a');
  EXPECT_EQ(b.read_key(-1), 'b');
}

TEST(Headless, TypedAheadKeysLaterInTheScriptArriveWhenTheProgramAsks) {
  HeadlessBackend b;
  b.type(key::kEnter);
  b.ahead('x');
  b.type('y');
  EXPECT_EQ(b.read_key(-1), key::kEnter);
  EXPECT_TRUE(b.key_waiting());  // x was typed while the program was busy
  EXPECT_EQ(flush(b), 1);
  EXPECT_EQ(b.read_key(-1), 'y');
}

TEST(Headless, EventsAfterAPauseHappenWhenItEnds) {
  HeadlessBackend b;
  Screen first, second;
  first.write(1, 1, "first", 0x07);
  second.write(1, 1, "second", 0x07);
  b.wait(1000);
  b.snap("after");
  b.type(key::kEsc);
  b.present(first);
  // A polling loop that changes the screen half way through the pause.
  while (!b.key_waiting())
    if (b.now_ms() >= 500) b.present(second);
  ASSERT_EQ(b.snapshots().size(), 1u);
  EXPECT_EQ(b.snapshots()[0].text[0].substr(0, 6), "second");
  EXPECT_EQ(b.snapshots()[0].label, "after");
  EXPECT_EQ(b.read_key(0), key::kEsc);
}

TEST(Headless, PausesAddUpAcrossSnapshots) {
  HeadlessBackend b;
  b.wait(300);
  b.wait(200);
  b.snap();
  b.wait(500);
  b.type('k');
  EXPECT_EQ(b.read_key(-1), 'k');
  // The snapshot between the pauses takes no time and does not restart the count: 300 + 200 + 500.
  EXPECT_EQ(b.now_ms(), 1000u);
  EXPECT_EQ(b.snapshots().size(), 1u);
}

TEST(Headless, ATimeoutRunsAcrossSeveralPauses) {
  HeadlessBackend b;
  b.wait(100);
  b.snap();
  b.wait(100);
  b.type('k');
  // The 150 ms run through the first pause, take the snapshot at 100 and stop half way into the
  // second pause. The next read then needs only 50 of its 100 ms, so the clock ends at 200.
  EXPECT_EQ(b.read_key(150), 0);
  EXPECT_EQ(b.now_ms(), 150u);
  EXPECT_EQ(b.snapshots().size(), 1u);
  EXPECT_EQ(b.read_key(100), 'k');
  EXPECT_EQ(b.now_ms(), 200u);
}

TEST(Headless, AKeyWhosePauseEndedWhileTheProgramWasBusyIsWaiting) {
  HeadlessBackend b;
  b.type('a');
  b.wait(200);
  b.type('b');
  b.type('c');
  EXPECT_EQ(b.read_key(-1), 'a');
  EXPECT_FALSE(b.key_waiting());  // the pause starts here
  // Time the program spends asleep counts toward the pause, so its 200 ms are long over when the
  // program looks again.
  b.sleep_ms(1000);
  EXPECT_TRUE(b.key_waiting());
  EXPECT_EQ(b.read_key(0), 'b');
  EXPECT_FALSE(b.key_waiting());  // c is typed only when the program blocks
  EXPECT_EQ(b.read_key(-1), 'c');
}

// A scripted run's waits pass at once; a backend with real waits sleeps, and both clocks
// move on by the wait.
TEST(Headless, WaitsAreVirtualUnlessAskedToBeReal) {
  for (auto waits : {HeadlessBackend::Waits::kVirtual, HeadlessBackend::Waits::kReal}) {
    SCOPED_TRACE(waits == HeadlessBackend::Waits::kReal ? "real" : "virtual");
    HeadlessBackend b(waits);
    // steady_clock measures the time that really passes, while now_ms is the backend's own clock
    // and has to show 300 in both modes.
    const auto start = std::chrono::steady_clock::now();
    b.sleep_ms(300);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(b.now_ms(), 300u);
    if (waits == HeadlessBackend::Waits::kReal)
      EXPECT_GE(took, std::chrono::milliseconds(300));
    else
      EXPECT_LT(took, std::chrono::milliseconds(300));
  }
}

TEST(Headless, ASnapshotAtTheEndIsTakenBeforeTheScriptRunsOut) {
  HeadlessBackend b;
  b.type('a');
  b.snap("end");
  EXPECT_EQ(b.read_key(-1), 'a');
  // The read that finds no key still carries out the snapshot queued behind the last one before it
  // throws, and it is not counted as a key read.
  EXPECT_THROW(b.read_key(-1), ScriptExhausted);
  ASSERT_EQ(b.snapshots().size(), 1u);
  EXPECT_EQ(b.snapshots()[0].label, "end");
  EXPECT_TRUE(b.script_done());
  EXPECT_EQ(b.keys_read(), 1);
}

TEST(Headless, DateMovesOnAtMidnight) {
  struct Case {
    DateTime start;
    uint64_t ms;
    DateTime expected;
  };
  // The rows cross an hour, a year's end, the end of February with and without a leap day, and a
  // 30-day month by two whole days at once.
  const Case cases[] = {
      {{2026, 12, 22, 9, 0}, 90 * 60'000, {2026, 12, 22, 10, 30}},
      {{2026, 12, 31, 23, 59}, 60'000, {2027, 1, 1, 0, 0}},
      {{2028, 2, 28, 23, 0}, 3'600'000, {2028, 2, 29, 0, 0}},
      {{2027, 2, 28, 23, 0}, 3'600'000, {2027, 3, 1, 0, 0}},
      {{2026, 4, 30, 12, 0}, 2 * 86'400'000ULL, {2026, 5, 2, 12, 0}},
  };
  for (const auto& c : cases) {
    HeadlessBackend b;
    b.set_start(c.start);
    b.advance_ms(c.ms);
    DateTime d = b.now();
    EXPECT_EQ((std::array{d.year, d.month, d.day, d.hour, d.minute}),
              (std::array{c.expected.year, c.expected.month, c.expected.day, c.expected.hour, c.expected.minute}))
        << c.start.year << "-" << c.start.month << "-" << c.start.day;
  }
}

}  // namespace
}  // namespace kx::platform
