// What the tests of choosing a conversion share: pages on which the two
// conversions differ (a call that ignored the choice would give the blind
// conversion's bytes, which no page here has for its result), and the
// options as the library's first version laid them out.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "vorlamint/vorlamint.h"

namespace vorlamint::check {

// The options without the conversion: what a program built against the
// first version's header passes.
struct first_options {
  std::size_t size;
  std::size_t memory_limit;
  const vorlamint_spill* spill;
  const vorlamint_allocator* allocator;
  vorlamint_kernel kernel;
};
static_assert(sizeof(first_options) < sizeof(vorlamint_options));

struct page_sample {
  const char* name;
  std::string page;
};

inline const std::vector<page_sample>& page_samples() {
  static const std::vector<page_sample> pages = [] {
    std::string long_page;
    for (int i = 0; i < 12000; ++i) {
      long_page += "  <p>line " + std::to_string(i) + "\n    goes on</p>\n";
    }
    return std::vector<page_sample>{
        {"words across a line break", "<p>one\ntwo</p>\n"},
        {"indented blocks, a double space",
         "  <div>\n    <p>a  b</p>\n  </div>\n"},
        {"a pre block", "<pre>\n  a\n    b\n</pre>\n"},
        {"an inline script with a // comment",
         "<script>\n  var x = 1; // one\n  var y = 2;\n</script>\n"},
        {"a comment and a conditional one",
         "<!-- a -->x<!--[if IE]><p>ie</p><![endif]-->\n"},
        {"an attribute value across lines", "<p title=\"a\n  b\">x</p>"},
        {"whitespace inside a tag", "<p\n   class=\"a\"\n   id=b>x</p>"},
        {"a textarea", "<textarea>\n  a\n</textarea>"},
        {"carriage returns and a Ctrl-Z", "a\r\n\x1a  b\r\n"},
        {"a UTF-16 page", std::string("\xff\xfe<\0p\0>\0\n\0 \0 \0", 14)},
        {"a long page", long_page},
    };
  }();
  return pages;
}

// Whether `got` is `want`; where not, where they part, in a few bytes: a
// page is long, and the full difference of two would take long to work out.
inline ::testing::AssertionResult same_bytes(const std::string& got,
                                             const std::string& want) {
  if (got == want) {
    return ::testing::AssertionSuccess();
  }
  const auto parted =
      std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  const auto at = static_cast<std::size_t>(parted.first - got.begin());
  return ::testing::AssertionFailure()
         << got.size() << " bytes, not " << want.size() << ", from byte " << at
         << ": \"" << got.substr(at, 40) << "\" where \"" << want.substr(at, 40)
         << "\" was due";
}

}  // namespace vorlamint::check
