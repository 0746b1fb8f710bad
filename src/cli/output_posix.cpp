#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/output.hpp"
#include "cli/posix.hpp"
#include "cli/temp_name.hpp"

namespace vorlamint::cli {
namespace {

// The temporary file to remove should a signal end the process. A handler
// reads it, so it changes only while the handled signals are blocked.
std::atomic<int> pending_folder{-1};
std::atomic<const char*> pending_name{nullptr};

extern "C" void remove_pending_temp(int sig) {
  if (const char* name = pending_name.load()) {
    ::unlinkat(pending_folder.load(), name, 0);
  }
  // End the way the signal would have ended the process.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// The signals that end a process by default and can be caught, less the two
// that prepare_process ignores.
sigset_t ending_signals() noexcept {
  static constexpr int fixed[] = {
      SIGHUP,    SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
      SIGBUS,    SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM,
      SIGTERM,   SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
      SIGSTKFLT,
#endif
#ifdef SIGPOLL
      SIGPOLL,
#endif
#ifdef SIGPWR
      SIGPWR,
#endif
  };
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : fixed) {
    sigaddset(&set, sig);
  }
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
    sigaddset(&set, sig);
  }
#endif
  return set;
}

// Blocks the handled signals for its lifetime.
class signal_block {
 public:
  signal_block() noexcept {
    const sigset_t set = ending_signals();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~signal_block() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  signal_block(const signal_block&) = delete;
  signal_block& operator=(const signal_block&) = delete;

 private:
  sigset_t saved_;
};

// Handles the ending signals, except those the caller of the tool chose to
// ignore (as nohup does).
void install_cleanup_handlers() noexcept {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  struct sigaction action = {};
  action.sa_handler = remove_pending_temp;
  action.sa_mask = ending_signals();
  for (int sig = 1; sig < NSIG; ++sig) {
    // One call a signal where it was not ignored, the common case.
    struct sigaction old_action;
    if (sigismember(&action.sa_mask, sig) == 1 &&
        sigaction(sig, &action, &old_action) == 0 &&
        old_action.sa_handler == SIG_IGN) {
      sigaction(sig, &old_action, nullptr);
    }
  }
}

// Splits `path` into its folder ("." for none) and its last name.
void split_path(const std::string& path, std::string& folder,
                std::string& name) {
  const std::size_t slash = path.rfind('/');
  // (Assigning one character, not a one-character string, spares GCC 12 a
  // false overlapping-copy warning in optimised builds.)
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name = path;
    return;
  }
  if (slash == 0) {
    folder.assign(1, '/');
  } else {
    folder = path.substr(0, slash);
  }
  name = path.substr(slash + 1);
}

// Whether the link at `path`, whose own status is `link`, may not be
// followed: a link in a sticky folder that anyone may write, owned neither
// by this user nor by the folder's owner, may have been planted there to
// send the result elsewhere. (The kernel applies the same rule to the
// links it follows where protected_symlinks is on.)
bool is_planted_link(const std::string& path, const struct stat& link) {
  std::string folder;
  std::string name;
  split_path(path, folder, name);
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0) {
    return true;
  }
  const bool shared =
      (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
  return shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid;
}

// Follows symbolic links from `path` to where they lead, which may not exist
// yet, or to a name of one of the process's descriptors. False on a loop, an
// unreadable link or one that may not be followed.
bool resolve_links(std::string& path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (own_descriptor(path) >= 0 || ::lstat(path.c_str(), &st) != 0 ||
        !S_ISLNK(st.st_mode)) {
      return true;
    }
    if (is_planted_link(path, st)) {
      return false;
    }
    std::vector<char> target(
        static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
      return false;
    }
    std::string next(target.data(), static_cast<std::size_t>(n));
    if (next.front() != '/') {
      // Relative to the link's folder, taken with its own links resolved so
      // that a chain of relative links does not grow the path without end.
      std::string folder;
      std::string name;
      split_path(path, folder, name);
      if (char* real = ::realpath(folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
      }
      folder += '/';
      folder += next;
      next = std::move(folder);
    }
    path = std::move(next);
  }
  return false;
}

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Notes what the opened output is, against the input; `given` when it is
// one of the process's descriptors.
bool describe(const file& output, const file& input, bool given,
              output_facts& facts) {
  struct stat out;
  struct stat in;
  if (::fstat(output.get(), &out) != 0 || ::fstat(input.get(), &in) != 0) {
    return false;
  }
  facts.kind = given                  ? output_kind::descriptor
               : S_ISREG(out.st_mode) ? output_kind::regular
                                      : output_kind::other;
  facts.many_links = S_ISREG(out.st_mode) && out.st_nlink > 1;
  facts.same_as_input = same_file(out, in);
  facts.input_is_pipe = S_ISFIFO(in.st_mode);
  return true;
}

// Whether writing at the current position of `output`, a descriptor on the
// input's own file, would overwrite bytes of the input (opened with 1<>,
// say): they do not belong to the result, and the tool refuses.
bool writes_over_input(const file& output) noexcept {
  struct stat st;
  const off_t at = ::lseek(output.get(), 0, SEEK_CUR);
  return ::fstat(output.get(), &st) != 0 ||
         (S_ISREG(st.st_mode) && at >= 0 && at < st.st_size);
}

// The extended attribute that holds a file's access list.
constexpr char access_list[] = "system.posix_acl_access";

// Copies the output's extended attributes, access list included, to the
// temporary file, and takes from it any access list it inherited from its
// folder that the output does not have. The raw attributes are the access
// lists themselves, so no library is needed to reproduce them exactly.
// False when an access list cannot be reproduced.
bool copy_attributes(int from, int to) {
  std::vector<char> names;
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size < 0) {
    return errno == ENOTSUP;
  }
  names.resize(static_cast<std::size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  if (size < 0) {
    return false;
  }
  bool has_access_list = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    const bool essential = std::strcmp(name, access_list) == 0;
    has_access_list |= essential;
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = ::fgetxattr(from, name, value.data(), value.size());
    }
    // Attributes this process may not read or set (other users' trusted or
    // security attributes) stay behind; an access list never does.
    if ((length < 0 || ::fsetxattr(to, name, value.data(),
                                   static_cast<std::size_t>(length), 0) != 0) &&
        essential) {
      return false;
    }
  }
  return has_access_list || ::fremovexattr(to, access_list) == 0 ||
         errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

