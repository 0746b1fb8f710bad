// Where an output and its temporary file stand, and the system calls the
// output layer makes there: one implementation per platform.
#pragma once

#include <string>

#include "cli/file.hpp"

namespace vorlamint::cli {

class output_target;

struct output_place {
#ifdef _WIN32
  std::wstring final_path;  // the output, links followed
  std::wstring temp_path;   // the temporary file; empty when none
#else
  file folder;            // the output's folder
  std::string name;       // the output's name in it, links followed
  std::string temp_name;  // the temporary file's name there; empty when none
#endif
};

// What an output path leads to.
enum class output_kind {
  descriptor,  // one of the process's own descriptors, used as it is
  missing,     // nothing yet: a new file
  regular,     // a regular file
  other,       // a device, FIFO or socket
};

struct output_facts {
  output_kind kind;
  bool many_links;     // a regular file with other hard links
  bool same_as_input;  // the very file the input is read from
  bool input_is_pipe;  // the input is a pipe or FIFO
};

// Opens the output at `path` for writing without truncating it (where it
// exists), follows links to find where it stands, and says what it is.
// False when it cannot be written. Throws std::bad_alloc.
bool probe_output(os_path path, const file& input, output_target& target,
                  output_facts& facts);

enum class temp_status { created, refused, failed };

// Creates the temporary file beside the output, for reading and writing,
// with the mode of a new file, and registers it for removal should a signal
// end the process. `refused` when the folder refuses it for lack of
// permission.
temp_status create_temp(output_target& target) noexcept;

// Gives the temporary file what the output has: owner, group, extended
// attributes and access lists, permission bits. Call after the last write.
// False when something that limits access cannot be reproduced.
bool keep_metadata(output_target& target) noexcept;

enum class replace_status { replaced, refused, failed };

// Puts the temporary file in the output's place in one atomic step and makes
// that durable. `refused` when the system will not, although the output may
// be written (a sticky folder, a mounted file, another file system).
replace_status replace_output(output_target& target) noexcept;

// Removes the temporary file, if any, and forgets it.
void remove_temp(output_target& target) noexcept;

// Holds off, for its lifetime, the signals that end the process (Ctrl-C on
// Windows), so that a copy into the output itself is not cut short; a
// signal that comes meanwhile takes effect afterwards.
class signals_held {
 public:
  signals_held() noexcept;
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;
};

}  // namespace vorlamint::cli
