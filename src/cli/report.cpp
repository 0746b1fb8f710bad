/*
 * Turns the outcome of a file call into messages and an exit status. A table gives, for each known
 * status, the wording, which of the two paths to name and the value to return. Paths are printed
 * as given or, on request, with their control characters made visible.
 */
#include "cli/report.hpp"

#include <string_view>
#include <type_traits>

namespace vorlamint::cli {

using namespace vorlamint::io;

os_string escaped(os_path path) {
  static constexpr std::string_view digits = "0123456789abcdef";
  os_string out;
  const auto put = [&out](std::string_view ascii) {
    out.append(ascii.begin(), ascii.end());
  };
  for (os_path at = path; *at != 0; ++at) {
    // Unsigned, because a signed char of 0x80 or above would be negative, pass the c < 0x20 test
    // and index digits out of range.
    const auto c = static_cast<std::make_unsigned_t<os_char>>(*at);
    if (c == '\t') {
      put("\\t");
    } else if (c == '\n') {
      put("\\n");
    } else if (c == '\r') {
      put("\\r");
    } else if (c < 0x20 || c == 0x7f) {
      // Two digits are enough, as c is at most 0x7f here: 0x1b becomes \x1b.
      put("\\x");
      out += static_cast<os_char>(digits[c >> 4]);
      out += static_cast<os_char>(digits[c & 0xf]);
#ifndef _WIN32
    } else if (c == '\\') {
      // Doubled so that a real backslash followed by n can't be read as an escaped line feed; on
      // Windows, where it separates folders, it stays single.
      put("\\\\");
#endif
    } else {
      out += *at;
    }
  }
  return out;
}

namespace {

void print_path(std::string_view text, os_path path, shown how) noexcept {
  if (how == shown::escaped) {
    try {
      print_error(text, escaped(path).c_str());
      return;
    } catch (...) {
      // No memory to escape it: the path as given says more than none.
    }
  }
  print_error(text, path);
}

}  // namespace

int report(const file_outcome& outcome, os_path input, os_path output,
           shown paths) noexcept {
  struct message {
    vorlamint_status status;
    std::string_view text;
    bool about_output;
    int exit_status;
  };
  // The file call's statuses; success, the first row, says nothing.
  static constexpr message messages[] = {
      {VORLAMINT_OK, {}, false, 0},
      {VORLAMINT_CANNOT_OPEN_INPUT, "can't open ", false, 1},
      {VORLAMINT_CANNOT_OPEN_OUTPUT, "can't open ", true, 1},
      {VORLAMINT_NO_MEMORY, "not enough memory for ", false, 1},
      {VORLAMINT_CANNOT_READ_INPUT, "can't read ", false, 1},
      {VORLAMINT_SPILL_FAILED, "can't read ", false, 1},
      {VORLAMINT_CHANGED_WHILE_READ, "changed while read ", false, 1},
      {VORLAMINT_ALREADY_CHANGED, "already changed ", false, 1},
      {VORLAMINT_CANNOT_WRITE_OUTPUT, "can't write ", true, -1},
      {VORLAMINT_KEPT_PATH_TOO_LONG, "can't write ", true, -1},
  };
  // A status without a row fails as a write does, never as a success.
  const message* found = &messages[9];
  for (const message& m : messages) {
    if (m.status == outcome.status) {
      found = &m;
    }
  }
  const message& m = *found;
  // One call can print up to three messages, in this order; only the status decides the return
  // value.
  if (outcome.finished_earlier) {
    print_path("finished an interrupted copy into ", output, paths);
  }
  if (!m.text.empty()) {
    print_path(m.text, m.about_output ? output : input, paths);
  }
  if (!outcome.kept.empty()) {
    print_path("result kept in ", outcome.kept.c_str(), paths);
  }
  return m.exit_status;
}

}  // namespace vorlamint::cli
