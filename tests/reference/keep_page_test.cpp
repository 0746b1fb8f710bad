#include "reference/keep_page.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlamint {
namespace {

using namespace std::string_literals;

struct page_case {
  std::string source;
  std::string expected;
};

void expect_kept(const std::vector<page_case>& cases) {
  for (const page_case& c : cases) {
    EXPECT_EQ(keep_page(c.source), c.expected) << "source: " << c.source;
  }
}

TEST(KeepPage, Whitespace) {
  expect_kept({
      {"", ""},
      {"  \n<!DOCTYPE html>\n<html>\n<head>\n  <title>T</title>\n</head>\n"
       "<body>\n  <p>Hi  there</p>\n</body>\n</html>\n",
       "<!DOCTYPE html><html><head><title>T</title></head><body><p>Hi "
       "there</p></body></html>"},
      // Next to inline elements a run stays, as one space.
      {"<p>a \n <b>b</b> \t c</p>", "<p>a <b>b</b> c</p>"},
      // Next to a block's tags it starts or ends a line.
      {"<div>\n  <h1> x </h1>\n</div>", "<div><h1>x</h1></div>"},
      {"<body>\n  Hello\n</body>", "<body>Hello</body>"},
      {"<dl>\n<dt>a</dt>\n<span>b</span>\n<dd>c</dd>",
       "<dl><dt>a</dt><span>b</span><dd>c</dd>"},
      {"<p>a <br>\n b</br> c</p>", "<p>a<br>b</br>c</p>"},
      // List items and paragraphs are often made inline.
      {"<ul>\n<li>a</li>\n<li> b </li>\n</ul>",
       "<ul><li>a</li> <li> b </li></ul>"},
      {"<div><p>a</p>\n<p> b </p></div>", "<div><p>a</p> <p> b </p></div>"},
      // Around an element hidden by default, the two runs join into one.
      {"<p>a <script>x</script> b</p>", "<p>a <script>x</script> b</p>"},
      {"<p>a <dialog></dialog> b</p>", "<p>a <dialog></dialog> b</p>"},
      // Table parts outside a table, and end tags with nothing open to
      // close, are ignored by the parser.
      {"<table>\n <tr>\n  <td> a </td>\n </tr>\n</table>",
       "<table><tr><td>a</td></tr></table>"},
      {"<p>a <td> b</td> c</p>", "<p>a <td> b</td> c</p>"},
      // Text directly in a table goes before it, next to the text there,
      // with its whitespace.
      {"a <table> x <tr><td> y </td></tr> z\n</table>",
       "a <table> x <tr><td>y</td></tr> z </table>"},
      {"<table>x<p>\n<tr>y", "<table>x<p> <tr>y"},
      {"<p>a </div> b</p>", "<p>a </div> b</p>"},
      {"<div>a</div> <p>b </div> c</p>", "<div>a</div><p>b </div> c</p>"},
      {"<pre>a</listing> \n", "<pre>a</listing> \n"},
      // A formatting element closed by another's end tag is made anew for
      // whitespace, and would hold the block that follows.
      {"<p><b>x</p>\n<div>y</div>", "<p><b>x</p> <div>y</div>"},
      {"<dialog><b></dialog> <blockquote>",
       "<dialog><b></dialog> <blockquote>"},
      {"<a href=x>\n<div>y</div>\n</a>\n<div>",
       "<a href=x> <div>y</div> </a><div>"},
      // Any heading's end tag closes any heading.
      {"<h1>a</h3> b </h1> c", "<h1>a</h3>b </h1> c"},
      {"<h1><h2>a</h2> b </h1> c", "<h1><h2>a</h2>b </h1> c"},
      // In a select the parser ignores all but its own tags; in a table,
      // table parts end it.
      {"<select>a <ol> b", "<select>a <ol> b"},
      {"<table><tr><td><select>a <td> b</table>",
       "<table><tr><td><select>a<td>b</table>"},
      // html, head and body tags in the body are ignored: the runs on their
      // two sides are one, which stays in the body.
      {"<p>a</p>x </body>\n y </html> z", "<p>a</p>x</body> y</html> z"},
      {"<p>a</p>x \n</body>\n</html>\n", "<p>a</p>x</body></html>"},
      // Before the body nothing is shown; text or a start tag of the body
      // ends the head.
      {"<title>t</title>\n<b>x</b> y\n", "<title>t</title><b>x</b> y"},
      {"<meta charset=utf-8>\n Hi <b>x</b>", "<meta charset=utf-8>Hi <b>x</b>"},
      {"<html> <head> </head> <body> <div> x",
       "<html><head></head><body><div>x"},
      // HTML's whitespace: space, tab, line feed, form feed, carriage
      // return; a vertical tab is text.
      {"<p>a\r\n\f\tb</p>\r\n", "<p>a b</p>"},
      {"<p>a\v \vb</p>", "<p>a\v \vb</p>"},
      {"x \n", "x"},
  });
}

TEST(KeepPage, Bytes) {
  expect_kept({
      {"<p>a\0 \x1a  b</p>"s, "<p>a\0 \x1a b</p>"s},
      {"<p>a\xc2\xa0 \xa0 b</p>", "<p>a\xc2\xa0 \xa0 b</p>"},
      {"\xff\xfe<\0p\0>\0 \0\n\0 \0"s, "\xff\xfe<\0p\0>\0 \0\n\0 \0"s},
      {"\xfe\xff\0<\0p\0>\0\n"s, "\xfe\xff\0<\0p\0>\0\n"s},
      {"\xef\xbb\xbf\n<!DOCTYPE html>\n<p>x</p>",
       "\xef\xbb\xbf<!DOCTYPE html><p>x</p>"},
  });
}

TEST(KeepPage, Comments) {
  expect_kept({
      {"a <!-- x --> b", "a b"},
      {"<p>a<!--x-->b</p>", "<p>ab</p>"},
      {"<p>a <!--x--> <b>b</b></p>", "<p>a <b>b</b></p>"},
      {"<p>a<!-- x\n -- y -->b</p>", "<p>ab</p>"},
      // The endings the tokenizer accepts, and those it does not.
      {"<p>a<!-->b</p>", "<p>ab</p>"},
      {"<p>a<!--->b</p>", "<p>ab</p>"},
      {"<p>a<!---->b</p>", "<p>ab</p>"},
      {"<p>a<!-- x --!>b</p>", "<p>ab</p>"},
      {"<p>a<!----!>b</p>", "<p>ab</p>"},
      {"<p>a<!---!>b-->c</p>", "<p>ac</p>"},
      {"<p>a<!--!>b-->c</p>", "<p>ac</p>"},
      {"<p>a<!-- <!-- b -->c-->", "<p>ac-->"},
      {"<p>a<!-- b", "<p>a"},
      // Conditional comments stay whole.
      {"<!--[if IE]>\n<p>x</p>\n<![endif]--><p>y</p>",
       "<!--[if IE]>\n<p>x</p>\n<![endif]--><p>y</p>"},
      // One the page does not close stays too: it hides the rest either way.
      {"a <!--[if IE]> x", "a <!--[if IE]> x"},
      {"<!--[if !IE]><!--><p>y</p><!--<![endif]-->",
       "<!--[if !IE]><!--><p>y</p><!--<![endif]-->"},
      {"<p>a<![if !IE]>b<![endif]>c</p>", "<p>a<![if !IE]>b<![endif]>c</p>"},
      // Bogus comments end at the first ">"; "</>" is dropped.
      {"<p>a<?php x ?>b</p>", "<p>ab</p>"},
      {"<p>a<!x y>b</p>", "<p>ab</p>"},
      {"<p>a</ x>b</p>", "<p>ab</p>"},
      {"<p>a</>b</p>", "<p>ab</p>"},
      {"<p>a<?x", "<p>a"},
      // A "<" that starts no markup is text.
      {"<p>a < b <3 c</p>", "<p>a < b <3 c</p>"},
      {"<p>x</", "<p>x</"},
      {"<p>x<", "<p>x<"},
      // The parser drops a line feed that comes first in a pre: a comment
      // before one keeps it from being first.
      {"<pre><!--c-->\nx</pre>", "<pre><!-->\nx</pre>"},
      {"<pre><!--c--><?d>\r\nx</pre>", "<pre><!-->\r\nx</pre>"},
      {"<pre><!--c-->x\n y</pre>", "<pre>x\n y</pre>"},
      // Nor may a carriage return and a line feed join into one line break.
      {"<pre>\r<!>\n<!---->x\r<!---->\n</pre>",
       "<pre>\r<!-->\nx\r<!-->\n</pre>"},
  });
}

TEST(KeepPage, ContentKeptAsWritten) {
  expect_kept({
      {"<pre>\n a  b\n</pre>", "<pre>\n a  b\n</pre>"},
      {"<pre><b> x </b>\n</pre> \n<p>", "<pre><b> x </b>\n</pre><p>"},
      {"<pre><pre>a</pre> \n b</pre> c", "<pre><pre>a</pre> \n b</pre>c"},
      {"<LISTING> a\n</listing>", "<LISTING> a\n</listing>"},
      {"<p><textarea>\n a <!-- b -->\n</textarea>",
       "<p><textarea>\n a <!-- b -->\n</textarea>"},
      {"<title> a <!--b--> </title>", "<title> a <!--b--> </title>"},
      {"<style>\n p { a: b }\n</style >", "<style>\n p { a: b }\n</style>"},
      {"<noscript> <!-- a --> </noscript>",
       "<noscript> <!-- a --> </noscript>"},
      {"<p><iframe> <!-- a --> </iframe>", "<p><iframe> <!-- a --> </iframe>"},
      {"<p>a <noembed>  </noembedx>  </noembed>",
       "<p>a <noembed>  </noembedx>  </noembed>"},
      {"<noframes> <!-- a --> </noframes>",
       "<noframes> <!-- a --> </noframes>"},
      {"<p>a</p> <xmp> <b>  </b> <!-- --> </xmp> b",
       "<p>a</p><xmp> <b>  </b> <!-- --> </xmp>b"},
      {"<plaintext> a </plaintext>\n<!-- b -->\n",
       "<plaintext> a </plaintext>\n<!-- b -->\n"},
      // A script's end, as the tokenizer finds it.
      {"<script>\nif (a<b) x = '<!-- c -->';\n</script>",
       "<script>\nif (a<b) x = '<!-- c -->';\n</script>"},
      {"<SCRIPT>a</ScRiPt >b", "<SCRIPT>a</ScRiPt>b"},
      {"<script>a</scripty>b</script/>c", "<script>a</scripty>b</script/>c"},
      {"<script>a</script", "<script>a</script"},
      {"<script><!--<script>x</script>y--></script> z",
       "<script><!--<script>x</script>y--></script>z"},
      {"<script><!--<script>x</script> \n<p>y",
       "<script><!--<script>x</script> \n<p>y"},
      {"<script><!--x</script> <p>y", "<script><!--x</script><p>y"},
      {"<script><!--></script> x", "<script><!--></script>x"},
      {"<script><!-- <SCRIPT/></script>--></script> x",
       "<script><!-- <SCRIPT/></script>--></script>x"},
  });
}

TEST(KeepPage, Tags) {
  expect_kept({
      {"<a  href = \"x y\"\n  title='z'\tid=w >t</a>",
       "<a href=\"x y\" title='z' id=w>t</a>"},
      {"<br />", "<br/>"},
      // An unquoted value would take the "/" in.
      {"<img src=a.png />", "<img src=a.png />"},
      {"<img src=\"a\" \n/>", "<img src=\"a\"/>"},
      {"<p\n>x</p\n class=y >", "<p>x</p class=y>"},
      {"<p title=\"a\n  b\" data-x='\t'>x</p>",
       "<p title=\"a\n  b\" data-x='\t'>x</p>"},
      {"<p title=\"a>b\" >x</p>", "<p title=\"a>b\">x</p>"},
      {"<a b =c>", "<a b=c>"},
      {"<a =b>", "<a =b>"},
      {"<a b= >", "<a b=>"},
      {"<a b / c>", "<a b/ c>"},
      // "/ >" does not close an element, in SVG and MathML where "/>" does.
      {"<svg / >\n</svg> x", "<svg/ >\n</svg> x"},
      {"<math/\n>\n", "<math/ >\n"},
      // A tag the page does not close is left as it is.
      {"<p>a <b c=\"d\n", "<p>a <b c=\"d\n"},
      {"<p>a <b c\n", "<p>a <b c "},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0  Strict//EN\"\n"
       "  \"http://x\">\n<html>",
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0  Strict//EN\" "
       "\"http://x\"><html>"},
      {"<!doctype html >", "<!doctype html>"},
  });
}

