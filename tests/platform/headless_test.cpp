#include "platform/headless.h"

#include <gtest/gtest.h>

#include "platform/keys.h"

namespace kx::platform {
namespace {

TEST(Headless, TypedKeysArriveWhenTheProgramWaits) {
  HeadlessBackend b;
  b.type('a');
  b.type(key::kEnter);
  EXPECT_EQ(b.read_key(-1), 'a');
  EXPECT_EQ(b.read_key(-1), key::kEnter);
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
  EXPECT_GT(polls, 15);
  EXPECT_EQ(b.read_key(0), 'x');
}

TEST(Headless, AKeyWaitingTestAdvancesOneTick) {
  HeadlessBackend b;
  uint32_t t0 = b.ticks();
  EXPECT_FALSE(b.key_waiting());
  EXPECT_EQ(b.ticks(), t0 + 1);
}

TEST(Headless, TypedAheadKeysAreInTheBuffer) {
  HeadlessBackend b;
  b.ahead('q');
  b.type('z');
  EXPECT_TRUE(b.key_waiting());
  EXPECT_EQ(b.read_key(0), 'q');
  EXPECT_EQ(b.read_key(-1), 'z');
}

TEST(Headless, ReadWithTimeoutDuringAPauseReturnsNothing) {
  HeadlessBackend b;
  b.wait(500);
  b.type('k');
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
  EXPECT_EQ(b.snapshots()[0].text[0].substr(0, 8), "Hello \xC2\xB1");
  EXPECT_EQ(b.snapshots()[0].attrs[0].substr(0, 4), "1F1F");
}

TEST(Headless, TicksWrapAtMidnight) {
  HeadlessBackend b;
  b.set_start({2026, 12, 22, 23, 59});
  b.advance_ms(60'000 + 1000);
  EXPECT_LT(b.ticks(), 40u);
}

}  // namespace
}  // namespace kx::platform
