#include "io/output.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "io/temp_name.hpp"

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
  return target.as_read &&
         (!describe(target.output, now) || now != *target.as_read);
}

// A journal: a header, the output's path as the system spells it, the
// complete result, and a trailer with a checksum of all that comes before
// it. Only a journal whose size, ends and checksum agree is applied: one
// cut short by a kill, or torn by a crash before it was flushed, is not.
constexpr std::array<char, 8> journal_start = {'V', 'R', 'L', 'J',
                                               'R', 'N', 'L', '1'};
constexpr std::array<char, 8> journal_end = {'V', 'R', 'L', 'J',
                                             'E', 'N', 'D', '1'};
// Set in journal_header::flags where the run that wrote it was in place.
constexpr std::uint64_t written_in_place = 1;

struct journal_header {
  std::array<char, 8> start = journal_start;
  std::uint64_t device = 0;  // the output's identity (file_id)
  std::uint64_t index = 0;
  std::uint64_t flags = 0;
  std::uint64_t length = 0;     // of the result
  std::uint64_t path_size = 0;  // in bytes
};

struct journal_trailer {
  std::uint64_t checksum = 0;
  std::array<char, 8> end = journal_end;
};

template <typename T>
std::string_view bytes_of(const T& value) noexcept {
  return {reinterpret_cast<const char*>(&value), sizeof value};
}

// Tells bytes written whole from bytes cut short or torn, whatever the
// pieces they come in; not made to resist a forger (only this user's own
// journals are read).
class checksum {
 public:
  void add(std::string_view bytes) noexcept {
    length_ += bytes.size();
    while (waiting_ > 0 && !bytes.empty()) {
      word_[waiting_++] = bytes.front();
      bytes.remove_prefix(1);
      if (waiting_ == word_.size()) {
        mix(word_.data());
        waiting_ = 0;
      }
    }
    for (; bytes.size() >= word_.size(); bytes.remove_prefix(word_.size())) {
      mix(bytes.data());
    }
    std::copy(bytes.begin(), bytes.end(), word_.begin());
    waiting_ = bytes.size();
  }

  std::uint64_t value() const noexcept {
    std::array<char, 8> last{};
    std::copy_n(word_.begin(), waiting_, last.begin());
    std::uint64_t word = 0;
    std::memcpy(&word, last.data(), sizeof word);
    return next_seed(next_seed(state_ ^ word) ^ length_);
  }

 private:
  void mix(const char* at) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    state_ = std::rotl(state_ ^ (word * 0x9e3779b97f4a7c15u), 31) *
             0xbf58476d1ce4e5b9u;
  }

  std::uint64_t state_ = 0x94d049bb133111ebu;
  std::uint64_t length_ = 0;
  std::array<char, 8> word_{};
  std::size_t waiting_ = 0;
};

// Reads exactly `count` bytes of `from`, in pieces through `buffer`, and
// hands them to `take`.
template <typename Take>
bool pass_bytes(file& from, byte_buffer& buffer, std::uint64_t count,
                Take take) noexcept {
  while (count > 0) {
    const std::size_t piece = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, buffer.capacity()));
    const std::ptrdiff_t n = read_some(from, {buffer.data(), piece});
    if (n <= 0) {
      return false;
    }
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(n));
    if (!take(bytes)) {
      return false;
    }
    count -= bytes.size();
  }
  return true;
}

template <typename T>
bool read_value(file& from, byte_buffer& buffer, T& value) noexcept {
  char* at = reinterpret_cast<char*>(&value);
  return pass_bytes(from, buffer, sizeof value, [&](std::string_view bytes) {
    at = std::copy(bytes.begin(), bytes.end(), at);
    return true;
  });
}

// Writes the journal of a result of `size` bytes to `journal`.
bool fill_journal(output_target& target, byte_buffer& buffer,
                  const journal_header& header, const os_string& path,
                  file& journal) noexcept {
  checksum sum;
  const auto put = [&](std::string_view bytes) {
    sum.add(bytes);
    return write_all(journal, bytes);
  };
  std::uint64_t count = 0;
  if (!put(bytes_of(header)) ||
      !put({reinterpret_cast<const char*>(path.data()), header.path_size}) ||
      !hand_result(target, buffer,
                   [&](std::string_view bytes) {
                     count += bytes.size();
                     return put(bytes);
                   }) ||
      count != header.length) {
    return false;
  }
  journal_trailer trailer;
  trailer.checksum = sum.value();
  return write_all(journal, bytes_of(trailer));
}

// A journal of the output, open for reading and writing, complete and
// flushed, and where it stands.
struct written_journal {
  file journal;
  journal_header header;
  journal_place where = journal_place::beside;
  file_id id;
};

