/*
 * Checks that compact_stream gives the same output as check::compact_whole however the input is
 * cut into pieces, and that a failing sink stops it for good. Short random texts try many cuts
 * around markers and line ends, while large ones outgrow the stream's batch. Expected text is
 * computed from each input, not written out.
 */
#include "convert/compact_stream.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stream_check.hpp"

namespace vorlamint {
namespace {

using namespace std::string_literals;

// Builds a random text from the bytes and markers the rules care about.
std::string random_text(std::mt19937& rng) {
  // Partial markers can join up: "<!-" followed by "-" opens a comment. The s suffix keeps the
  // null byte, since a plain "\0" would convert to an empty string.
  static const std::vector<std::string> pieces = {
      "<!--", "-->",  "<",    "!",   "-", ">",  " ",   "\t", "  ",   "\r",
      "\n",   "\r\n", "\x1a", "\0"s, "a", "bc", "<!-", "--", "\n  ", "é"};
  std::uniform_int_distribution<std::size_t> length(0, 60);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = length(rng); n > 0; --n) {
    std::string piece = pieces[pick(rng)];
    // Ctrl-Z ends the input, so it comes rarely.
    if (piece == "\x1a" && rng() % 8 != 0) {
      // Seven in eight picks are replaced, leaving about one Ctrl-Z in 160 pieces, so most of a
      // text usually still counts.
      piece = "x";
    }
    text += piece;
  }
  return text;
}

TEST(CompactStream, MatchesCompactTextForAnyChunking) {
  // The fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(20261213);
  for (int round = 0; round < 20000; ++round) {
    const std::string raw = random_text(rng);
    const std::string expected = check::compact_whole(raw);
    // From 1 to 8, drawn anew each round. At 1 the text goes in byte by byte, which splits every
    // longer marker.
    const std::size_t largest = 1 + rng() % 8;
    const std::string streamed =
        check::compact_chunked(raw, [&] { return 1 + rng() % largest; });
    ASSERT_EQ(streamed, expected) << "input: " << ::testing::PrintToString(raw);
    // One more than the size hands over everything at once and stays above zero for an empty text.
    const std::string whole =
        check::compact_chunked(raw, [&] { return raw.size() + 1; });
    ASSERT_EQ(whole, expected) << "input: " << ::testing::PrintToString(raw);
  }
}

TEST(CompactStream, LongLinesAndCommentsCrossBatches) {
  // Pieces and held text larger than the batch handed to the sink.
  const std::string big(600 * 1024, 'x');
  std::string indented;
  for (int line = 0; line < 100000; ++line) {
    indented += std::string(static_cast<std::size_t>(line % 7), ' ') + "<b>" +
                std::to_string(line) + "</b>\n";
  }
  const std::vector<std::string> inputs = {
      indented,
      "  " + big + "\n  " + big,
      "  " + big,
      "<!--" + big + "\n  " + big,
      "<!--" + big + "-->" + big + "\n",
      std::string(700 * 1024, ' ') + "\n" + std::string(700 * 1024, '\t'),
      "a\n" + big + "\n<!-" + big + "<!--\n\n\n",
  };
  for (const std::string& raw : inputs) {
    const std::string expected = check::compact_whole(raw);
    for (std::size_t chunk :
         {std::size_t{1000}, std::size_t{128 * 1024}, raw.size()}) {
      EXPECT_EQ(check::compact_chunked(raw, [&] { return chunk; }), expected)
          << "chunk " << chunk << ", input of " << raw.size() << " bytes";
    }
  }
}

TEST(CompactStream, ASinkFailureStopsTheStream) {
  int calls = 0;
  // The counter travels through context, so the lambda captures nothing.
  compact_stream stream({&calls, [](void* context, std::string_view) noexcept {
                           ++*static_cast<int*>(context);
                           return stream_status::write_failed;
                         }});
  EXPECT_EQ(stream.feed("<p>x</p>\n"), stream_status::ok);  // still batched
  EXPECT_EQ(stream.finish(), stream_status::write_failed);
  // The failure sticks: later calls return it again without reaching the sink, which is why the
  // count stays at 1.
  EXPECT_EQ(stream.feed("more"), stream_status::write_failed);
  EXPECT_EQ(stream.finish(), stream_status::write_failed);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vorlamint
