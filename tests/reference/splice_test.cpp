#include "reference/splice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace vorlamint {
namespace {

using namespace std::string_literals;

struct splice_case {
  std::string source;
  std::string expected;
};

// Runs `splice` into a destination of `capacity` bytes and returns the
// result, or nullopt with `built` set to the terminated text left behind.
template <typename Splice>
std::optional<std::string> run(Splice splice, const std::string& source,
                               std::size_t capacity, std::string* built) {
  std::vector<char> destination(capacity + 1, '#');
  destination[capacity] = '@';  // a guard byte past the capacity
  const auto result =
      splice(std::span<char>(destination.data(), capacity), source);
  EXPECT_EQ(destination[capacity], '@') << "wrote past the capacity";
  if (result) {
    EXPECT_EQ(result->data(), destination.data());
    EXPECT_EQ(destination[result->size()], '\0') << "result not terminated";
    return std::string(*result);
  }
  if (built != nullptr && capacity != 0) {
    const std::string_view text(destination.data(), capacity);
    const std::size_t end = std::string(text).find('\0');
    *built = std::string(text.substr(0, end));
  }
  return std::nullopt;
}

// Every case fits a capacity of the result's length plus one and fails with
// one byte less, leaving a terminated prefix of the result.
template <typename Splice>
void check_cases(Splice splice, const std::vector<splice_case>& cases) {
  for (const splice_case& c : cases) {
    SCOPED_TRACE("source: " + c.source);
    const std::size_t roomy = std::max(c.source.size(), c.expected.size()) + 1;
    EXPECT_EQ(run(splice, c.source, roomy, nullptr), c.expected);
    EXPECT_EQ(run(splice, c.source, c.expected.size() + 1, nullptr),
              c.expected);
    std::string built;
    EXPECT_EQ(run(splice, c.source, c.expected.size(), &built), std::nullopt);
    if (!c.expected.empty()) {
      EXPECT_EQ(c.expected.compare(0, built.size(), built), 0) << built;
    }
  }
}

auto cut_comments(std::span<char> destination, std::string_view source) {
  return cut_between(destination, source, "<!--", "-->");
}

TEST(CutBetween, DeletesEverySpanFromOpeningThroughClosing) {
  check_cases(cut_comments,
              {
                  {"", ""},
                  {"plain text", "plain text"},
                  {"a<!--b-->c", "ac"},
                  {"a<!--b-->c<!--d-->e", "ace"},
                  {"x<!-- a\nb -->y", "xy"},
                  {"<!-- a --><!-- b -->", ""},
                  // The closing marker may reuse the opening one's dashes.
                  {"<!-->x", "x"},
                  {"<!--->x", "x"},
                  // Spans do not nest: the first closing marker ends one.
                  {"<!-- <!-- x --> y -->", " y -->"},
                  {"a-->b", "a-->b"},
                  {"<!<!--->-->", "<!-->"},
                  {"<!-<!--->", "<!-"},
                  // An opening marker with no closing one keeps the rest.
                  {"a<!--b", "a<!--b"},
                  {"a<!--b-->c<!--d", "ac<!--d"},
                  {"<!--", "<!--"},
                  {"a<!--b-->c\0d<!--\0-->e"s, "ac\0de"s},
              });
}

TEST(ReplaceAll, ReplacesEveryOccurrence) {
  const auto delete_lf = [](std::span<char> d, std::string_view s) {
    return replace_all(d, s, "\n", "");
  };
  check_cases(delete_lf, {
                             {"", ""},
                             {"ab", "ab"},
                             {"a\nb\n", "ab"},
                             {"\n\n\n", ""},
                             {"a\0\nb"s, "a\0b"s},
                         });
  const auto aa_to_b = [](std::span<char> d, std::string_view s) {
    return replace_all(d, s, "aa", "b");
  };
  check_cases(aa_to_b, {{"aaa", "ba"}, {"aaaa", "bb"}, {"xaay", "xby"}});
  const auto crlf_to_longer = [](std::span<char> d, std::string_view s) {
    return replace_all(d, s, "\r\n", "<br>");
  };
  check_cases(crlf_to_longer,
              {{"a\r\nb\r\n", "a<br>b<br>"}, {"a\r\rb", "a\r\rb"}});
}

TEST(Splice, NoResultLeavesThePrefixBuiltBeforeTheFailingCheck) {
  std::string built;
  EXPECT_EQ(run(cut_comments, "a<!--b-->cd", 3, &built), std::nullopt);
  EXPECT_EQ(built, "a");
  EXPECT_EQ(run(cut_comments, "abc<!--", 3, &built), std::nullopt);
  EXPECT_EQ(built, "");
  // The bytes before a match and the replacement are appended together or
  // not at all.
  const auto widen = [](std::span<char> d, std::string_view s) {
    return replace_all(d, s, "\n", "--");
  };
  EXPECT_EQ(run(widen, "a\nb\nc", 5, &built), std::nullopt);
  EXPECT_EQ(built, "a--");
  EXPECT_EQ(run(widen, "a\nb\nc", 8, &built), "a--b--c");
}

TEST(Splice, EmptyDestinationGivesNoResult) {
  EXPECT_EQ(run(cut_comments, "", 0, nullptr), std::nullopt);
  EXPECT_EQ(replace_all({}, "", "\n", ""), std::nullopt);
}

}  // namespace
}  // namespace vorlamint
