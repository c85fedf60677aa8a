/*
 * Checks the help file writer by sending its output back through the decoder and the reader. Block
 * tests encode raw bytes and decode them again. File tests build topics, write them into a byte
 * vector in memory, load that into a HelpFile and compare what it returns with the source. Random
 * data comes from fixed seeds, so a failure repeats on the next run.
 */
#include "help/help_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

namespace kx::help {
namespace {

using Bytes = std::vector<uint8_t>;

// The file of topics that can all be stored.
Bytes written(const std::vector<TopicSource>& topics, Encoding enc) {
  Bytes out;
  // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
  // returns a value. After a failure the caller still gets whatever is in out.
  const runtime::Status s = write_help_file(topics, enc, out);
  EXPECT_TRUE(s.ok()) << s.reason;
  return out;
}

// Fills exactly w * h cells with one flag each, so the topic is consistent in size. The same seed
// gives the same topic.
TopicSource varied_topic(const std::string& name, int w, int h, unsigned seed) {
  TopicSource t;
  t.name = name;
  t.width = w;
  t.height = h;
  std::mt19937 rng(seed);
  for (int i = 0; i < w * h; ++i) {
    // Runs of blanks, the escape bytes FF and 00 and arbitrary bytes all appear.
    int r = static_cast<int>(rng() % 8);
    // Of the eight values of r, 0 to 3 give a blank, 4 gives FF, 5 gives 00, and 6 and 7 give an
    // arbitrary byte.
    uint8_t ch = r < 4 ? ' ' : r == 4 ? 0xFF : r == 5 ? 0x00 : static_cast<uint8_t>(rng());
    uint8_t attr = rng() % 3 == 0 ? static_cast<uint8_t>(rng()) : 0x1F;
    t.cells.push_back({ch, attr});
    t.flags.push_back(rng() % 5 == 0 ? static_cast<uint8_t>(rng()) : 0);
  }
  return t;
}

TEST(EncodeBlock, RoundTripsBothEncodings) {
  std::mt19937 rng(7);
  for (Encoding enc : {Encoding::kPaired, Encoding::kPlanar}) {
    for (int trial = 0; trial < 200; ++trial) {
      // Doubling keeps the length even, from 0 to 598. The paired encoding pads odd input, so an
      // odd length would not compare equal below.
      Bytes in(static_cast<size_t>(rng() % 300) * 2);
      for (auto& b : in) b = rng() % 4 == 0 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(rng() % 2 ? 0x20 : 0xFF);
      Bytes out;
      ASSERT_TRUE(decode_block(enc, encode_block(enc, in), kMaxBlock, out));
      EXPECT_EQ(out, in);
    }
  }
}

TEST(EncodeBlock, RunsSaveSpace) {
  Bytes blanks(4000, ' ');
  EXPECT_LT(encode_block(Encoding::kPaired, blanks).size(), 80u);
  EXPECT_LT(encode_block(Encoding::kPlanar, blanks).size(), 60u);
  // Nothing to gain: planar falls back to mode 0, one byte more than the data.
  Bytes mixed;
  for (int i = 0; i < 100; ++i) mixed.push_back(static_cast<uint8_t>(i + 1));
  auto planar = encode_block(Encoding::kPlanar, mixed);
  // 100 data bytes plus the mode byte in front.
  EXPECT_EQ(planar.size(), 101u);
  EXPECT_EQ(planar[0], 0);
}

TEST(EncodeBlock, PairedOddLengthIsPadded) {
  Bytes flags{0x40, 0x00, 0x40};
  Bytes out;
  ASSERT_TRUE(decode_block(Encoding::kPaired, encode_block(Encoding::kPaired, flags), kMaxBlock, out));
  // Three bytes come back as four. Only the first three are compared, so the value of the padding
  // byte is left open.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), flags);
}

TEST(WriteHelpFile, RoundTripThroughTheReader) {
  for (Encoding enc : {Encoding::kPaired, Encoding::kPlanar}) {
    std::vector<TopicSource> topics;
    topics.push_back(varied_topic("ZETA", 80, 25, 1));
    topics.push_back(varied_topic("alpha", 3, 1, 2));  // stored upper case; an odd flag count
    topics.back().fixed = true;
    topics.back().row = 4;
    topics.back().col = 70;
    topics.back().continuation = "ZETA";
    topics.push_back(varied_topic("MID", 20, 7, 3));
    // RETURN is not among the topics written here; a link to such a name must still be accepted.
    topics.back().hot_spots = {{2, 3, 5, 0x4F, 0x01, 'A', "ALPHA"}, {4, 1, 10, 0, 0x06, ' ', "RETURN"}};
    // In the paired encoding FF cells cost 4 bytes each; keep the full screen storable.
    if (enc == Encoding::kPaired)
      for (auto& c : topics[0].cells)
        if (c.ch == 0xFF) c.ch = 'F';

    const Bytes file = written(topics, enc);
    HelpFile help;
    ASSERT_TRUE(help.load_index_from_memory(file));
    EXPECT_EQ(help.encoding(), enc);
    ASSERT_EQ(help.index().size(), 3u);
    // Added as ZETA, alpha, MID, the names come back sorted, in upper case and padded to eight
    // characters.
    EXPECT_EQ(std::string(help.index()[0].name.data(), 8), "ALPHA   ");
    EXPECT_EQ(std::string(help.index()[1].name.data(), 8), "MID     ");
    EXPECT_EQ(std::string(help.index()[2].name.data(), 8), "ZETA    ");

    for (const TopicSource& src : topics) {
      // The name is passed as the source spells it, so "alpha" must find the entry ALPHA.
      IndexEntry* e = help.find(src.name);
      ASSERT_NE(e, nullptr) << src.name;
      auto topic = help.read_topic(*e);
      ASSERT_TRUE(topic.has_value()) << src.name;
      EXPECT_EQ(topic->header.width, src.width);
      EXPECT_EQ(topic->header.height, src.height);
      EXPECT_EQ(topic->header.fixed(), src.fixed);
      if (src.fixed) {
        EXPECT_EQ(topic->header.row(), src.row);
        EXPECT_EQ(topic->header.col, src.col);
      }
      // A topic without a continuation must read back as an empty string, not as a padded key.
      EXPECT_EQ(topic->continuation, src.continuation.empty() ? "" : topic_key(src.continuation));
      ASSERT_EQ(topic->hot_spots.size(), src.hot_spots.size());
      for (size_t i = 0; i < src.hot_spots.size(); ++i) {
        const auto& a = topic->hot_spots[i];
        const auto& b = src.hot_spots[i];
        EXPECT_EQ(std::tie(a.row, a.col, a.length, a.highlight_attr, a.highlight_mode, a.key),
                  std::tie(b.row, b.col, b.length, b.highlight_attr, b.highlight_mode, b.key));
        EXPECT_EQ(a.target, topic_key(b.target));
      }
      // Bounded by the cell count, not by the size of block2: ALPHA's 3 flags decode to 4 bytes in
      // the paired encoding.
      const size_t n = src.cells.size();
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(topic->block2[i], src.flags[i]) << src.name << " flag " << i;
      if (enc == Encoding::kPlanar) {
        for (size_t i = 0; i < n; ++i) {
          ASSERT_EQ(topic->block1[i], src.cells[i].ch) << i;
          // Planar data holds all characters first, then all attributes. With n = 3, cell 1 has
          // its character at 1 and its attribute at 4.
          ASSERT_EQ(topic->block1[n + i], src.cells[i].attr) << i;
        }
      } else {
        auto image = build_cells(*topic, enc, platform::Screen{}, 1, 1, 0);
        EXPECT_EQ(image.cells, src.cells) << src.name;
      }
    }
  }
}

TEST(WriteHelpFile, DuplicateNamesKeepTheirOrder) {
  std::vector<TopicSource> topics{varied_topic("B", 1, 1, 1), varied_topic("A", 2, 1, 2), varied_topic("A", 3, 1, 3)};
  HelpFile help;
  ASSERT_TRUE(help.load_index_from_memory(written(topics, Encoding::kPlanar)));
  auto topic = help.read_topic(*help.find("A"));
  ASSERT_TRUE(topic.has_value());
  // The widths tell the two A topics apart: 2 is the one added first, so sorting must not swap
  // equal names.
  EXPECT_EQ(topic->header.width, 2);
}

TEST(WriteHelpFile, FileWithoutTopicsIsStillAHelpFile) {
  const Bytes file = written({}, Encoding::kPaired);
  EXPECT_EQ(file.size(), 7u);  // the index offset must be at least 7
  HelpFile help;
  EXPECT_TRUE(help.load_index_from_memory(file));
  EXPECT_TRUE(help.index().empty());
}

TEST(WriteHelpFile, RefusesTopicsItCannotStore) {
  // Starts from a storable 4 x 2 topic with 8 cells and 8 flags, then applies the one change that
  // must get it refused.
  auto with = [](auto change) {
    TopicSource t = varied_topic("T", 4, 2, 1);
    change(t);
    return t;
  };
  const TopicSource bad[] = {
      with([](TopicSource& t) { t.width = 81; }),
      with([](TopicSource& t) { t.height = 0; }),
      with([](TopicSource& t) { t.cells.pop_back(); }),
      with([](TopicSource& t) { t.flags.resize(3); }),
      with([](TopicSource& t) { t.fixed = true; t.row = 128; }),
      with([](TopicSource& t) { t.hot_spots.resize(255); }),
  };
  auto refused = [](const TopicSource& t, Encoding enc) {
    // Starts non-empty, so the check below proves that a refusal clears the output.
    Bytes out{1};
    const runtime::Status s = write_help_file({t}, enc, out);
    EXPECT_TRUE(s.failed());
    // rfind with position 0 matches only at the start, so the reason must begin with the topic's
    // name.
    EXPECT_EQ(s.reason.rfind("topic T", 0), 0u) << s.reason;
    EXPECT_TRUE(out.empty());
  };
  for (const auto& t : bad) refused(t, Encoding::kPlanar);
  // A full screen of FF cells needs 4 bytes a cell in the paired encoding.
  TopicSource ff;
  ff.name = "T";
  ff.width = 80;
  ff.height = 25;
  // The changing attribute makes neighbouring cells differ, so no run can shorten the 2000 * 4 =
  // 8000 bytes.
  for (int i = 0; i < 2000; ++i) ff.cells.push_back({0xFF, static_cast<uint8_t>(i)});
  refused(ff, Encoding::kPaired);
}

}  // namespace
}  // namespace kx::help