// Writes the complete result, `size` bytes, to a new journal beside the
// output or, where that fails, in the temporary folder, and flushes it and
// its name. False, nothing left, where neither takes it. Throws
// std::bad_alloc.
bool write_journal(output_target& target, byte_buffer& buffer,
                   std::uint64_t size, written_journal& written) {
  journal_header& header = written.header;
  if (!identify(target.output, written.id)) {
    return false;
  }
  const os_string path = output_path(target);
  header.device = written.id.device;
  header.index = written.id.index;
  header.flags = target.from_itself ? written_in_place : 0;
  header.length = size;
  header.path_size = path.size() * sizeof(os_char);
  for (const journal_place where :
       {journal_place::beside, journal_place::temporary_folder}) {
    file& journal = written.journal;
    if (open_journal(target, where, written.id, true, journal) !=
        journal_open::opened) {
      continue;
    }
    if (fill_journal(target, buffer, header, path, journal) &&
        flush_file(journal)) {
      flush_journal_name(target, where);
      written.where = where;
      return true;
    }
    journal.reset();
    remove_journal(target, where, written.id);
  }
  return false;
}

enum class journal_state {
  complete,    // whole, and the output's
  incomplete,  // cut short or torn: never applied
  foreign,     // whole or not, another file's: left alone
  unreadable,  // a read failed: nothing can be told
};

// Reads `journal` through and checks it against the output with identity
// `id` and path `path`; `header` receives its header. A journal in the
// temporary folder, named after an identity that a file made later may
// take again, must also name the output's path.
journal_state check_journal(file& journal, const file_id& id,
                            const os_string& path, journal_place where,
                            byte_buffer& buffer, journal_header& header) {
  const std::int64_t size = file_size(journal);
  if (size < 0 || !rewind_file(journal)) {
    return journal_state::unreadable;
  }
  const auto total = static_cast<std::uint64_t>(size);
  if (total < sizeof header + sizeof(journal_trailer)) {
    return journal_state::incomplete;
  }
  if (!read_value(journal, buffer, header)) {
    return journal_state::unreadable;
  }
  const std::uint64_t room = total - sizeof header - sizeof(journal_trailer);
  if (header.start != journal_start || header.path_size > room ||
      header.path_size % sizeof(os_char) != 0 ||
      header.length != room - header.path_size) {
    return journal_state::incomplete;
  }
  checksum sum;
  sum.add(bytes_of(header));
  os_string recorded(header.path_size / sizeof(os_char), os_char{});
  char* at = reinterpret_cast<char*>(recorded.data());
  journal_trailer trailer;
  if (!pass_bytes(journal, buffer, header.path_size,
                  [&](std::string_view bytes) {
                    sum.add(bytes);
                    at = std::copy(bytes.begin(), bytes.end(), at);
                    return true;
                  }) ||
      !pass_bytes(journal, buffer, header.length,
                  [&](std::string_view bytes) {
                    sum.add(bytes);
                    return true;
                  }) ||
      !read_value(journal, buffer, trailer)) {
    return journal_state::unreadable;
  }
  if (trailer.end != journal_end || trailer.checksum != sum.value()) {
    return journal_state::incomplete;
  }
  const bool ours = header.device == id.device && header.index == id.index &&
                    (where == journal_place::beside || recorded == path);
  return ours ? journal_state::complete : journal_state::foreign;
}

// Copies the result in the checked `journal` into the output over its old
// content, cuts that off at the result's end (not before: that would give
// back the room set aside for it) and flushes the output. The signals that
// end the process wait meanwhile.
bool apply_journal(output_target& target, file& journal,
                   const journal_header& header, byte_buffer& buffer) noexcept {
  const signals_held held(target.how);
  const write_cleared noted = note_write_cleared(target.output);
  const bool written =
      rewind_file(journal) &&
      pass_bytes(journal, buffer, sizeof header + header.path_size,
                 [](std::string_view) { return true; }) &&
      rewind_file(target.output) &&
      pass_bytes(journal, buffer, header.length,
                 [&](std::string_view bytes) {
                   return write_all(target.output, bytes);
                 }) &&
      resize_file(target.output, header.length) && flush_file(target.output);
  restore_write_cleared(target.output, noted);
  return written;
}

// Removes a journal once applied; where it cannot be removed, empties it,
// so that it is never applied again.
void drop_journal(const output_target& target, file& journal,
                  journal_place where, const file_id& id) noexcept {
  if (!remove_journal(target, where, id)) {
    (void)resize_file(journal, 0);
  }
  journal.reset();
}

