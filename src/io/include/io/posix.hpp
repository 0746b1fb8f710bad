// What the POSIX implementations of the file and output layers share.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "io/file.hpp"

namespace vorlamint::io {

// Calls `call` until it is not interrupted by a signal, and returns its
// result.
template <typename Call>
auto retry(Call call) noexcept {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) {
      return result;
    }
  }
}

// Where a path leads: one of the process's own descriptors, or a name in a
// folder (which need not exist yet).
struct walked_path {
  int descriptor = -1;  // the descriptor, or -1
  file folder;          // the name's folder; none for the current folder
  std::string name;     // the last name, no link
};

enum class links_rule {
  follow_any,      // every link, as the kernel would
  refuse_planted,  // not a link someone else planted in a shared folder
};

// Follows `path` the way the kernel would, link by link, each relative to
// the descriptor of its folder. False where it leads nowhere: a missing
// folder on the way, a loop, a link refused by `rule`, a path that ends in
// a slash. With `memo`, a path in the folder it holds starts there, and
// the folder of a path walked without links is kept in it. Throws
// std::bad_alloc.
bool walk_path(std::string_view path, links_rule rule, walked_path& walked,
               walk_memo* memo = nullptr);

// Opens `path` with `flags` (close-on-exec added) and `mode` into `f`.
bool open_file(const char* path, int flags, mode_t mode, file& f) noexcept;

// The folder for temporary files: $TMPDIR where it is an absolute path,
// else the system's. Throws std::bad_alloc.
std::string temp_folder();

// Takes a copy of descriptor `fd` of the process into `f`.
bool open_descriptor(int fd, file& f) noexcept;

}  // namespace vorlamint::io