bool probe_output(os_path given, const file& input, output_target& target,
                  output_facts& facts) {
  std::string path = given;
  if (path.empty() || !resolve_links(path)) {
    return false;
  }
  if (const int fd = own_descriptor(path); fd >= 0) {
    if (!open_descriptor(fd, target.output)) {
      return false;
    }
    const int flags = ::fcntl(target.output.get(), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY &&
           describe(target.output, input, true, facts) &&
           !(facts.same_as_input && (flags & O_APPEND) == 0 &&
             writes_over_input(target.output));
  }
  std::string folder;
  split_path(path, folder, target.place.name);
  if (target.place.name.empty() ||
      !(open_file(folder.c_str(), O_RDONLY | O_DIRECTORY, 0,
                  target.place.folder)
#ifdef O_PATH
        // A folder that may be searched but not listed.
        ||
        open_file(folder.c_str(), O_PATH | O_DIRECTORY, 0, target.place.folder)
#endif
            )) {
    return false;
  }
  const int fd = retry([&] {
    return ::openat(target.place.folder.get(), target.place.name.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd < 0) {
    // Only a missing file may be created; a folder, a socket or a file that
    // may not be written cannot be the output.
    facts.kind = output_kind::missing;
    return errno == ENOENT;
  }
  target.output.reset(fd);
  return describe(target.output, input, false, facts);
}

temp_status create_temp(output_target& target) noexcept {
  install_cleanup_handlers();
  const long limit = ::fpathconf(target.place.folder.get(), _PC_NAME_MAX);
  const std::size_t max_length =
      limit > 0 ? static_cast<std::size_t>(limit) : 255;
  // A new output gets the mode of any new file, the umask applied; an
  // existing one gets its own at the end.
  const mode_t mode = target.output ? 0600 : 0666;
  std::uint64_t seed = fresh_seed();
  try {
    for (int attempt = 0; attempt < 100; ++attempt) {
      seed = next_seed(seed);
      std::string name = temp_name(target.place.name, seed, max_length);
      const signal_block blocked;
      const int fd = retry([&] {
        return ::openat(target.place.folder.get(), name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
      });
      if (fd >= 0) {
        target.temp.reset(fd);
        target.place.temp_name = std::move(name);
        pending_folder = target.place.folder.get();
        pending_name = target.place.temp_name.c_str();
        return temp_status::created;
      }
      if (errno == EACCES || errno == EPERM || errno == EROFS) {
        return temp_status::refused;
      }
      if (errno != EEXIST) {
        return temp_status::failed;
      }
    }
  } catch (...) {  // out of memory for a name
  }
  return temp_status::failed;
}

bool keep_metadata(output_target& target) noexcept {
  const int from = target.output.get();
  const int to = target.temp.get();
  struct stat old;
  if (::fstat(from, &old) != 0) {
    return false;
  }
  // Owner and group first: changing them clears the set-user-ID and
  // set-group-ID bits, which the mode then restores.
  if (::fchown(to, old.st_uid, old.st_gid) != 0) {
    (void)!::fchown(to, static_cast<uid_t>(-1), old.st_gid);
  }
  try {
    if (!copy_attributes(from, to)) {
      return false;
    }
  } catch (...) {
    return false;
  }
  if (::fchmod(to, old.st_mode & 07777) != 0) {
    return false;
  }
  // Whatever could not be given (an owner or group this process may not
  // set, a set-group-ID bit the system cleared) keeps the old file.
  struct stat now;
  return ::fstat(to, &now) == 0 && now.st_uid == old.st_uid &&
         now.st_gid == old.st_gid && now.st_mode == old.st_mode;
}

replace_status replace_output(output_target& target) noexcept {
  const int folder = target.place.folder.get();
  {
    const signal_block blocked;
    if (::renameat(folder, target.place.temp_name.c_str(), folder,
                   target.place.name.c_str()) != 0) {
      return errno == EPERM || errno == EBUSY || errno == EXDEV
                 ? replace_status::refused
                 : replace_status::failed;
    }
    pending_name = nullptr;
    target.place.temp_name.clear();
  }
  // Make the rename itself durable; the content already is. A folder opened
  // only to be searched cannot be flushed, and the rename stands anyway.
  (void)::fsync(folder);
  return replace_status::replaced;
}

namespace {
// The mask in force before signals_held, restored after it.
sigset_t mask_before_hold;
}  // namespace

signals_held::signals_held() noexcept {
  const sigset_t set = ending_signals();
  sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
}

signals_held::~signals_held() {
  sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
}

void remove_temp(output_target& target) noexcept {
  if (target.place.temp_name.empty()) {
    return;
  }
  const signal_block blocked;
  ::unlinkat(target.place.folder.get(), target.place.temp_name.c_str(), 0);
  pending_name = nullptr;
  target.place.temp_name.clear();
}

}  // namespace vorlamint::cli
