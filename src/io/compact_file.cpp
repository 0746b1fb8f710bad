#include "io/compact_file.hpp"

#include "convert/byte_buffer.hpp"
#include "convert/compact_stream.hpp"
#include "io/output.hpp"
#include "io/scratch_spill.hpp"

namespace vorlamint::io {
namespace {

// The input is read and converted this much at a time.
constexpr std::size_t chunk_size = std::size_t{128} * 1024;

stream_status write_to_target(void* target, std::string_view bytes) noexcept {
  return write_result(*static_cast<output_target*>(target), bytes);
}

// Reads `input` to its end (or its Ctrl-Z) and converts it into `stream`.
vorlamint_status convert(file& input, compact_stream& stream) noexcept {
  byte_buffer chunk;
  if (!chunk.reserve(chunk_size)) {
    return VORLAMINT_NO_MEMORY;
  }
  stream_status status = stream_status::ok;
  for (;;) {
    const std::ptrdiff_t n = read_some(input, {chunk.data(), chunk_size});
    if (n < 0) {
      return VORLAMINT_CANNOT_READ_INPUT;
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
      return VORLAMINT_OK;
    case stream_status::no_memory:
      return VORLAMINT_NO_MEMORY;
    case stream_status::write_failed:
      break;
  }
  return VORLAMINT_CANNOT_WRITE_OUTPUT;
}

}  // namespace

file_outcome compact_file(os_path input_path, os_path output_path, kernel k,
                          interrupts how) noexcept {
  file input;
  if (!open_input(input_path, input)) {
    return {VORLAMINT_CANNOT_OPEN_INPUT, {}};
  }
  // Until it is committed, the target leaves the output as it was, so the
  // one-file form may read the input while the result is being written.
  output_target output;
  output.how = how;
  if (!open_target(output_path, input, output)) {
    return {VORLAMINT_CANNOT_OPEN_OUTPUT, {}};
  }

  // Held bytes beyond a few MiB go to unnamed temporary files, which the
  // system deletes even when the process is killed: memory stays bounded
  // for a line of any length and a comment that never closes, and ordinary
  // pages, which hold nothing for long, never touch them.
  scratch_spill line_spill;
  scratch_spill comment_spill;
  compact_stream stream({&output, write_to_target}, k,
                        {&line_spill, &comment_spill});
  if (const vorlamint_status f = convert(input, stream); f != VORLAMINT_OK) {
    return {f, {}};
  }
  input.reset();

  switch (commit_target(output)) {
    case commit_status::done:
      return {};
    case commit_status::no_memory:
      return {VORLAMINT_NO_MEMORY, {}};
    case commit_status::failed:
      break;
  }
  return {VORLAMINT_CANNOT_WRITE_OUTPUT, std::move(output.kept)};
}

}  // namespace vorlamint::io
