/*
 * Appends bytes to held_bytes under several memory limits and checks that copy_to gives them back
 * in order. The replay helper sends them through a scratch file and reads that file to its end.
 */
#include "cli/held_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlamint::cli {
namespace {

// What `held` gives back, through a pipe-free round trip: a scratch file.
std::string replay(held_bytes& held) {
  file out;
  EXPECT_TRUE(open_scratch(out));
  EXPECT_EQ(held.copy_to(out), held_bytes::status::ok);
  // Copying leaves the position after the last byte written, so reading without this would find
  // nothing.
  EXPECT_TRUE(rewind_file(out));
  std::string got;
  char buffer[4096];
  for (;;) {
    const std::ptrdiff_t n = read_some(out, buffer);
    // A failed read also ends the loop and would show as missing bytes in the caller's comparison.
    if (n <= 0) {
      break;
    }
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(HeldBytes, GivesBackEveryByteInOrderAcrossTheMemoryLimit) {
  for (const std::size_t limit :
       {std::size_t{0}, std::size_t{1}, std::size_t{10}, std::size_t{100000}}) {
    held_bytes held(limit);
    std::string expected;
    for (int piece = 0; piece < 50; ++piece) {
      const std::string bytes(static_cast<std::size_t>(piece * 37 % 500),
                              static_cast<char>('a' + piece % 26));
      ASSERT_EQ(held.append(bytes), held_bytes::status::ok);
      expected += bytes;
    }
    EXPECT_EQ(replay(held), expected) << "memory limit " << limit;
  }
}

TEST(HeldBytes, NothingHeldGivesNothing) {
  held_bytes held(0);
  EXPECT_EQ(replay(held), "");
}

}  // namespace
}  // namespace vorlamint::cli
