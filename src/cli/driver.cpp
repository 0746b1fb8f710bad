#include "cli/driver.hpp"

#include <string_view>

#include "cli/byte_buffer.hpp"
#include "cli/output.hpp"
#include "cli/text_file.hpp"
#include "convert/compact_text.hpp"

namespace vorlamint::cli {
namespace {

enum class failure { cannot_open, no_memory, cannot_read, cannot_write };

int print_usage() noexcept {
  print_error(
      "Usage: Vorlamint in out\n"
      "       Vorlamint inout \n");
  return 1;
}

// Reports `what` about `path` and returns the exit status that goes with it.
int fail(failure what, os_path path) noexcept {
  struct outcome {
    std::string_view message;
    int status;
  };
  static constexpr outcome outcomes[] = {
      {"can't open ", 1},
      {"not enough memory for ", 1},
      {"can't read ", 1},
      {"can't write ", -1},
  };
  const outcome& o = outcomes[static_cast<int>(what)];
  print_error(o.message, path);
  return o.status;
}

}  // namespace

int run(int argc, const os_char* const* argv) noexcept {
  if (argc < 2) {
    return print_usage();
  }
  const os_path input_path = argv[1];
  const os_path output_path = argc > 2 ? argv[2] : argv[1];

  file input;
  std::int64_t size = 0;
  if (!open_input(input_path, input, size)) {
    return fail(failure::cannot_open, input_path);
  }
  // Until it is committed, the target leaves the output as it was, so the
  // one-file form may read the input while the result is being prepared.
  output_target output;
  if (!open_target(output_path, output)) {
    return fail(failure::cannot_open, output_path);
  }

  byte_buffer text;
  std::size_t length = 0;
  switch (read_text(input, size, text, length)) {
    case read_status::ok:
      break;
    case read_status::no_memory:
      return fail(failure::no_memory, input_path);
    case read_status::read_error:
      return fail(failure::cannot_read, input_path);
  }
  close_file(input);

  byte_buffer result;
  if (!result.resize(length + 1)) {
    return fail(failure::no_memory, input_path);
  }
  const std::ptrdiff_t result_length =
      compact_text(result.span(), {text.data(), length});
  if (result_length < 0) {
    return fail(failure::no_memory, input_path);
  }

  const bool written =
      begin_direct(output) &&
      write_text(output.sink,
                 {result.data(), static_cast<std::size_t>(result_length)});
  if (!written || !commit_target(output)) {
    return fail(failure::cannot_write, output_path);
  }
  return 0;
}

}  // namespace vorlamint::cli
