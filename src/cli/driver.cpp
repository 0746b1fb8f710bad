#include "cli/driver.hpp"

#include <string_view>

#include "cli/output.hpp"
#include "cli/scratch_spill.hpp"
#include "convert/byte_buffer.hpp"
#include "convert/compact_stream.hpp"

namespace vorlamint::cli {
namespace {

// The input is read and converted this much at a time.
constexpr std::size_t chunk_size = std::size_t{128} * 1024;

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

stream_status write_to_target(void* target, std::string_view bytes) noexcept {
  return write_result(*static_cast<output_target*>(target), bytes);
}

enum class conversion { done, no_memory, read_failed, write_failed };

// Reads `input` to its end (or its Ctrl-Z) and converts it into `stream`.
conversion convert(file& input, compact_stream& stream) noexcept {
  byte_buffer chunk;
  if (!chunk.reserve(chunk_size)) {
    return conversion::no_memory;
  }
  stream_status status = stream_status::ok;
  for (;;) {
    const std::ptrdiff_t n = read_some(input, {chunk.data(), chunk_size});
    if (n < 0) {
      return conversion::read_failed;
    }
    if (n == 0) {
      break;
    }
    status = stream.feed({chunk.data(), static_cast<std::size_t>(n)});
    if (status != stream_status::ok || stream.ended()) {
      break;
    }
  }
  if (status == stream_status::ok) {
    status = stream.finish();
  }
  switch (status) {
    case stream_status::ok:
      return conversion::done;
    case stream_status::no_memory:
      return conversion::no_memory;
    case stream_status::write_failed:
      break;
  }
  return conversion::write_failed;
}

}  // namespace

int run(int argc, const os_char* const* argv) noexcept {
  prepare_process();
  if (argc < 2) {
    return print_usage();
  }
  const os_path input_path = argv[1];
  const os_path output_path = argc > 2 ? argv[2] : argv[1];

  file input;
  if (!open_input(input_path, input)) {
    return fail(failure::cannot_open, input_path);
  }
  // Until it is committed, the target leaves the output as it was, so the
  // one-file form may read the input while the result is being written.
  output_target output;
  if (!open_target(output_path, input, output)) {
    return fail(failure::cannot_open, output_path);
  }

  // Held bytes beyond a few MiB go to unnamed temporary files, which the
  // system deletes even when the process is killed: memory stays bounded
  // for a line of any length and a comment that never closes, and ordinary
  // pages, which hold nothing for long, never touch them.
  scratch_spill line_spill;
  scratch_spill comment_spill;
  compact_stream stream({&output, write_to_target}, fastest_kernel(),
                        {&line_spill, &comment_spill});
  switch (convert(input, stream)) {
    case conversion::done:
      break;
    case conversion::no_memory:
      return fail(failure::no_memory, input_path);
    case conversion::read_failed:
      return fail(failure::cannot_read, input_path);
    case conversion::write_failed:
      return fail(failure::cannot_write, output_path);
  }
  input.reset();

  switch (commit_target(output)) {
    case commit_status::done:
      return 0;
    case commit_status::no_memory:
      return fail(failure::no_memory, input_path);
    case commit_status::failed:
      break;
  }
  const int status = fail(failure::cannot_write, output_path);
  if (!output.kept.empty()) {
    print_error("result kept in ", output.kept.c_str());
  }
  return status;
}

}  // namespace vorlamint::cli