TEST(KeepPage, ForeignContent) {
  expect_kept({
      {"<p>a <svg>\n <text> x  y </text>\n <style>\n a {}\n</style>\n</svg> "
       "b</p>",
       "<p>a <svg>\n <text> x  y </text>\n <style>\n a {}\n</style>\n</svg> "
       "b</p>"},
      {"<svg><![CDATA[ </svg>  ]]></svg> x",
       "<svg><![CDATA[ </svg>  ]]></svg> x"},
      {"<svg>\n<!-- c -->\n</svg>", "<svg>\n<!-- c -->\n</svg>"},
      {"<svg><text xml:space=\"preserve\">a\n  b</text></svg>",
       "<svg><text xml:space=\"preserve\">a\n  b</text></svg>"},
      {"<svg><foreignObject><pre>a\n  b</pre></foreignObject>\n</svg>",
       "<svg><foreignObject><pre>a\n  b</pre></foreignObject>\n</svg>"},
      {"<svg><svg></svg>\n</svg>\n<div>", "<svg><svg></svg>\n</svg><div>"},
      {"<svg/> <div>", "<svg/><div>"},
      {"<math>\n<mi> x </mi></MATH> y", "<math>\n<mi> x </mi></MATH> y"},
      // In SVG, title is not escapable raw text.
      {"<svg><title>a  <b>x</b></title></svg>",
       "<svg><title>a  <b>x</b></title></svg>"},
      {"<svg><path\n d='a\n b'/></svg>", "<svg><path d='a\n b'/></svg>"},
      {"<svg><script>\n</style>\n</script>\n</svg>",
       "<svg><script>\n</style>\n</script>\n</svg>"},
      {"<svg><script><style></style>\n</script>\n</svg>",
       "<svg><script><style></style>\n</script>\n</svg>"},
      {"<svg><script><![CDATA[</script>]]></script>\n x",
       "<svg><script><![CDATA[</script>]]></script>\n x"},
      {"<svg><desc></desc><script><![CDATA[</script\n>]]></script>",
       "<svg><desc></desc><script><![CDATA[</script\n>]]></script>"},
      // In a pre, SVG's text keeps its whitespace too.
      {"<pre><svg>\t  x</svg>", "<pre><svg>\t  x</svg>"},
      // A tag that ends foreign content, or an integration point, starts
      // HTML, with its raw text and its pre, whatever SVG's end tags say.
      {"<math><blockquote ><script><A\n>", "<math><blockquote><script><A\n>"},
      {"<p>a <svg><b><script>x</svg> y  z</script>",
       "<p>a <svg><b><script>x</svg> y  z</script>"},
      {"<math><font color=><title>\f", "<math><font color=><title>\f"},
      {"<svg\n><pre></svg>\t", "<svg><pre></svg>\t"},
      {"<svg><foreignObject><iframe><a  >",
       "<svg><foreignObject><iframe><a  >"},
      {"<pre><svg><foreignObject><b></svg></pre> ",
       "<pre><svg><foreignObject><b></svg></pre> "},
      {"<math><mi></title><style><a\t>", "<math><mi></title><style><a\t>"},
      {"<svg><p><![CDATA[><script ]]>\n", "<svg><p><![CDATA[><script ]]>\n"},
      {"<svg><desc><![CDATA[><b\n>]]></desc></svg>",
       "<svg><desc><![CDATA[><b\n>]]></desc></svg>"},
      {"<select><math><script><n\t>", "<select><math><script><n\t>"},
      // After a tag that ends foreign content, foreign content may start
      // again.
      {"<math><i><math><script><![CDATA[</script\n>",
       "<math><i><math><script><![CDATA[</script\n>"},
      {"<math><b><math/><title>a\f", "<math><b><math/><title>a\f"},
  });
}