// Finishes the copy into the output that an earlier run left unfinished,
// where a journal of it stands beside the output or in the temporary
// folder; removes a journal of the output that was never completed. False,
// with `kept` naming the journal, where it cannot be read or applied.
// Throws std::bad_alloc.
bool finish_earlier(output_target& target) {
  file_id id;
  if (!identify(target.output, id)) {
    return true;
  }
  for (const journal_place where :
       {journal_place::beside, journal_place::temporary_folder}) {
    file journal;
    if (open_journal(target, where, id, false, journal) !=
        journal_open::opened) {
      continue;
    }
    // A run that is writing the journal, or copying it in, holds the lock
    // until it has removed it: only one left behind is judged.
    journal.reset();
    if (!lock_file(target.output)) {
      return false;
    }
    if (open_journal(target, where, id, false, journal) !=
        journal_open::opened) {
      continue;
    }
    byte_buffer buffer;
    if (!buffer.reserve(copy_size)) {
      return false;
    }
    journal_header header;
    switch (check_journal(journal, id, output_path(target), where, buffer,
                          header)) {
      case journal_state::complete:
        break;
      case journal_state::incomplete:
        journal.reset();
        remove_journal(target, where, id);
        continue;
      case journal_state::foreign:
        continue;
      case journal_state::unreadable:
        target.kept = journal_path(target, where, id);
        return false;
    }
    {
      // Dropped within the copy's stretch of held signals, so that a signal
      // never leaves a journal behind a finished copy.
      const signals_held held(target.how);
      if (!apply_journal(target, journal, header, buffer)) {
        target.kept = journal_path(target, where, id);
        return false;
      }
      drop_journal(target, journal, where, id);
    }
    target.finished_earlier = true;
    target.earlier_stands =
        (header.flags & written_in_place) != 0 && target.from_itself;
    return true;
  }
  return true;
}

// Writes the complete result into the output itself, over its old content,
// for an output that is rewritten in place or could not be replaced. The
// one rule of the fallbacks: nothing touches the output until everything
// needed to finish is in hand (the whole result, the memory to copy it
// with, the room for it, and a complete, flushed journal of it), so that
// whatever fails before leaves it as it was; from then on the signals that
// end the process wait until it is done, and should it fail all the same,
// or the process be killed, the journal keeps the result for the next run
// to finish the copy.
commit_status write_into_output(output_target& target) noexcept {
  if (changed_while_read(target)) {
    return commit_status::changed;
  }
  byte_buffer buffer;
  if (!buffer.reserve(copy_size)) {
    return commit_status::no_memory;
  }
  std::int64_t size = 0;
  if (target.temp) {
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
  const bool room =
      reserve_room(target.output, static_cast<std::uint64_t>(size));
  restore_write_cleared(target.output, noted);
  written_journal written;
  try {
    if (!room || !write_journal(target, buffer,
                                static_cast<std::uint64_t>(size), written)) {
      return commit_status::failed;
    }
  } catch (...) {  // out of memory for a path
    return commit_status::failed;
  }
  // The journal holds the result from here on.
  remove_temp(target);
  {
    // Dropped within the copy's stretch of held signals, so that a signal
    // never leaves a journal behind a finished copy. A copy whose flush or
    // close fails is not known to be on the disk: the journal stays for the
    // next run to copy it in again.
    const signals_held held(target.how);
    if (apply_journal(target, written.journal, written.header, buffer) &&
        target.output.close()) {
      drop_journal(target, written.journal, written.where, written.id);
      return commit_status::done;
    }
  }
  try {
    target.kept = journal_path(target, written.where, written.id);
  } catch (...) {  // out of memory for a path: the next run finds the
                   // journal all the same
  }
  return commit_status::failed;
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
  target.from_itself = facts.same_as_input;
  if (facts.kind == output_kind::regular) {
    try {
      if (!finish_earlier(target)) {
        return false;
      }
    } catch (...) {  // out of memory for a path
      return false;
    }
    if (target.earlier_stands) {
      return true;  // nothing more to write: way stream, never committed
    }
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
      if (!lock_file(target.output)) {
        return false;
      }
      break;
    case output_way::temporary:
      // A file that is to be replaced is locked only where no one else
      // holds it, for the case it ends up rewritten after all; no one
      // else's lock delays a run that does not write into the file itself.
      if (target.output) {
        (void)lock_file(target.output, false);
      }
      break;
    case output_way::stream:
    case output_way::after_input:
      return true;
  }
  // The input's state before any of it is read, for an output that is its
  // own file: noted once this run holds the file, so that a run it waited
  // for does not count as a change.
  if (target.from_itself) {
    file_state state;
    if (!describe(input, state)) {
      return false;
    }
    target.as_read = state;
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
