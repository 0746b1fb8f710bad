/*
 * Compares page_stream with keep_page, byte for byte, for each supported kernel and for several
 * sizes of input piece. Pages come from randomly joined fragments, from single tags followed by
 * text, and from long runs of one character. All of them go through expect_as_reference, which
 * calls kept_in_pieces for each pairing of kernel and piece size. That helper feeds the page,
 * finishes the stream and returns what collect gathered.
 */
#include "convert/page_stream.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/kernels.hpp"
#include "reference/keep_page.hpp"

namespace vorlamint {
namespace {

// The context is the string whose address was paired with this function when the stream was made.
// Being noexcept, it ends the program if the string cannot grow, and it has no failure to report
// to the stream.
stream_status collect(void* context, std::string_view bytes) noexcept {
  static_cast<std::string*>(context)->append(bytes);
  return stream_status::ok;
}

// The page fed to the engine in pieces of `piece` bytes.
std::string kept_in_pieces(std::string_view page, kernel k, std::size_t piece) {
  // Declared before the stream, which holds its address, so it is destroyed after it.
  std::string out;
  page_stream stream({&out, collect}, k);
  // The last piece may be shorter, since substr stops at the end of the page. An empty page is
  // never fed and goes straight to finish.
  for (std::size_t at = 0; at < page.size(); at += piece) {
    EXPECT_EQ(stream.feed(page.substr(at, piece)), stream_status::ok);
  }
  // The result is complete only after finish, so it is not looked at between feeds.
  EXPECT_EQ(stream.finish(), stream_status::ok);
  return out;
}

void expect_as_reference(std::string_view page) {
  const std::string expected = keep_page(page);
  for (const kernel k : supported_kernels()) {
    // A size one past the page's gives it in a single feed, and keeps the step above zero for an
    // empty page. With 63 or 65 the piece boundaries shift by one byte against multiples of 64 at
    // each feed, while 64 stays in step.
    for (const std::size_t piece :
         {page.size() + 1, std::size_t{1}, std::size_t{2}, std::size_t{7},
          std::size_t{63}, std::size_t{64}, std::size_t{65}}) {
      // On a mismatch ASSERT_EQ returns from this function only, so the remaining kernels and
      // sizes are skipped but the calling test goes on to its next page.
      ASSERT_EQ(kept_in_pieces(page, k, piece), expected)
          << "kernel " << kernel_name(k) << ", pieces of " << piece
          << ", page: " << page;
    }
  }
}

// Fragments that make every kind of markup, whitespace and text, joined at
// random: unclosed and stray markers, odd quoting and long runs included.
const std::vector<std::string_view> fragments = {
    " ",
    "  ",
    "\n",
    "\r\n",
    "\t",
    "\f",
    "\v",
    "x",
    "word",
    "a b",
    "<",
    ">",
    "/",
    "-",
    "!",
    "=",
    "\"",
    "'",
    "]",
    "]]>",
    "&amp;",
    "<p>",
    "</p>",
    "<div>",
    "</div>",
    "<span>",
    "</span>",
    "<b>",
    "</b>",
    "<a href=\"x y\">",
    "</a>",
    "<pre>",
    "</pre>",
    "<listing>",
    "</listing>",
    "<textarea>",
    "</textarea>",
    "<title>",
    "</title>",
    "<style>",
    "</style>",
    "<script>",
    "</script>",
    "</script >",
    "<script type=x>",
    "<!--",
    "-->",
    "--!>",
    "<!-->",
    "<!--->",
    "<!-- c -->",
    "<!--[if IE]>",
    "<![endif]-->",
    "<!--<![endif]-->",
    "<![CDATA[",
    "<!doctype html>",
    "<!DOCTYPE x \"a  b\" >",
    "<?x>",
    "</ x>",
    "</>",
    "<![if x]>",
    "<table>",
    "</table>",
    "<tr>",
    "<td>",
    "</td>",
    "<th>",
    "<caption>",
    "<br>",
    "</br>",
    "<hr/>",
    "<h1>",
    "</h2>",
    "<ul>",
    "<li>",
    "<select>",
    "</select>",
    "<option>",
    "<input>",
    "<svg>",
    "</svg>",
    "<svg/>",
    "<math>",
    "</math>",
    "<desc>",
    "</desc>",
    "<foreignObject>",
    "<mi>",
    "<annotation-xml>",
    "<g  a = 'v' / >",
    "<img src=a b=c/>",
    "<html>",
    "<head>",
    "</head>",
    "<body>",
    "</body>",
    "<meta charset=x>",
    "<plaintext>",
    "<xmp>",
    "</xmp>",
    "<iframe>",
    "</iframe>",
    "<noscript>",
    "<a\tb  =\n\"c\"  d='e'   f=g >",
    "<x-very-long-element-name-here>",
    "</x-very-long-element-name-here>",
    "<abcdefghijklmno>",
    "<abcdefghijklmnop>",
    "\xEF\xBB\xBF",
    "\xFF\xFE",
    "\x1A",
    "<font>",
    "<nobr>",
    "<center>",
    // Tags a block may hold whole, some of which pass as they are.
    R"(<a href="x" title="a > b">)",
    "<img src=a.png alt=\"\">",
    "<br />",
    "<a b = \"c\">",
    R"(<p class="x"id="y">)",
    "<a href='x'>",
    "<a b=\"c\"  d>",
    "<input value=a/b>",
    "<a b=c/>",
    "<span class=\"n\">",
    "</span >",
    R"(<div id="a" class="b c">)",
    R"(<a x"y="z">)",
    "<a b=\"c\"\td>",
    R"(<link rel="x" href="y"/>)",
    R"(<td x="1" y="2" z="3">)",
    // Names in any case, and names that only begin as known ones do.
    "<DIV>",
    "</Pre>",
    "<TaBlE>",
    "<SVG>",
    "</SCRIPT>",
    "<Z>",
    "<[>",
    "<@>",
    "<\xC1>",
    std::string_view("<pre\0>", 6),
    std::string_view("</pre\0>", 7),
    std::string_view("<b\0\0>", 5),
};

std::string random_page(std::mt19937& random, std::size_t parts) {
  std::string page;
  // Both ends of the distribution are included, hence the size less one.
  std::uniform_int_distribution<std::size_t> pick(0, fragments.size() - 1);
  for (std::size_t i = 0; i < parts; ++i) {
    // Appending a string_view goes by its length, so fragments with zero bytes inside are added
    // whole.
    page += fragments[pick(random)];
  }
  return page;
}

TEST(PageStream, GivesTheReferencesBytesInAnyPiecesWithEveryKernel) {
  // A fixed seed, so a failing page comes up again on the next run. The distribution's picks may
  // differ between standard libraries.
  std::mt19937 random(7);
  for (std::size_t i = 0; i < 3000; ++i) {
    // Lengths go from 1 to 60 fragments and start over, which makes 50 pages of each length.
    expect_as_reference(random_page(random, 1 + i % 60));
  }
}

// Tags that a kernel may pass whole, with a block's bytes after them.
TEST(PageStream, TagsPassWholeOnlyWhenNothingInThemChanges) {
  // For the tag that leaves its double quote open, these bytes become part of the attribute's
  // value instead of text.
  const std::string after(70, 'x');
  for (const std::string_view tag :
       {"<a title='x>y'>", "<a b= \"c\">", "<a  b=\"c\">", "<a b\"  c\" d>",
        R"(<a b"="c  d">)", "<a b=\"c\"\td>", "<a b=\"c\" />", "<a b=c/>",
        "<a b=\"c>d\">", "</a b=\"c\">", "<svg x=\"1\">", R"(<a b="c"d="e">)",
        "<a title='x>y  z'>", "<a b= c>", "<a b=\"c> d  e"}) {
    expect_as_reference(std::string(tag) + after);
    // The same tag moved three bytes along, now with a run of two spaces and an end tag close
    // behind it.
    expect_as_reference("<p>" + std::string(tag) + "  y </p>" + after);
  }
}

TEST(PageStream, LongRunsCrossPiecesAndBlocks) {
  for (const std::string& page :
       {"a" + std::string(200, ' ') + "b",
        "a" + std::string(130, '\n') + "<b>" + std::string(70, ' ') + "c",
        std::string(100, 'x') + " \n " + std::string(100, 'y') + " <p>",
        "<p>" + std::string(63, 'x') + "\t" + std::string(64, 'y') + "  ",
        "<textarea>" + std::string(100, ' ') + "</textarea  >  x",
        "<script>" + std::string(70, '-') + "<!--<script>" +
            std::string(70, ' ') + "</script>--></script> y"}) {
    // The 200 spaces of the first page sit at offsets 1 to 200, so pieces of 64 cut that run at
    // 64, 128 and 192, and state has to carry over three feeds.
    expect_as_reference(page);
  }
}

}  // namespace
}  // namespace vorlamint