// Past the tables and foreign elements the conversion follows, the rest of
// the page passes as it is, after the whitespace waiting before it.
TEST(KeepPage, DeepNestingPassesTheRestAsItIs) {
  std::string tables;
  for (int i = 0; i < 1024; ++i) {
    tables += "<table>";
  }
  expect_kept({
      {tables + " <table>  x <!-- c -->", tables + "<table>  x <!-- c -->"},
      {tables + "</table>  <table>  x", tables + "</table><table> x"},
  });
  std::string styles = "<svg>";
  for (int i = 0; i < 256; ++i) {
    styles += "<style>";
  }
  expect_kept({
      {styles + " <desc> <a  b>", styles + " <desc> <a  b>"},
      {styles + "</style><desc> <a  b>", styles + "</style><desc> <a b>"},
  });
}

// Malformed pages where the parser's tree decides what may go.
TEST(KeepPage, MalformedMarkupAsTheParserReadsIt) {
  expect_kept({
      // An unclosed end tag with whitespace after its name is no text.
      {"<script></script\t", "<script></script "},
      // Whitespace alone before a comment directly in a table stays in it.
      {"><TABLE>\t<!>-", "><TABLE>-"},
      {"<table> a <!-- c --> b", "<table> a b"},
      // An integration point's end tag with HTML opened in it: the rest
      // passes as it is.
      {"<pre><math><annotation-xml encoding=text/html><annotation-xml>"
       "</annotation-xml><p></math ></pre>\n",
       "<pre><math><annotation-xml encoding=text/html><annotation-xml>"
       "</annotation-xml><p></math ></pre>\n"},
  });
}

}  // namespace
}  // namespace vorlamint
