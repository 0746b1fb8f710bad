// Where an output and its temporary file stand, and the system calls the
// output layer makes there: one implementation per platform. The choices
// are made above, in output.cpp, from the facts these calls find.
#pragma once

#include <string>

#include "io/file.hpp"
#include "io/temp_name.hpp"

namespace vorlamint::io {

class output_target;

struct output_place {
#ifdef _WIN32
  std::wstring final_path;  // the output, links followed
  std::wstring temp_path;   // the temporary file; empty when none
#else
  file folder;            // the output's folder
  std::string name;       // the output's name in it, links followed
  std::string temp_name;  // the temporary file's name there; empty while it
                          // has none (an unnamed file) or there is none
#endif
};

// What an output path leads to.
enum class output_kind {
  descriptor,  // one of the process's own descriptors, used as it is
  missing,     // nothing yet: a new file
  regular,     // a regular file
  other,       // a device, FIFO or socket
};

// What the platform finds out about an output; choose_way decides from it.
struct output_facts {
  output_kind kind = output_kind::missing;
  bool many_links = false;     // a regular file with other hard links
  bool same_as_input = false;  // the very file the input is read from
  bool input_is_pipe = false;  // the input is a pipe or FIFO
  bool read_only = false;      // a descriptor given for reading only
  // Writing at the descriptor's position would land before the end of its
  // file (it is not in append mode, and its position is inside the file).
  bool writes_before_end = false;
};

// Opens the output at `path` for writing without truncating it (where it
// exists), follows links to find where it stands, and says what it is.
// False when it cannot be the output at all: a missing folder, a folder, a
// link that may not be followed, a name that cannot exist, a file that may
// not be written. Throws std::bad_alloc.
bool probe_output(os_path path, const file& input, output_target& target,
                  output_facts& facts, walk_memo* memo);

enum class temp_status { created, refused, failed };

// What came of creating the temporary file, from what came of the names
// tried for it (try_fresh_names).
inline temp_status temp_status_of(name_try tried) noexcept {
  switch (tried) {
    case name_try::done:
      return temp_status::created;
    case name_try::refused:
      return temp_status::refused;
    case name_try::taken:
    case name_try::failed:
      break;
  }
  return temp_status::failed;
}

// Creates the temporary file beside the output, for reading and writing,
// with the mode of a new file; unnamed where the system offers that, so
// that nothing is left should the process be killed. `refused` when the
// folder refuses it for lack of permission.
temp_status create_temp(output_target& target) noexcept;

// Gives the temporary file what the output has: owner, group, extended
// attributes and access lists, permission bits. Call after the last write.
// False when any of it cannot be reproduced.
bool keep_metadata(output_target& target) noexcept;

enum class replace_status { replaced, refused, failed };

// Puts the complete, flushed temporary file in the output's place in one
// atomic step; flush_folder then makes that durable. `refused` when the system
// will not, although the output may be written (a sticky or append-only folder,
// a mounted file, another file system, a file another program holds open); the
// temporary file and the output are then open as before.
replace_status replace_output(output_target& target) noexcept;

// Makes the renames in the output's folder durable, where the system needs
// a flush of the folder for that. Nothing fails: the renames stand anyway.
void flush_folder(output_target& target) noexcept;

// The output's folder as flush_folder sees it: outputs with the same one
// need one flush. False where the system cannot tell.
bool identify_folder(const output_target& target, file_id& id) noexcept;

// The output as one file, whatever name it was given by: `id` of the file
// where it exists (`name` empty), else of its folder, with its `name`
// there. False where the system cannot tell. Throws std::bad_alloc.
bool identify_output(const output_target& target, file_id& id, os_string& name);

// Whether the temporary file is unnamed: nothing need remove it should a
// signal end the process.
bool temp_unnamed(const output_target& target) noexcept;

// Removes the temporary file, if any, and forgets it.
void remove_temp(output_target& target) noexcept;

// Where a copy into an existing output keeps the complete result until the
// copy is done: a journal, found again by the output alone. Beside the
// output it is named after it (".NAME.vorlamint-journal"); in the
// temporary folder ($TMPDIR, else the system's; on Windows the user's),
// after the output's identity (vorlamint-journal.DEVICE.INDEX).
enum class journal_place { beside, temporary_folder };

enum class journal_open { opened, missing, failed };

// Opens the journal at `where` of the output whose identity is `id`: with
// `create`, a new one for reading and writing by this user only, where none
// is there yet, and never beside in a folder that could not let it go;
// else an existing one, also for reading and writing, and only a regular
// file of this user's reached through no link. Throws std::bad_alloc.
journal_open open_journal(const output_target& target, journal_place where,
                          const file_id& id, bool create, file& journal);

// Makes the new journal's name at `where` durable: flushes its folder.
// Nothing fails: a journal whose name is lost leaves the output untouched
// only where the system also lost the copy that followed it.
void flush_journal_name(const output_target& target,
                        journal_place where) noexcept;

// Removes the journal at `where` of the output whose identity is `id`;
// false where it is still there.
bool remove_journal(const output_target& target, journal_place where,
                    const file_id& id) noexcept;

// The journal's path, as shown to the user. Throws std::bad_alloc.
os_string journal_path(const output_target& target, journal_place where,
                       const file_id& id);

// The output's absolute path, links followed, as a journal records it;
// empty where the system cannot tell. Throws std::bad_alloc.
os_string output_path(const output_target& target);

// Whether the output layer may take the process's signals (Ctrl-C on
// Windows) over: a run of the command does, to remove a named temporary
// file should a signal end it and to finish a copy into the output; a
// library call leaves them alone.
enum class interrupts { handled, left_alone };

// Holds off, for its lifetime, the signals that end the process (Ctrl-C on
// Windows), so that a step is not cut short; a signal that comes meanwhile
// takes effect afterwards. Does nothing where they are left alone.
class signals_held {
 public:
  explicit signals_held(interrupts how) noexcept;
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  bool holding_;
};

}  // namespace vorlamint::io
