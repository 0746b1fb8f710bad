/*
 * Checks the whole pipeline and two of its stages against tables of sources and expected results.
 * The helper runs compact_text in a buffer just large enough and turns a failure into a marker
 * string, so that one bad case does not stop the rest of its table.
 */
#include "reference/compact_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlamint {
namespace {

using namespace std::string_literals;

struct text_case {
  std::string source;
  std::string expected;
};

std::string compact(const std::string& source) {
  // One byte beyond the source is the smallest capacity that compact_text accepts.
  std::vector<char> destination(source.size() + 1);
  const std::ptrdiff_t n = compact_text(destination, source);
  EXPECT_GE(n, 0);
  if (n < 0) {
    return "(failed)";
  }
  EXPECT_EQ(destination[static_cast<std::size_t>(n)], '\0');
  return {destination.data(), static_cast<std::size_t>(n)};
}

TEST(CompactText, StripsIndentationDeletesCommentsAndLineBreaks) {
  // In the last case "\r\n" is the first choice, so the blanks after the lone "\r" are not
  // indentation. Cutting the comment leaves "a\r  b\nc", where "\r" is now the line break: it
  // goes, while the blanks and "\n" stay.
  const std::vector<text_case> cases = {
      {"", ""},
      {"  <p>Hi</p>\n  <!-- note -->\n  <b>x</b>\n", "<p>Hi</p><b>x</b>"},
      // The text after the last line break keeps its indentation.
      {"  a\n  b", "a  b"},
      {"  a\n  b\n", "ab"},
      {"  no line break", "  no line break"},
      {"\t \tx\n", "x"},
      {"a\n   \nb", "ab"},
      {"a  \nb", "a  b"},
      {"\f a\n\v b\n", "\f a\v b"},
      {"a<!--b-->c<!--d-->e", "ace"},
      {"x<!-- a\nb -->y", "xy"},
      {"<!-->x", "x"},
      {"<!--->x", "x"},
      {"<!-- <!-- x --> y -->", " y -->"},
      // Indentation goes before comments do, so blanks after a comment stay.
      {"<!-- a -->  b\n", "  b"},
      // An unclosed comment is kept, and loses its line breaks.
      {"a\n<!-- x\n  y", "a<!-- x  y"},
      {"<script>s = '<!--';\n  f();\n</script>\n",
       "<script>s = '<!--';f();</script>"},
      // Zero bytes are ordinary bytes.
      {"a\0b\n  \0c\n"s, "a\0b\0c"s},
      {"\x80\xff\n  \xc3\xa9\n", "\x80\xff\xc3\xa9"},
      // With carriage returns, only the line break the text uses counts.
      {"a\r\nb\nc", "ab\nc"},
      {"  a\r  b\r", "ab"},
      {"a\rb\nc", "ab\nc"},
      // The line break is chosen again once the comments are gone.
      {"a<!--\r\n-->\r  b\nc", "a  b\nc"},
  };
  for (const text_case& c : cases) {
    // The trace also labels failures raised inside the helper, which does not know the case.
    SCOPED_TRACE("source: " + c.source);
    EXPECT_EQ(compact(c.source), c.expected);
  }
}

TEST(CompactText, SourceMustFitTheCapacity) {
  const std::string source = "  <b>x</b>\n";
  std::vector<char> destination(source.size() + 1, '#');
  EXPECT_EQ(compact_text(destination, source), 8);

  // Refilled so that bytes from the successful call cannot hide a write by the failing one, which
  // gets 11 bytes for an 11-byte source.
  std::fill(destination.begin(), destination.end(), '#');
  const std::span<char> too_small(destination.data(), source.size());
  EXPECT_EQ(compact_text(too_small, source), -1);
  EXPECT_EQ(std::string(destination.begin(), destination.end()),
            std::string(source.size() + 1, '#'));
  // Even an empty result needs room for its terminator.
  EXPECT_EQ(compact_text({}, ""), -1);
}

TEST(DetectLineBreak, PrefersCrLfThenCrThenLf) {
  // In "a\n\rb\r" the two characters stand in the wrong order for "\r\n", so "\r" wins.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\n"},           {"a", "\n"},        {"a\nb", "\n"},
      {"a\rb", "\r"},       {"a\r\nb", "\r\n"}, {"a\n\rb\r", "\r"},
      {"a\rb\r\n", "\r\n"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(detect_line_break(text), expected) << text;
  }
}

TEST(StripIndentation, KeepsTheBlanksOfTheUnterminatedLastLine) {
  // In the third case the break is "\r\n", so "  b\n  c" is one line and loses only its first
  // blanks.
  const std::vector<text_case> cases = {
      {"", ""},
      {"  a\n\t b\n  c", "a\nb\n  c"},
      {"  a\r\n  b\n  c\r\n", "a\r\nb\n  c\r\n"},
      {"  a\r \rb", "a\r\rb"},
      {" \n \n", "\n\n"},
  };
  for (const text_case& c : cases) {
    // The filler makes the later zero byte check prove that the terminator was written.
    std::vector<char> destination(c.source.size() + 1, '#');
    const std::string_view result = strip_indentation(destination, c.source);
    EXPECT_EQ(result, c.expected) << c.source;
    EXPECT_EQ(destination[result.size()], '\0');
  }
}

}  // namespace
}  // namespace vorlamint
