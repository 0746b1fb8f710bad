/*
 * Checks translate_read on a table of small inputs with hand-written results, then on generated
 * inputs whose expected text comes from std::erase.
 */
#include "reference/translate_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlamint {
namespace {

using namespace std::string_literals;

TEST(TranslateRead, DropsCarriageReturnsAndEndsAtCtrlZ) {
  struct read_case {
    std::string bytes;
    std::string text;
    bool ended;
  };
  const std::vector<read_case> cases = {
      {"", "", false},
      {"plain", "plain", false},
      {"a\r\nb\r\n", "a\nb\n", false},
      {"\r", "", false},
      {"\r\r\ra\r\r", "a", false},
      {"a\rb", "ab", false},
      {"ab\x1a"
       "cd",
       "ab", true},
      {"\x1a", "", true},
      {"a\r\x1a\rb\x1a", "a", true},
      {"a\0\r\nb\x80"s, "a\0\nb\x80"s, false},
  };
  for (const read_case& c : cases) {
    std::string bytes = c.bytes;
    const read_chunk chunk = translate_read(bytes);
    // The call leaves the string's size alone, so whatever lies past chunk.length is leftover and
    // is cut off before comparing.
    EXPECT_EQ(bytes.substr(0, chunk.length), c.text) << c.bytes;
    EXPECT_EQ(chunk.ended, c.ended) << c.bytes;
  }
}

TEST(TranslateRead, DropsCarriageReturnsAcrossBlocks) {
  // Carriage returns in every position of inputs longer than a few blocks,
  // alone and in runs, against the plain definition.
  for (std::size_t length = 0; length < 80; ++length) {
    for (std::size_t step = 1; step < 20; ++step) {
      std::string bytes;
      for (std::size_t i = 0; i < length; ++i) {
        // Byte 0 is a carriage return for every step, so compaction starts at byte 1: length 79
        // leaves 78 bytes, which with SSE2 are four blocks of 16 and a tail of 14. Step 1 gives
        // nothing but carriage returns.
        bytes += i % step == 0 || i % 7 == 3 ? '\r'
                                             : static_cast<char>('a' + i % 26);
      }
      // Taken before the call, which rewrites bytes in place.
      std::string expected = bytes;
      std::erase(expected, '\r');
      const read_chunk chunk = translate_read(bytes);
      EXPECT_EQ(bytes.substr(0, chunk.length), expected)
          << "length " << length << ", step " << step;
    }
  }
}

}  // namespace
}  // namespace vorlamint
