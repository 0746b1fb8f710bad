#include "io/output.hpp"

#include <algorithm>
#include <array>

namespace vorlamint::io {
namespace {

// Writing the temporary file out to storage is started at every this many
// bytes of the result.
constexpr std::uint64_t flush_step = std::uint64_t{8} << 20;

// The result is copied from the temporary file this much at a time.
constexpr std::size_t copy_size = std::size_t{256} * 1024;

// Hands the complete result, in order and in pieces, to `take`: from the
// temporary file through `buffer` where there is one, else as it waited.
template <typename Take>
bool hand_result(output_target& target, byte_buffer& buffer, Take take) {
  if (!target.temp) {
    return target.held.hand_out(take);
  }
  if (!rewind_file(target.temp)) {
    return false;
  }
  for (;;) {
    const std::ptrdiff_t n =
        read_some(target.temp, {buffer.data(), buffer.capacity()});
    if (n <= 0) {
      return n == 0;
    }
    if (!take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
      return false;
    }
  }
}

// Whether the output is the input's own file and another program changed
// it after the input was opened: its lines written meanwhile are in no
// result, so the file must stay as that program made it. Called last
// before the output is replaced or written into.
bool changed_while_read(const output_target& target) noexcept {
  file_state now;
  return target.reads_itself &&
         (!describe(target.output, now) || now != target.as_read);
}

// Writes the result that waited to `f` and flushes it.
bool write_held(output_target& target, file& f) noexcept {
  return target.held.hand_out([&](std::string_view bytes) {
    return write_all(f, bytes);
  }) && flush_file(f);
}

// Puts the complete result where the user can find it after writing it into
// the output failed midway: the temporary file it was copied from; for a
// result that waited, a new file beside the output or, where its folder
// takes none, in the system's folder for temporary files.
void keep_result(output_target& target) noexcept {
  try {
    if (!target.temp && create_temp(target) == temp_status::created &&
        !write_held(target, target.temp)) {
      remove_temp(target);
      return;
    }
    if (target.temp) {
      target.kept = keep_temp(target);
      return;
    }
    file kept;
    os_string path;
    if (!create_kept_file(kept, path)) {
      return;
    }
    if (!write_held(target, kept) || !kept.close()) {
      remove_kept_file(path);
      return;
    }
    target.kept = std::move(path);
  } catch (...) {  // out of memory for a path
  }
}

// Writes the complete result into the output itself, over its old content,
// for an output that is rewritten in place or could not be replaced. The
// one rule of the fallbacks: nothing touches the output until everything
// needed to finish is in hand (the whole result, the memory to copy it
// with, the room for it), so that whatever fails before leaves it as it
// was; from then on the signals that end the process wait until it is
// done, and should it fail all the same, the result is kept in a file.
commit_status write_into_output(output_target& target) noexcept {
  if (changed_while_read(target)) {
    return commit_status::changed;
  }
  byte_buffer buffer;
  std::int64_t size = 0;
  if (target.temp) {
    if (!buffer.reserve(copy_size)) {
      return commit_status::no_memory;
    }
    size = file_size(target.temp);
  } else {
    if (!target.held.settle()) {
      return commit_status::no_memory;
    }
    size = static_cast<std::int64_t>(target.held.size());
  }
  if (size < 0 || !lock_file(target.output)) {
    return commit_status::failed;
  }
  // Setting room aside counts as a write, and may clear what writes do.
  const write_cleared noted = note_write_cleared(target.output);
  if (!reserve_room(target.output, static_cast<std::uint64_t>(size))) {
    restore_write_cleared(target.output, noted);
    return commit_status::failed;
  }
  bool written = false;
  {
    const signals_held held(target.how);
    std::uint64_t count = 0;
    // Written over the old content, which is cut off only at the end: cutting
    // it first would give back the room just reserved.
    written = rewind_file(target.output) &&
              hand_result(target, buffer,
                          [&](std::string_view bytes) {
                            count += bytes.size();
                            return write_all(target.output, bytes);
                          }) &&
              resize_file(target.output, count) && flush_file(target.output);
    restore_write_cleared(target.output, noted);
    written = target.output.close() && written;
  }
  if (!written) {
    keep_result(target);
    return commit_status::failed;
  }
  remove_temp(target);
  return commit_status::done;
}

// Makes the written, flushed temporary file the output, or copies the
// result into the output where the new file cannot take its place. A
// rename is durable only once the folder is flushed.
commit_status replace_or_copy(output_target& target, bool kept) noexcept {
  if (!kept) {
    // The new file could not get all the old one had: the old one stays,
    // with the result copied into it.
    return write_into_output(target);
  }
  if (changed_while_read(target)) {
    return commit_status::changed;
  }
  switch (replace_output(target)) {
    case replace_status::replaced:
      target.output.reset();  // the old file, now gone from its folder
      return commit_status::done;
    case replace_status::refused:
      if (target.output) {
        return write_into_output(target);
      }
      break;
    case replace_status::failed:
      break;
  }
  return commit_status::failed;
}

}  // namespace

namespace {

// Flushes the temporary files of `targets`: `flushed[i]` says whether that
// of targets[i] was. Where there are several, each file system is flushed
// once, which writes its journal once for all of them, instead of once
// for each file; a file system that fails that has each file flushed.
void flush_temps(std::span<output_target* const> targets,
                 std::span<bool> flushed) noexcept {
  constexpr std::size_t enough_for_one_flush = 4;
  const bool together = targets.size() >= enough_for_one_flush;
  std::array<std::uint64_t, 8> devices{};  // each flushed whole
  std::size_t device_count = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    file& temp = targets[i]->temp;
    file_id id;
    if (together && identify(temp, id)) {
      auto* const end = devices.data() + device_count;
      if (std::find(devices.data(), end, id.device) != end) {
        flushed[i] = true;
        continue;
      }
      if (device_count < devices.size() && flush_file_system(temp)) {
        devices[device_count++] = id.device;
        flushed[i] = true;
        continue;
      }
    }
    flushed[i] = flush_file(temp);
  }
}

}  // namespace

