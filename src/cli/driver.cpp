#include "cli/driver.hpp"

#include "cli/report.hpp"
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

}  // namespace

int run(int argc, const os_char* const* argv) noexcept {
  prepare_process();
  // A third argument is most likely a page the shell's * gave, not one to
  // overwrite with the first.
  if (argc < 2 || argc > 3) {
    return print_usage();
  }
  const os_path input = argv[1];
  const os_path output = argc > 2 ? argv[2] : argv[1];
  return report(compact_file(input, output, interrupts::handled), input,
                output);
}

}  // namespace vorlamint::cli
