#include "cli/driver.hpp"

#include <string_view>

#include "io/compact_file.hpp"

namespace vorlamint::cli {

using namespace vorlamint::io;

namespace {

int print_usage() noexcept {
  print_error(
      "Usage: Vorlamint in out\n"
      "       Vorlamint inout \n");
  return 1;
}

// Says what came of the run, naming the file concerned, and returns the
// exit status that goes with it.
int report(const file_outcome& outcome, os_path input,
           os_path output) noexcept {
  struct message {
    std::string_view text;  // empty for none
    bool about_output;
    int status;
  };
  // In the order of file_failure.
  static constexpr message messages[] = {
      {{}, false, 0},
      {"can't open ", false, 1},
      {"can't open ", true, 1},
      {"not enough memory for ", false, 1},
      {"can't read ", false, 1},
      {"can't write ", true, -1},
  };
  const message& m = messages[static_cast<int>(outcome.failure)];
  if (!m.text.empty()) {
    print_error(m.text, m.about_output ? output : input);
  }
  if (!outcome.kept.empty()) {
    print_error("result kept in ", outcome.kept.c_str());
  }
  return m.status;
}

}  // namespace

int run(int argc, const os_char* const* argv) noexcept {
  prepare_process();
  if (argc < 2) {
    return print_usage();
  }
  const os_path input = argv[1];
  const os_path output = argc > 2 ? argv[2] : argv[1];
  return report(
      compact_file(input, output, fastest_kernel(), interrupts::handled), input,
      output);
}

}  // namespace vorlamint::cli
