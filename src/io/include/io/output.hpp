// Crash-safe output. How the result reaches the output is decided by what
// the output is, once opened, never by its name:
// - a regular file gets a new temporary file beside it, which replaces it in
//   one atomic rename once the result is complete and flushed, so until then
//   the output keeps its old content;
// - a regular file that cannot be replaced (it has other hard links, or its
//   folder refuses a new file for lack of permission) is locked, and emptied
//   and rewritten once the whole input has been read;
// - a device, FIFO or socket, or a descriptor the process was given
//   (/dev/stdout, /dev/fd/N), takes the result as it comes, at its current
//   position, never truncated; where that descriptor is the input's own file
//   the result waits until the whole input has been read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "convert/compact_stream.hpp"
#include "convert/held_text.hpp"
#include "io/file.hpp"
#include "io/output_place.hpp"
#include "io/scratch_spill.hpp"

namespace vorlamint::io {

enum class output_way {
  temporary,    // a new file beside the output, renamed over it
  in_place,     // the output itself, rewritten once the input has been read
  stream,       // the output as it is, as the result comes
  after_input,  // the output as it is, once the input has been read
  refused,      // none: the output cannot take the result
};

// Whether a temporary file beside the output is to be tried: for a new
// output and for a regular file that may be replaced.
bool wants_temp(const output_facts& facts) noexcept;

// The way for an output with `facts`; `temp` is what came of creating the
// temporary file, where wants_temp asked for one.
output_way choose_way(const output_facts& facts, temp_status temp) noexcept;

class output_target {
 public:
  output_target() noexcept = default;
  output_target(const output_target&) = delete;
  output_target& operator=(const output_target&) = delete;
  // Abandons an uncommitted result: removes the temporary file, leaving the
  // output as it was.
  ~output_target();

  interrupts how = interrupts::handled;
  output_way way = output_way::stream;
  file output;             // the output itself; none for a new file
  file temp;               // the temporary file, in the temporary way
  scratch_spill spill;     // where a long result waits
  held_text held{&spill};  // the result while it waits
  output_place place;      // where the output and its temporary file stand
  // Bytes written to the temporary file since its writing out to storage
  // was last started.
  std::uint64_t unflushed = 0;
  // Where the complete result was kept after writing it into the output
  // itself failed midway (its journal); empty otherwise.
  os_string kept;
  // Whether the input is the output itself.
  bool from_itself = false;
  // Where it is, and is a file this run replaces or writes into, that file
  // as it was before the input was read, to tell whether another program
  // changed it since.
  std::optional<file_state> as_read;
  // A copy into the output that an earlier run left unfinished was
  // finished when the output was opened; with `earlier_stands`, that run
  // was in place as this one is, and its result is this run's: compacting
  // it again would compact twice, so the run ends there.
  bool finished_earlier = false;
  bool earlier_stands = false;

  bool waits() const noexcept {
    return way == output_way::in_place || way == output_way::after_input;
  }
};

// Prepares `path` to receive the result of converting `input`. False, with
// nothing created or changed, when the output cannot be written: its folder
// is missing or refuses a new file, it is a folder, it exists and may not be
// written, or it is a pipe the input comes from.
// First, a copy into the output that an earlier run left unfinished, its
// complete journal found, is finished (finished_earlier); an incomplete
// journal is removed, the output untouched. False, `kept` naming the
// journal, where finishing fails.
// With `memo`, a path in the folder it holds starts there (walk_memo).
bool open_target(os_path path, const file& input, output_target& target,
                 walk_memo* memo = nullptr) noexcept;

// Hands the next bytes of the result to the target: ok, no_memory when
// there is no room for a result that waits, or write_failed.
stream_status write_result(output_target& target,
                           std::string_view bytes) noexcept;

enum class commit_status {
  done,
  no_memory,  // the output untouched: no memory to copy the result with
  failed,     // writing failed; `kept` names the journal where the output
              // itself had been written into (or its copy could not be
              // confirmed flushed), else the output is untouched
  changed,    // the output untouched: it is the input's own file, which
              // another program changed while it was read
};

// Makes the written result the output's content, unless the output is the
// input's own file and no longer as it was read (changed). Where the output
// itself is written into (in place, or a copy where it could not be replaced),
// nothing touches it until everything needed to finish is in hand: the
// whole result, the memory to copy it with, the room for it, and a
// complete, flushed journal of the result, beside the output or else in
// the temporary folder (journal_place). Where no journal can be written,
// the output is untouched. Once the copy is done and flushed the journal
// is removed; should the copy fail or the process die, the journal stays,
// and the next run on the output finishes the copy (open_target).
commit_status commit_target(output_target& target) noexcept;

// Commits `targets`, all in the temporary way, as commit_target would one
// by one, with their result in `results`, but faster: every file is
// flushed before any is renamed, and each folder is flushed once at the
// end. Until its rename, each output keeps its old content.
void commit_together(std::span<output_target* const> targets,
                     std::span<commit_status> results) noexcept;

}  // namespace vorlamint::io
