#include "cli/output.hpp"

namespace vorlamint::cli {
namespace {

// Writing the temporary file out to storage is started at every this many
// bytes of the result.
constexpr std::uint64_t flush_step = std::uint64_t{8} << 20;

// Copies `from`, from its current position to its end, to `to`.
bool copy_contents(file& from, file& to) noexcept {
  constexpr std::size_t chunk_size = std::size_t{256} * 1024;
  byte_buffer chunk;
  if (!chunk.reserve(chunk_size)) {
    return false;
  }
  for (;;) {
    const std::ptrdiff_t n = read_some(from, {chunk.data(), chunk_size});
    if (n <= 0) {
      return n == 0;
    }
    if (!write_all(to, {chunk.data(), static_cast<std::size_t>(n)})) {
      return false;
    }
  }
}

// Writes the result that waited to the output.
bool write_held(output_target& target) noexcept {
  return target.held.drain(
      [&](std::string_view bytes) { return write_all(target.output, bytes); });
}

// The way for a regular file that may be replaced: a temporary file beside
// it, or, where the folder refuses one for lack of permission, the file
// itself.
bool choose_replacing_way(output_target& target, bool exists) noexcept {
  switch (create_temp(target)) {
    case temp_status::created:
      target.way = output_way::temporary;
      return true;
    case temp_status::refused:
      if (!exists) {
        return false;
      }
      target.way = output_way::in_place;
      return true;
    case temp_status::failed:
      break;
  }
  return false;
}

// Empties the output itself and writes the result into it with `write`: the
// signals that end the process wait until it is whole, and the permission
// bits a write may clear are given back.
template <typename Write>
bool rewrite_output(output_target& target, Write write) noexcept {
  const signals_held held;
  const unsigned bits = permission_bits(target.output);
  const bool written =
      truncate_file(target.output) && write() && flush_file(target.output);
  restore_permission_bits(target.output, bits);
  return written;
}

// Copies the complete, flushed result from the temporary file into the
// output itself: for an output that may be written but not replaced.
bool copy_into_output(output_target& target) noexcept {
  const bool copied = rewind_file(target.temp) && lock_file(target.output) &&
                      rewrite_output(target, [&] {
                        return copy_contents(target.temp, target.output);
                      });
  remove_temp(target);
  target.temp.reset();
  return target.output.close() && copied;
}

bool commit_temporary(output_target& target) noexcept {
  const bool kept = !target.output || keep_metadata(target);
  if (!flush_file(target.temp)) {
    return false;
  }
  if (!kept) {
    // The new file could not get all the old one had: the old one stays,
    // with the result copied into it.
    return copy_into_output(target);
  }
  switch (replace_output(target)) {
    case replace_status::replaced:
      target.output.reset();  // the old file, now gone from its folder
      return true;
    case replace_status::refused:
      return copy_into_output(target);
    case replace_status::failed:
      break;
  }
  return false;
}

}  // namespace

output_target::~output_target() { remove_temp(*this); }

bool open_target(os_path path, const file& input,
                 output_target& target) noexcept {
  output_facts facts{};
  try {
    if (!probe_output(path, input, target, facts)) {
      return false;
    }
  } catch (...) {  // out of memory for a path
    return false;
  }
  switch (facts.kind) {
    case output_kind::descriptor:
    case output_kind::other:
      if (facts.same_as_input) {
        // Writing into the pipe the input comes from would read the result
        // back; a regular file waits for the whole input instead.
        if (facts.input_is_pipe) {
          return false;
        }
        target.way = facts.kind == output_kind::descriptor
                         ? output_way::after_input
                         : output_way::stream;
        return true;
      }
      target.way = output_way::stream;
      return true;
    case output_kind::missing:
      return choose_replacing_way(target, false);
    case output_kind::regular:
      if (facts.many_links) {
        target.way = output_way::in_place;
      } else if (!choose_replacing_way(target, true)) {
        return false;
      }
      // Two runs that rewrite one file in place must not interleave: the
      // lock is held from before the input is read. A file that is to be
      // replaced is locked only where no one else holds it, for the case it
      // ends up rewritten after all; no one else's lock delays a run that
      // does not write into the file itself.
      if (target.way == output_way::in_place) {
        return lock_file(target.output);
      }
      (void)lock_file(target.output, false);
      return true;
  }
  return false;
}

stream_status write_result(output_target& target,
                           std::string_view bytes) noexcept {
  if (target.waits()) {
    return target.held.append(bytes) ? stream_status::ok
                                     : stream_status::no_memory;
  }
  if (target.way != output_way::temporary) {
    return write_all(target.output, bytes) ? stream_status::ok
                                           : stream_status::write_failed;
  }
  if (!write_all(target.temp, bytes)) {
    return stream_status::write_failed;
  }
  // A long result goes out to storage while the rest is converted, so the
  // flush before the rename has little left to wait for.
  target.unflushed += bytes.size();
  if (target.unflushed >= flush_step) {
    start_flush(target.temp);
    target.unflushed = 0;
  }
  return stream_status::ok;
}

bool commit_target(output_target& target) noexcept {
  switch (target.way) {
    case output_way::temporary:
      return commit_temporary(target);
    case output_way::in_place:
      if (!rewrite_output(target, [&] { return write_held(target); })) {
        return false;
      }
      break;
    case output_way::after_input:
      if (!write_held(target)) {
        return false;
      }
      break;
    case output_way::stream:
      break;
  }
  return target.output.close();
}

}  // namespace vorlamint::cli
