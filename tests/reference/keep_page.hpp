// The page-keeping conversion, whole text at once: compacts an HTML page
// without changing what a browser shows. Plain and unhurried on purpose, so
// that a faster version can be checked against it.
#pragma once

#include <string>
#include <string_view>

namespace vorlamint {

// Returns `page` with its comments removed (conditional ones kept), each run
// of whitespace outside attribute values and whitespace-keeping elements made
// one space, or nothing where a browser's parser or default style sheet would
// not show it, and the whitespace inside tags made single spaces. Works on
// bytes, so any ASCII-compatible encoding passes; a page that begins with a
// UTF-16 byte order mark is returned unchanged.
//
// What it cannot know: a page's style sheet that changes `display` or
// `white-space` (a `white-space: pre` on an element other than pre, an
// element made inline that is a block by default), and `xml:space` in SVG.
std::string keep_page(std::string_view page);

}  // namespace vorlamint
