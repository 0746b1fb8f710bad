#include "convert/compact_stream.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "convert/kernels.hpp"
#include "support/stream_check.hpp"

namespace vorlamint {

// Names the kernel in a failing test's message.
void PrintTo(kernel k, std::ostream* os) { *os << kernel_name(k); }

namespace {

using namespace std::string_literals;

// Every test below runs with each kernel this processor supports, the
// portable one included.
class CompactStream : public ::testing::TestWithParam<kernel> {};

INSTANTIATE_TEST_SUITE_P(Kernels, CompactStream,
                         ::testing::ValuesIn(supported_kernels()),
                         [](const ::testing::TestParamInfo<kernel>& param) {
                           return std::string(kernel_name(param.param));
                         });

// Builds a random text from the bytes and markers the rules care about.
std::string random_text(std::mt19937& rng) {
  static const std::vector<std::string> pieces = {
      "<!--", "-->",  "<",    "!",   "-", ">",  " ",   "\t", "  ",   "\r",
      "\n",   "\r\n", "\x1a", "\0"s, "a", "bc", "<!-", "--", "\n  ", "é"};
  // Mostly short texts, some longer than a few blocks.
  std::uniform_int_distribution<std::size_t> length(0,
                                                    rng() % 4 == 0 ? 300 : 60);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::string text;
  for (std::size_t n = length(rng); n > 0; --n) {
    std::string piece = pieces[pick(rng)];
    // Ctrl-Z ends the input, so it comes rarely.
    if (piece == "\x1a" && rng() % 8 != 0) {
      piece = "x";
    }
    text += piece;
  }
  return text;
}

TEST_P(CompactStream, MatchesCompactTextForAnyChunking) {
  std::mt19937 rng(20261213);
  for (int round = 0; round < 20000; ++round) {
    const std::string raw = random_text(rng);
    const std::string expected = check::compact_whole(raw);
    const std::size_t largest = 1 + rng() % 8;
    const std::string streamed = check::compact_chunked(
        raw, GetParam(), [&] { return 1 + rng() % largest; });
    ASSERT_EQ(streamed, expected) << "input: " << ::testing::PrintToString(raw);
    // Held bytes past a few go to spill space, in pieces or whole.
    const std::size_t spill_limit = 1 + rng() % 8;
    const std::string spilled = check::compact_chunked(
        raw, GetParam(), [&] { return 1 + rng() % largest; }, spill_limit);
    ASSERT_EQ(spilled, expected)
        << "spill past " << spill_limit
        << ", input: " << ::testing::PrintToString(raw);
    const std::string spilled_whole = check::compact_chunked(
        raw, GetParam(), [&] { return raw.size() + 1; }, spill_limit);
    ASSERT_EQ(spilled_whole, expected)
        << "spill past " << spill_limit
        << ", input: " << ::testing::PrintToString(raw);
    const std::string whole =
        check::compact_chunked(raw, GetParam(), [&] { return raw.size() + 1; });
    ASSERT_EQ(whole, expected) << "input: " << ::testing::PrintToString(raw);
  }
}

TEST_P(CompactStream, MarkersAndLineStartsAtEveryBlockPosition) {
  // Each shape at every offset across the first blocks, after filler that
  // sets what comes before it, fed whole and in pieces of 7 and 64 bytes.
  // A run after a shape makes the block after it whole, which is read
  // together with the bytes before it.
  const std::string run(64, 'y');
  const std::vector<std::string> shapes = {"<!--x-->y",
                                           "<!--x-->" + run,
                                           "<!--a->b-->" + run,
                                           "<!-\r-x--\r>" + run,
                                           "<!-->y",
                                           "<!--->y",
                                           "<!- -->",
                                           "<!-- a\n  b -->c",
                                           "\n \t x",
                                           "\n   \n",
                                           "  \n",
                                           "<!\r--x-->",
                                           "<!\r\r--x-\r\r->y",
                                           "<\r!\r-\r-x--\r>y",
                                           "\r\n\r \r\t\rx",
                                           "a\r\n  b",
                                           "-->",
                                           "<!--<!--x-->-->",
                                           "--!>"};
  const std::vector<std::string> fillers = {"a",  " ",   "\n", "-",
                                            "<!", "\n ", "\r"};
  for (const std::string& shape : shapes) {
    for (const std::string& filler : fillers) {
      for (std::size_t offset = 0; offset < 140; ++offset) {
        std::string raw;
        while (raw.size() < offset) {
          raw += filler;
        }
        raw += shape + "z\n" + std::string(offset % 5, ' ') + "end";
        const std::string expected = check::compact_whole(raw);
        for (std::size_t piece :
             {raw.size(), std::size_t{7}, std::size_t{64}}) {
          ASSERT_EQ(
              check::compact_chunked(raw, GetParam(), [&] { return piece; }),
              expected)
              << "pieces of " << piece
              << ", input: " << ::testing::PrintToString(raw);
        }
      }
    }
  }
}

TEST_P(CompactStream, CtrlZEndsTheText) {
  std::string result;
  compact_stream stream({&result, check::append_to_string}, GetParam());
  EXPECT_EQ(stream.feed("  a\r\n b\x1a c"), stream_status::ok);
  EXPECT_TRUE(stream.ended());
  EXPECT_EQ(stream.feed("more\n"), stream_status::ok);
  EXPECT_EQ(stream.finish(), stream_status::ok);
  EXPECT_EQ(result, "a b");
}

TEST_P(CompactStream, EmptyPiecesChangeNothing) {
  std::string result;
  compact_stream stream({&result, check::append_to_string}, GetParam());
  for (const std::string_view piece :
       {std::string_view{}, std::string_view{"a\n  b"}, std::string_view{},
        std::string_view{""}, std::string_view{"\r"}, std::string_view{}}) {
    EXPECT_EQ(stream.feed(piece), stream_status::ok);
  }
  EXPECT_EQ(stream.finish(), stream_status::ok);
  EXPECT_EQ(result, check::compact_whole("a\n  b\r"));
}

TEST_P(CompactStream, LongLinesAndCommentsCrossBatches) {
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
      // A comment that left the batch closes; a later one never does.
      "<!--" + big + "-->x<!--" + big,
      // Text before a comment that leaves the batch, more than the whole
      // units handed on at a time.
      std::string(100 * 1024, 'y') + "<!--" + big,
      std::string(100 * 1024, 'y') + "<!--" + big + "-->z",
      indented.substr(0, 100 * 1024) + "<!--" + big,
      // Fills the batch to two bytes past four 64 KiB units, the last three
      // "<!-": the opening's first bytes must still be there when its last
      // one comes.
      "<!--" + std::string(4087, 'c') + "-->" + std::string(262143, 'x') +
          "<!--x-->" + std::string(5000, 'y'),
      std::string(700 * 1024, ' ') + "\n" + std::string(700 * 1024, '\t'),
      "a\n" + big + "\n<!-" + big + "<!--\n\n\n",
  };
  for (const std::string& raw : inputs) {
    const std::string expected = check::compact_whole(raw);
    for (std::size_t chunk :
         {std::size_t{1000}, std::size_t{128 * 1024}, raw.size()}) {
      EXPECT_EQ(check::compact_chunked(raw, GetParam(), [&] { return chunk; }),
                expected)
          << "chunk " << chunk << ", input of " << raw.size() << " bytes";
    }
  }
}

TEST_P(CompactStream, ASpillSpaceThatFailsStopsTheStreamAndSaysHow) {
  const std::string big(600 * 1024, 'x');
  const std::vector<std::string> inputs = {
      "  " + big,          // a last line, held to the end
      "  " + big + "\nz",  // a line held until its line feed
      "<!--" + big,        // a comment that never closes
  };
  using lie = check::string_spill::lie;
  const struct {
    const char* name;
    bool can_open;
    std::size_t room;
    lie lies;
    stream_status want;
  } faults[] = {
      {"refuses to open", false, std::string::npos, lie::none,
       stream_status::spill_full},
      {"runs out of room", true, 100000, lie::none, stream_status::spill_full},
      {"a write keeps half", true, std::string::npos, lie::keeps_half,
       stream_status::spill_failed},
      {"reading ends halfway", true, std::string::npos, lie::ends_early,
       stream_status::spill_failed},
      {"reading gives more", true, std::string::npos, lie::gives_more,
       stream_status::spill_failed},
  };
  for (const auto& fault : faults) {
    for (const std::string& raw : inputs) {
      check::string_spill line;
      check::string_spill comment;
      for (check::string_spill* spill : {&line, &comment}) {
        spill->can_open = fault.can_open;
        spill->room = fault.room;
        spill->lies = fault.lies;
      }
      std::string result;
      compact_stream stream({&result, check::append_to_string}, GetParam(),
                            {&line, &comment, 64 * 1024});
      stream_status status = stream_status::ok;
      for (std::size_t at = 0; at < raw.size() && status == stream_status::ok;
           at += 64 * 1024) {
        status = stream.feed(std::string_view(raw).substr(at, 64 * 1024));
      }
      if (status == stream_status::ok) {
        status = stream.finish();
      }
      EXPECT_EQ(status, fault.want)
          << fault.name << ", input " << raw.substr(0, 6) << "... of "
          << raw.size() << " bytes, " << result.size() << " out";
    }
  }
}

TEST_P(CompactStream, ASinkFailureStopsTheStream) {
  int calls = 0;
  compact_stream stream({&calls,
                         [](void* context, std::string_view) noexcept {
                           ++*static_cast<int*>(context);
                           return stream_status::write_failed;
                         }},
                        GetParam());
  EXPECT_EQ(stream.feed("<p>x</p>\n"), stream_status::ok);  // still batched
  EXPECT_EQ(stream.finish(), stream_status::write_failed);
  EXPECT_EQ(stream.feed("more"), stream_status::write_failed);
  EXPECT_EQ(stream.finish(), stream_status::write_failed);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace vorlamint
