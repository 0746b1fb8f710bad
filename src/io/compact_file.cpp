#include "io/compact_file.hpp"

#include "convert/byte_buffer.hpp"
#include "convert/converter.hpp"
#include "convert/kernels.hpp"
#include "io/compact_steps.hpp"
#include "io/output.hpp"
#include "io/scratch_spill.hpp"

namespace vorlamint::io {
namespace {

// The input is read and converted this much at a time at most.
constexpr std::size_t chunk_size = std::size_t{128} * 1024;

// A buffer for a file smaller than a chunk is as large as the file, plus
// the byte that shows where it ends: it then comes from the heap at once,
// where one of a chunk's size would be mapped and unmapped again.
std::size_t chunk_for(file& input) noexcept {
  const std::int64_t size = file_size(input);  // 0 for pipes and devices
  return size > 0 && static_cast<std::uint64_t>(size) < chunk_size
             ? static_cast<std::size_t>(size) + 1
             : chunk_size;
}

stream_status write_to_target(void* target, std::string_view bytes) noexcept {
  return write_result(*static_cast<output_target*>(target), bytes);
}

// Reads `input` to its end (or, in the blind conversion, its Ctrl-Z) and
// converts it into `stream`.
vorlamint_status convert(file& input, converter& stream) noexcept {
  byte_buffer chunk;
  const std::size_t size = chunk_for(input);
  if (!chunk.reserve(size)) {
    return VORLAMINT_NO_MEMORY;
  }
  stream_status status = stream_status::ok;
  for (;;) {
    const std::ptrdiff_t n = read_some(input, {chunk.data(), size});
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
    // No room in the temporary folder for held bytes is memory running out;
    // a temporary file that cannot be read back is a failed read.
    case stream_status::no_memory:
    case stream_status::spill_full:
      return VORLAMINT_NO_MEMORY;
    case stream_status::spill_failed:
      return VORLAMINT_CANNOT_READ_INPUT;
    case stream_status::write_failed:
      break;
  }
  return VORLAMINT_CANNOT_WRITE_OUTPUT;
}

}  // namespace

vorlamint_status open_file(os_path input_path, os_path output_path, file& input,
                           output_target& output, walk_memos* memos) noexcept {
  if (!open_input(input_path, input,
                  memos != nullptr ? &memos->input : nullptr)) {
    return VORLAMINT_CANNOT_OPEN_INPUT;
  }
  // Until it is committed, the target leaves the output as it was, so the
  // one-file form may read the input while the result is being written.
  return open_target(output_path, input, output,
                     memos != nullptr ? &memos->output : nullptr)
             ? VORLAMINT_OK
             : VORLAMINT_CANNOT_OPEN_OUTPUT;
}

vorlamint_status convert_file(file& input, output_target& output, kernel k,
                              vorlamint_conversion c) noexcept {
  // Held bytes beyond a few MiB go to unnamed temporary files, which the
  // system deletes even when the process is killed: memory stays bounded
  // for a line of any length and a comment that never closes, and ordinary
  // pages, which hold nothing for long, never touch them. (The page-keeping
  // conversion holds a few bytes at most: it needs none.)
  scratch_spill line_spill;
  scratch_spill comment_spill;
  converter stream(
      {&output, write_to_target},
      c == VORLAMINT_KEEP_PAGE ? conversion::keep_page : conversion::compact, k,
      {&line_spill, &comment_spill});
  const vorlamint_status status = convert(input, stream);
  input.reset();
  return status;
}

file_outcome outcome_of(vorlamint_status status,
                        output_target& output) noexcept {
  file_outcome outcome{status, std::move(output.kept)};
  outcome.finished_earlier = output.finished_earlier;
  return outcome;
}

file_outcome outcome_of(commit_status committed,
                        output_target& output) noexcept {
  switch (committed) {
    case commit_status::done:
      return outcome_of(VORLAMINT_OK, output);
    case commit_status::no_memory:
      return outcome_of(VORLAMINT_NO_MEMORY, output);
    case commit_status::changed:
      return outcome_of(VORLAMINT_CHANGED_WHILE_READ, output);
    case commit_status::failed:
      break;
  }
  return outcome_of(VORLAMINT_CANNOT_WRITE_OUTPUT, output);
}

vorlamint_status check_expected(const file& input,
                                const file_state* expected) noexcept {
  if (expected == nullptr) {
    return VORLAMINT_OK;
  }
  file_state now;
  if (!describe(input, now)) {
    return VORLAMINT_CANNOT_READ_INPUT;
  }
  // The change time moves with every write and every replacement; the
  // time of the content's last change adds nothing to it.
  return now.id == expected->id && now.size == expected->size &&
                 now.changed_ns == expected->changed_ns
             ? VORLAMINT_OK
             : VORLAMINT_ALREADY_CHANGED;
}

int error_behind(vorlamint_status status) noexcept {
  switch (status) {
    case VORLAMINT_CANNOT_OPEN_INPUT:
    case VORLAMINT_CANNOT_OPEN_OUTPUT:
    case VORLAMINT_CANNOT_READ_INPUT:
    case VORLAMINT_CANNOT_WRITE_OUTPUT:
      return last_error();
    default:
      return 0;
  }
}

file_outcome compact_file(os_path input_path, os_path output_path, kernel k,
                          vorlamint_conversion c, interrupts how,
                          const file_state* expected) noexcept {
  file input;
  output_target output;
  output.how = how;
  vorlamint_status status = open_file(input_path, output_path, input, output);
  int error = error_behind(status);
  if (status == VORLAMINT_OK) {
    status = check_expected(input, expected);
  }
  if (status == VORLAMINT_OK && !output.earlier_stands) {
    status = convert_file(input, output, k, c);
    error = error_behind(status);
  }
  if (status != VORLAMINT_OK || output.earlier_stands) {
    file_outcome outcome = outcome_of(status, output);
    outcome.error = error;
    return outcome;
  }
  file_outcome outcome = outcome_of(commit_target(output), output);
  outcome.error = error_behind(outcome.status);
  return outcome;
}

file_outcome compact_file(os_path input, os_path output,
                          interrupts how) noexcept {
  return compact_file(input, output, fastest_kernel(), VORLAMINT_COMPACT, how);
}

}  // namespace vorlamint::io
