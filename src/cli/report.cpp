#include "cli/report.hpp"

#include <string_view>

namespace vorlamint::cli {

using namespace vorlamint::io;

int report(const file_outcome& outcome, os_path input,
           os_path output) noexcept {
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
      {VORLAMINT_CANNOT_WRITE_OUTPUT, "can't write ", true, -1},
  };
  const message* found = &messages[0];
  for (const message& m : messages) {
    if (m.status == outcome.status) {
      found = &m;
    }
  }
  const message& m = *found;
  if (!m.text.empty()) {
    print_error(m.text, m.about_output ? output : input);
  }
  if (!outcome.kept.empty()) {
    print_error("result kept in ", outcome.kept.c_str());
  }
  return m.exit_status;
}

}  // namespace vorlamint::cli
