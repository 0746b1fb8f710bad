/*
 * Puts bytes into held_text and checks what comes back, with a string_spill as its spill space,
 * whose settings let a test count openings, cap the room or make it return wrong bytes. Bytes go
 * in through append and come out through drain, which leaves the holder empty, through hand_out,
 * which can be repeated after settle, or through read. When a call reports failure, several tests
 * then ask why() for the cause.
 */
#include "convert/held_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/string_spill.hpp"

namespace vorlamint {
namespace {

using check::string_spill;

// Joins the pieces in the order drain passes them on. The true returned by the lambda asks for
// more; a false would end the drain early.
std::string drained(held_text& held) {
  std::string got;
  EXPECT_TRUE(held.drain([&](std::string_view bytes) {
    got += bytes;
    return true;
  }));
  EXPECT_TRUE(held.empty());
  return got;
}

TEST(HeldText, GivesBackEveryByteInOrderAcrossTheMemoryLimit) {
  for (const std::size_t limit : {0u, 1u, 10u, 100000u}) {
    string_spill spill;
    held_text held(&spill, limit);
    for (int use = 0; use < 2; ++use) {  // a drained holder starts afresh
      std::string expected;
      for (int piece = 0; piece < 50; ++piece) {
        // Lengths run 0, 37, 74 up to 481, then wrap to 18 at piece 14, so empty appends and
        // pieces far over the small limits both occur.
        const std::string bytes(static_cast<std::size_t>(piece * 37 % 500),
                                static_cast<char>('a' + piece % 26));
        ASSERT_TRUE(held.append(bytes));
        expected += bytes;
      }
      EXPECT_EQ(drained(held), expected) << "memory limit " << limit;
    }
    // One opening for each of the two uses. With the limit of 100000 there is none, as 50 pieces
    // under 500 bytes stay below 25000.
    EXPECT_EQ(spill.opened, limit < 100000 ? 2 : 0) << "memory limit " << limit;
  }
}

TEST(HeldText, ReportsSpillSpaceThatFails) {
  string_spill closed;
  closed.can_open = false;
  held_text refused(&closed, 4);
  // Four bytes fill the limit exactly and need no spill space; the fifth does, and it cannot be
  // opened.
  EXPECT_TRUE(refused.append("1234"));
  EXPECT_FALSE(refused.append("5"));
  EXPECT_EQ(refused.why(), held_text::failure::spill_full);

  string_spill small;
  small.room = 4;  // memory goes to spill space four bytes at a time
  held_text full(&small, 4);
  EXPECT_TRUE(full.append("12345678"));
  EXPECT_FALSE(full.append("9"));
  EXPECT_EQ(full.why(), held_text::failure::spill_full);
}

TEST(HeldText, ReportsSpillSpaceThatGivesBackOtherBytesThanItTook) {
  for (const auto lie :
       {string_spill::lie::keeps_half, string_spill::lie::ends_early,
        string_spill::lie::gives_more}) {
    const auto name = ::testing::PrintToString(static_cast<int>(lie));
    for (const std::size_t size : {std::size_t{5}, std::size_t{1000}}) {
      const std::string bytes(size, 'x');
      string_spill spill;
      spill.lies = lie;
      held_text handed(&spill, 4);
      ASSERT_TRUE(handed.append(bytes));
      // The taker accepts everything, so a false here comes from the spill space alone.
      EXPECT_FALSE(handed.hand_out([](std::string_view) { return true; }))
          << "lie " << name << ", " << size << " bytes";
      EXPECT_EQ(handed.why(), held_text::failure::spill_read);

      // Read a piece at a time, as a file is.
      held_text read(&spill, 4);
      ASSERT_TRUE(read.append(bytes));
      std::vector<char> piece(7);
      std::ptrdiff_t n = 0;
      std::size_t total = 0;
      while ((n = read.read(piece)) > 0) {
        total += static_cast<std::size_t>(n);
      }
      // The loop also ends on 0, so this check tells a reported failure from an ordinary end of
      // the data.
      EXPECT_EQ(n, -1) << "lie " << name << ", " << size << " bytes, " << total
                       << " read";
      EXPECT_EQ(read.why(), held_text::failure::spill_read);
    }
  }
}

TEST(HeldText, WithoutSpillSpaceHoldsEverythingInMemory) {
  // With a null spill the limit of 1 does not apply: six bytes are held and no append fails.
  held_text held(nullptr, 1);
  ASSERT_TRUE(held.append("abc"));
  ASSERT_TRUE(held.append("def"));
  EXPECT_EQ(drained(held), "abcdef");
}

TEST(HeldText, StopsWhenTheTakerStops) {
  string_spill spill;
  held_text held(&spill, 2);
  ASSERT_TRUE(held.append("abcdef"));
  EXPECT_FALSE(held.drain([](std::string_view) { return false; }));
  // A drain that was cut short still empties the holder, so the untaken bytes are gone.
  EXPECT_TRUE(held.empty());
}

TEST(HeldText, SettledNeedsNoMoreRoomAndHandsOutAgain) {
  // Three bytes stay under the limit of 4, ten go past it.
  for (const std::string bytes : {"abc", "abcdefghij"}) {
    string_spill spill;
    held_text text(&spill, 4);
    ASSERT_TRUE(text.append(bytes));
    ASSERT_TRUE(text.settle());
    spill.room = 0;  // no more room from here on
    for (int pass = 0; pass < 2; ++pass) {
      std::string got;
      EXPECT_TRUE(text.hand_out([&](std::string_view piece) {
        got += piece;
        return true;
      })) << bytes;
      EXPECT_EQ(got, bytes) << "pass " << pass;
    }
    EXPECT_EQ(text.size(), bytes.size());
  }

  string_spill full;
  held_text text(&full, 4);
  ASSERT_TRUE(text.append("abcdef"));
  full.room = 0;  // no room for the two bytes still in memory
  EXPECT_FALSE(text.settle());
}

}  // namespace
}  // namespace vorlamint
