#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "io/output.hpp"
#include "io/posix.hpp"
#include "io/temp_name.hpp"

namespace vorlamint::io {
namespace {

// A named temporary file to remove should a signal end the process. A
// handler reads it, so it changes only while the handled signals are held.
// An unnamed temporary file needs none of this: it has a name only inside
// one stretch of held signals, or once its rename was refused, and then the
// handlers are installed.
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

bool same_file(const struct stat& a, const struct stat& b) noexcept {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Notes what the opened output is, against the input; `given` when it is
// one of the process's descriptors.
bool describe(const file& output, const file& input, bool given,
              output_facts& facts) noexcept {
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
  if (given) {
    const int flags = ::fcntl(output.get(), F_GETFL);
    const off_t at = retry([&] { return ::lseek(output.get(), 0, SEEK_CUR); });
    facts.read_only = flags < 0 || (flags & O_ACCMODE) == O_RDONLY;
    facts.writes_before_end = (flags & O_APPEND) == 0 && S_ISREG(out.st_mode) &&
                              at >= 0 && at < out.st_size;
  }
  return true;
}

// Whether the folder keeps every name it is given for good: an append-only
// (or immutable) folder takes new names but refuses renames and removals.
bool keeps_names(int folder) noexcept {
  int flags = 0;
  return ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0 &&
         (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
}

std::size_t name_limit(int folder) noexcept {
  const long limit = ::fpathconf(folder, _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

bool refused_for_permission(int error) noexcept {
  return error == EACCES || error == EPERM || error == EROFS;
}

// Remembers `name` as the temporary file's, for removal.
void take_name(output_target& target, std::string&& name) noexcept {
  target.place.temp_name = std::move(name);
  if (target.how == interrupts::handled) {
    pending_folder = target.place.folder.get();
    pending_name = target.place.temp_name.c_str();
  }
}

// Sets the handlers up where the signals are the output layer's to handle.
void handle_signals(const output_target& target) noexcept {
  if (target.how == interrupts::handled) {
    install_cleanup_handlers();
  }
}

// Links the unnamed file `fd` into `folder` as `name`: directly where the
// system lets this process, else through its name among the process's
// descriptors.
bool link_unnamed(int fd, int folder, const std::string& name) noexcept {
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) {
    return true;
  }
  const std::string own = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, own.c_str(), folder, name.c_str(),
                  AT_SYMLINK_FOLLOW) == 0;
}

// Gives the unnamed temporary file a name beside the output, not in a
// folder that will never let the name go. Call with the signals held.
// Throws std::bad_alloc.
name_try name_temp(output_target& target) {
  if (!target.place.temp_name.empty()) {
    return name_try::done;
  }
  const int folder = target.place.folder.get();
  if (keeps_names(folder)) {
    return name_try::refused;
  }
  return try_fresh_names(target.place.name, name_limit(folder), fresh_seed(),
                         [&](std::string&& name) {
                           if (link_unnamed(target.temp.get(), folder, name)) {
                             take_name(target, std::move(name));
                             return name_try::done;
                           }
                           return errno == EEXIST ? name_try::taken
                                  : refused_for_permission(errno)
                                      ? name_try::refused
                                      : name_try::failed;
                         });
}

// Takes the name away from the temporary file, which stays open.
void unname_temp(output_target& target) noexcept {
  if (target.place.temp_name.empty()) {
    return;
  }
  const signals_held held(target.how);
  ::unlinkat(target.place.folder.get(), target.place.temp_name.c_str(), 0);
  pending_name = nullptr;
  target.place.temp_name.clear();
}

// The extended attribute that holds a file's access list.
constexpr char access_list[] = "system.posix_acl_access";

// Copies every extended attribute of `from` this process can list,
// access list included, to `to`, and takes from `to` any access list it
// inherited from its folder that `from` does not have. The raw attributes
// are the access lists themselves, so no library is needed to reproduce
// them exactly. False when any of them cannot be reproduced.
bool copy_attributes(int from, int to) {
  std::vector<char> names;
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size < 0) {
    return errno == ENOTSUP;
  }
  names.resize(static_cast<std::size_t>(size));
  if (size > 0) {
    size = ::flistxattr(from, names.data(), names.size());
  }
  if (size < 0) {
    return false;
  }
  bool has_access_list = false;
  std::vector<char> value;
  for (std::size_t at = 0; at < static_cast<std::size_t>(size);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    has_access_list |= std::strcmp(name, access_list) == 0;
    ssize_t length = ::fgetxattr(from, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = ::fgetxattr(from, name, value.data(), value.size());
    }
    if (length < 0 || ::fsetxattr(to, name, value.data(),
                                  static_cast<std::size_t>(length), 0) != 0) {
      return false;
    }
  }
  return has_access_list || ::fremovexattr(to, access_list) == 0 ||
         errno == ENODATA || errno == ENOTSUP;
}

// The absolute path of the open folder `folder`, or empty.
std::string folder_path(int folder) {
  std::string path(PATH_MAX, '\0');
  const std::string own = "/proc/self/fd/" + std::to_string(folder);
  const ssize_t n = ::readlink(own.c_str(), path.data(), path.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= path.size() || path[0] != '/') {
    return {};
  }
  path.resize(static_cast<std::size_t>(n));
  return path;
}

}  // namespace

bool probe_output(os_path path, const file& input, output_target& target,
                  output_facts& facts, walk_memo* memo) {
  walked_path walked;
  if (!walk_path(path, links_rule::refuse_planted, walked, memo)) {
    return false;
  }
  if (walked.descriptor >= 0) {
    return open_descriptor(walked.descriptor, target.output) &&
           describe(target.output, input, true, facts);
  }
  // The folder, for reading where it may be read (to flush it after the
  // rename), else only to be searched.
  const int base = walked.folder ? walked.folder.get() : AT_FDCWD;
  const int fd = retry(
      [&] { return ::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd >= 0) {
    target.place.folder.reset(fd);
  } else if (walked.folder) {
    target.place.folder = std::move(walked.folder);
  } else if (!open_file(".", O_PATH | O_DIRECTORY, 0, target.place.folder)) {
    return false;
  }
  target.place.name = std::move(walked.name);
  const int out = retry([&] {
    return ::openat(target.place.folder.get(), target.place.name.c_str(),
                    O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (out < 0) {
    // Only a missing file may be created; a folder, a socket or a file that
    // may not be written cannot be the output.
    facts.kind = output_kind::missing;
    return errno == ENOENT;
  }
  target.output.reset(out);
  return describe(target.output, input, false, facts);
}

temp_status create_temp(output_target& target) noexcept {
  const int folder = target.place.folder.get();
  // A new output gets the mode of any new file, the umask applied; an
  // existing one gets its own at the end.
  const mode_t mode = target.output ? 0600 : 0666;
#ifdef O_TMPFILE
  const int unnamed = retry([&] {
    return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
  });
  if (unnamed >= 0) {
    target.temp.reset(unnamed);
    return temp_status::created;
  }
  if (refused_for_permission(errno)) {
    return temp_status::refused;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    return temp_status::failed;
  }
#endif
  // A file system without unnamed files: a named one, which the handlers
  // remove should a signal end the process. Not in a folder that could
  // never let its name go.
  if (keeps_names(folder)) {
    return temp_status::refused;
  }
  handle_signals(target);
  try {
    return temp_status_of(try_fresh_names(
        target.place.name, name_limit(folder), fresh_seed(),
        [&](std::string&& name) {
          const signals_held held(target.how);
          const int fd = retry([&] {
            return ::openat(folder, name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
          });
          if (fd >= 0) {
            target.temp.reset(fd);
            take_name(target, std::move(name));
            return name_try::done;
          }
          return errno == EEXIST                 ? name_try::taken
                 : refused_for_permission(errno) ? name_try::refused
                                                 : name_try::failed;
        }));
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
  // set-group-ID bits and file capabilities, which come after.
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
    const signals_held held(target.how);
    const bool was_unnamed = target.place.temp_name.empty();
    name_try named = name_try::failed;
    try {
      named = name_temp(target);
    } catch (...) {  // out of memory for a name
    }
    switch (named) {
      case name_try::done:
        break;
      case name_try::refused:
        return replace_status::refused;
      case name_try::taken:
      case name_try::failed:
        return replace_status::failed;
    }
    if (retry([&] {
          return ::renameat(folder, target.place.temp_name.c_str(), folder,
                            target.place.name.c_str());
        }) != 0) {
      if (errno != EPERM && errno != EBUSY && errno != EXDEV) {
        return replace_status::failed;
      }
      // The result is to be copied into the output. The name stays until
      // that is done: a file that has had a name cannot be given one again,
      // and the name is what keeps the result should the copy fail. From
      // here on a signal must remove it.
      if (was_unnamed) {
        handle_signals(target);
      }
      return replace_status::refused;
    }
    pending_name = nullptr;
    target.place.temp_name.clear();
  }
  target.temp.reset();
  return replace_status::replaced;
}

void flush_folder(output_target& target) noexcept {
  // A folder opened only to be searched cannot be flushed.
  (void)::fsync(target.place.folder.get());
}

bool identify_folder(const output_target& target, file_id& id) noexcept {
  return identify(target.place.folder, id);
}

bool identify_output(const output_target& target, file_id& id,
                     std::string& name) {
  if (target.output) {
    name.clear();
    return identify(target.output, id);
  }
  name = target.place.name;
  return identify(target.place.folder, id);
}

bool temp_unnamed(const output_target& target) noexcept {
  return target.place.temp_name.empty();
}

void remove_temp(output_target& target) noexcept {
  unname_temp(target);
  target.temp.reset();
}

namespace {

// Where a journal stands: a name in an open folder, or an absolute path
// (with AT_FDCWD).
struct journal_at {
  int folder = AT_FDCWD;
  std::string name;
};

std::string identity_name(const file_id& id) {
  char text[64];
  std::snprintf(text, sizeof text, "vorlamint-journal.%llx.%llx",
                static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.index));
  return text;
}

journal_at locate_journal(const output_target& target, journal_place where,
                          const file_id& id) {
  if (where == journal_place::beside) {
    const int folder = target.place.folder.get();
    return {folder, journal_name(target.place.name, name_limit(folder))};
  }
  return {AT_FDCWD, temp_folder() + "/" + identity_name(id)};
}

}  // namespace

journal_open open_journal(const output_target& target, journal_place where,
                          const file_id& id, bool create, file& journal) {
  const journal_at at = locate_journal(target, where, id);
  // A journal that could not be removed would be applied again later.
  if (create && where == journal_place::beside && keeps_names(at.folder)) {
    return journal_open::failed;
  }
  const int flags = create ? O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC
                           : O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd =
      retry([&] { return ::openat(at.folder, at.name.c_str(), flags, 0600); });
  if (fd < 0) {
    return errno == ENOENT && !create ? journal_open::missing
                                      : journal_open::failed;
  }
  journal.reset(fd);
  // In a shared folder anyone may plant a file by that name: only this
  // user's own journal is read.
  struct stat st;
  if (!create && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
                  st.st_uid != ::geteuid())) {
    journal.reset();
    return journal_open::missing;
  }
  return journal_open::opened;
}

void flush_journal_name(const output_target& target,
                        journal_place where) noexcept {
  if (where == journal_place::beside) {
    (void)::fsync(target.place.folder.get());
    return;
  }
  try {
    file folder;
    if (open_file(temp_folder().c_str(), O_RDONLY | O_DIRECTORY, 0, folder)) {
      (void)::fsync(folder.get());
    }
  } catch (...) {  // out of memory for a path
  }
}

bool remove_journal(const output_target& target, journal_place where,
                    const file_id& id) noexcept {
  try {
    const journal_at at = locate_journal(target, where, id);
    return ::unlinkat(at.folder, at.name.c_str(), 0) == 0 || errno == ENOENT;
  } catch (...) {  // out of memory for a path
    return false;
  }
}

os_string journal_path(const output_target& target, journal_place where,
                       const file_id& id) {
  journal_at at = locate_journal(target, where, id);
  if (where != journal_place::beside) {
    return std::move(at.name);
  }
  std::string path = folder_path(target.place.folder.get());
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  return path + at.name;
}

os_string output_path(const output_target& target) {
  std::string path = folder_path(target.place.folder.get());
  if (path.empty()) {
    return path;
  }
  if (path.back() != '/') {
    path += '/';
  }
  return path + target.place.name;
}

namespace {
// The mask in force before the outermost signals_held, restored after it.
sigset_t mask_before_hold;
int holds = 0;
}  // namespace

signals_held::signals_held(interrupts how) noexcept
    : holding_(how == interrupts::handled) {
  if (holding_ && holds++ == 0) {
    const sigset_t set = ending_signals();
    sigprocmask(SIG_BLOCK, &set, &mask_before_hold);
  }
}

signals_held::~signals_held() {
  if (holding_ && --holds == 0) {
    sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
  }
}

}  // namespace vorlamint::io
