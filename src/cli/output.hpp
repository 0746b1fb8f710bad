// Crash-safe output. The result goes into a new temporary file beside the
// output, which replaces the output in one atomic rename once the result
// is complete and flushed; until then the output keeps its old content.
// Where that cannot be (the output is a device or a FIFO, has more than one
// hard link, or no file can be made in its directory) the result goes into
// the output itself, which is truncated only when the caller says so.
#pragma once

#include <string>

#include "cli/file.hpp"

namespace vorlamint::cli {

class output_target {
 public:
  output_target() noexcept = default;
  output_target(const output_target&) = delete;
  output_target& operator=(const output_target&) = delete;
  // Abandons an uncommitted result: closes it and removes the temporary
  // file, leaving the output as it was.
  ~output_target();

  file sink;            // where the result is written
  bool direct = false;  // the sink is the output itself

  // Whether the result must wait in memory until the input has been read:
  // the direct sink is a regular file, which may be the input itself, and is
  // emptied only then. Devices and FIFOs take the result as it comes.
  bool result_waits() const noexcept { return direct && truncate; }

  std::basic_string<os_char> final_path;  // the output, links resolved
  std::basic_string<os_char> temp_path;   // empty in the direct way
  bool truncate = false;  // the direct sink is a regular file to truncate
};

// Prepares `path` to receive a result. False, with nothing created or
// changed, when the output cannot be written: its folder is missing, it is
// a folder, or it exists and may not be written.
bool open_target(os_path path, output_target& target) noexcept;

// In the direct way, empties the output; call once the whole result is
// known. Does nothing otherwise. False when the output could not be
// emptied.
bool begin_direct(output_target& target) noexcept;

// Makes the written result the output's content: flushes and closes the
// sink and, in the temporary way, renames it over the output. False when
// any of that failed; the temporary file is then gone and the output as it
// was.
bool commit_target(output_target& target) noexcept;

}  // namespace vorlamint::cli
