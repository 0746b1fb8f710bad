#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/output.hpp"
#include "cli/temp_name.hpp"

namespace vorlamint::cli {
namespace {

// The temporary file to remove should the run be interrupted. A signal
// handler reads it, so it is set only while the signals are blocked.
const char* volatile pending_temp = nullptr;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_pending_temp(int sig) {
  if (const char* path = pending_temp) {
    ::unlink(path);
  }
  // End the way the signal would have ended the process.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Blocks the cleanup signals for its lifetime.
class signal_block {
 public:
  signal_block() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) {
      sigaddset(&set, sig);
    }
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signal_block() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  signal_block(const signal_block&) = delete;
  signal_block& operator=(const signal_block&) = delete;

 private:
  sigset_t saved_;
};

// Handles the cleanup signals, except those the caller of the tool chose
// to ignore.
void install_cleanup_handlers() noexcept {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  for (int sig : cleanup_signals) {
    struct sigaction old_action;
    if (sigaction(sig, nullptr, &old_action) == 0 &&
        old_action.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action = {};
    action.sa_handler = remove_pending_temp;
    sigemptyset(&action.sa_mask);
    for (int other : cleanup_signals) {
      sigaddset(&action.sa_mask, other);
    }
    sigaction(sig, &action, nullptr);
  }
}

int open_retrying(const char* path, int flags, mode_t mode = 0) noexcept {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return "";
  }
  return path.substr(0, slash + 1);  // keeps the slash; "/" stays "/"
}

bool starts_with(const std::string& path, const char* prefix) {
  return path.compare(0, std::strlen(prefix), prefix) == 0;
}

// Follows symbolic links from `path` to the file they lead to, which may
// not exist yet. False on a loop, and for a path that names an open
// descriptor or device (such as /dev/stdout), which must be written as it
// is and never replaced.
bool resolve_links(std::string path, std::string& resolved) {
  for (int hops = 0; hops < 40; ++hops) {
    if (starts_with(path, "/dev/") || starts_with(path, "/proc/")) {
      return false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      resolved = std::move(path);
      return true;
    }
    std::vector<char> target(
        static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
      return false;
    }
    std::string next(target.data(), static_cast<std::size_t>(n));
    path = next.front() == '/' ? next : folder_of(path) + next;
  }
  return false;
}

// Creates a temporary file beside `final_path` with `mode` (the umask
// applies) and registers it for removal on a signal.
bool create_temp(output_target& target, mode_t mode) {
  const std::string folder = folder_of(target.final_path);
  const std::string name = target.final_path.substr(folder.size());
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.tv_nsec) ^
                       (static_cast<std::uint64_t>(::getpid()) << 32) ^
                       static_cast<std::uint64_t>(now.tv_sec);
  install_cleanup_handlers();
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = next_seed(seed);
    std::string temp = temp_name(folder, name, seed);
    const signal_block blocked;
    const int fd =
        open_retrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (fd >= 0) {
      target.sink.handle = fd;
      target.temp_path = std::move(temp);
      pending_temp = target.temp_path.c_str();
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

// Gives the temporary file the permission bits, owner and group of the
// output it replaces, the owner and group only where this process may.
void copy_metadata(int fd, const struct stat& st) noexcept {
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    (void)!::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  ::fchmod(fd, st.st_mode & 07777);
}

void remove_temp(output_target& target) noexcept {
  if (target.temp_path.empty()) {
    return;
  }
  const signal_block blocked;
  ::unlink(target.temp_path.c_str());
  pending_temp = nullptr;
  target.temp_path.clear();
}

bool prepare(os_path path, output_target& target) {
  if (path[0] == 0) {
    return false;  // names no file
  }
  struct stat st;
  if (::stat(path, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      return false;
    }
    // Opening without truncation proves the output may be written and
    // changes nothing.
    const int fd = open_retrying(path, O_WRONLY);
    if (fd < 0) {
      return false;
    }
    target.sink.handle = fd;
    if (!S_ISREG(st.st_mode) || st.st_nlink > 1 ||
        !resolve_links(path, target.final_path)) {
      target.direct = true;
      target.truncate = S_ISREG(st.st_mode);
      return true;
    }
    file output;
    output.handle = fd;
    target.sink.handle = -1;
    if (!create_temp(target, 0600)) {
      // No file can be made beside it: write into the output itself.
      target.sink.handle = output.handle;
      output.handle = -1;
      target.direct = true;
      target.truncate = true;
      return true;
    }
    copy_metadata(target.sink.handle, st);
    return true;
  }
  if (errno != ENOENT || !resolve_links(path, target.final_path)) {
    return false;
  }
  // A new output gets the mode of any new file: the umask applies.
  return create_temp(target, 0666);
}

}  // namespace

output_target::~output_target() {
  if (sink.handle >= 0) {
    ::close(sink.handle);
    sink.handle = -1;
  }
  remove_temp(*this);
}

bool open_target(os_path path, output_target& target) noexcept {
  try {
    return prepare(path, target);
  } catch (...) {  // out of memory for a path
    return false;
  }
}

bool begin_direct(output_target& target) noexcept {
  if (!target.truncate) {
    return true;
  }
  return ::ftruncate(target.sink.handle, 0) == 0;
}

bool commit_target(output_target& target) noexcept {
  if (target.direct) {
    return close_file(target.sink);
  }
  const bool flushed = ::fsync(target.sink.handle) == 0;
  if (!close_file(target.sink) || !flushed) {
    remove_temp(target);
    return false;
  }
  {
    const signal_block blocked;
    if (::rename(target.temp_path.c_str(), target.final_path.c_str()) != 0) {
      ::unlink(target.temp_path.c_str());
      pending_temp = nullptr;
      target.temp_path.clear();
      return false;
    }
    pending_temp = nullptr;
    target.temp_path.clear();
  }
  // Make the rename itself durable; the content already is.
  const std::string folder = folder_of(target.final_path);
  const int dir = open_retrying(folder.empty() ? "." : folder.c_str(),
                                O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace vorlamint::cli