void commit_together(std::span<output_target* const> targets,
                     std::span<commit_status> results) noexcept {
  // A batch at a time, with what each file's steps found in fixed arrays.
  constexpr std::size_t batch = most_files_at_once;
  if (targets.size() > batch) {
    commit_together(targets.first(batch), results.first(batch));
    commit_together(targets.subspan(batch), results.subspan(batch));
    return;
  }
  // Writing every file out to storage starts before the first flush waits.
  for (output_target* target : targets) {
    start_flush(target->temp);
  }
  std::array<bool, batch> kept{};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    kept[i] = !targets[i]->output || keep_metadata(*targets[i]);
  }
  std::array<bool, batch> flushed{};
  flush_temps(targets, flushed);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    results[i] = flushed[i] ? replace_or_copy(*targets[i], kept[i])
                            : commit_status::failed;
  }
  // Makes the renames durable, each folder once.
  std::array<file_id, batch> folders{};
  std::size_t folder_count = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (results[i] != commit_status::done) {
      continue;
    }
    file_id id;
    if (identify_folder(*targets[i], id)) {
      auto* const end = folders.data() + folder_count;
      if (std::find(folders.data(), end, id) != end) {
        continue;
      }
      folders[folder_count++] = id;
    }
    flush_folder(*targets[i]);
  }
}

bool wants_temp(const output_facts& facts) noexcept {
  return facts.kind == output_kind::missing ||
         (facts.kind == output_kind::regular && !facts.many_links);
}

output_way choose_way(const output_facts& facts, temp_status temp) noexcept {
  switch (facts.kind) {
    case output_kind::descriptor:
    case output_kind::other:
      if (facts.read_only) {
        return output_way::refused;
      }
      if (!facts.same_as_input) {
        return output_way::stream;
      }
      // Writing into the pipe the input comes from would read the result
      // back, and writing inside the input's file would overwrite input
      // that is not part of the result; a descriptor on the input's file
      // that writes at its end waits for the whole input.
      if (facts.input_is_pipe || facts.writes_before_end) {
        return output_way::refused;
      }
      return facts.kind == output_kind::descriptor ? output_way::after_input
                                                   : output_way::stream;
    case output_kind::missing:
      return temp == temp_status::created ? output_way::temporary
                                          : output_way::refused;
    case output_kind::regular:
      if (facts.many_links) {
        return output_way::in_place;
      }
      switch (temp) {
        case temp_status::created:
          return output_way::temporary;
        case temp_status::refused:  // the folder refuses a new file
          return output_way::in_place;
        case temp_status::failed:
          break;
      }
      break;
  }
  return output_way::refused;
}

output_target::~output_target() { remove_temp(*this); }

bool open_target(os_path path, const file& input, output_target& target,
                 walk_memo* memo) noexcept {
  output_facts facts;
  try {
    if (!probe_output(path, input, target, facts, memo)) {
      return false;
    }
  } catch (...) {  // out of memory for a path
    return false;
  }
  // The input's state before any of it is read, for the output that is
  // its own file (in place, or through another of its names).
  target.reads_itself =
      facts.same_as_input && facts.kind == output_kind::regular;
  if (target.reads_itself && !describe(input, target.as_read)) {
    return false;
  }
  const temp_status temp =
      wants_temp(facts) ? create_temp(target) : temp_status::failed;
  target.way = choose_way(facts, temp);
  switch (target.way) {
    case output_way::refused:
      return false;
    case output_way::in_place:
      // Two runs that rewrite one file in place must not interleave: the
      // lock is held from before the input is read.
      return lock_file(target.output);
    case output_way::temporary:
      // A file that is to be replaced is locked only where no one else
      // holds it, for the case it ends up rewritten after all; no one
      // else's lock delays a run that does not write into the file itself.
      if (target.output) {
        (void)lock_file(target.output, false);
      }
      return true;
    case output_way::stream:
    case output_way::after_input:
      break;
  }
  return true;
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

commit_status commit_target(output_target& target) noexcept {
  switch (target.way) {
    case output_way::temporary: {
      output_target* const one[] = {&target};
      commit_status result = commit_status::failed;
      commit_together(one, {&result, 1});
      return result;
    }
    case output_way::in_place:
      return write_into_output(target);
    case output_way::after_input:
      if (!target.held.hand_out([&](std::string_view bytes) {
            return write_all(target.output, bytes);
          })) {
        return commit_status::failed;
      }
      break;
    case output_way::stream:
    case output_way::refused:
      break;
  }
  return target.output.close() ? commit_status::done : commit_status::failed;
}

}  // namespace vorlamint::io
