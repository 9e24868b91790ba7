#include "platform/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/unique_fd.h"

extern char** environ;

namespace platform::process {
namespace {

// Opens a capture file for the child: created 0600 when missing, truncated when present. The
// descriptor is moved above 2 so that the dup2 actions below never overwrite one another.
result<unique_fd> open_capture(const std::optional<std::string>& path) {
  // O_NONBLOCK keeps a FIFO planted under the name from blocking the open; it is cleared once the
  // file is known to be a regular one.
  int fd = path ? ::open(path->c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600)
                : ::open("/dev/null", O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_posix_error();
  unique_fd owned(fd);
  if (path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return last_posix_error();
    if (!S_ISREG(st.st_mode)) return posix_error(EINVAL);
    if (::fcntl(fd, F_SETFL, O_WRONLY) != 0) return last_posix_error();
  }
  if (fd <= 2) {
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return last_posix_error();
    owned.reset(moved);
  }
  return owned;
}

class spawn_attributes {
 public:
  spawn_attributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
  ~spawn_attributes() {
    if (ok_) ::posix_spawnattr_destroy(&attr_);
  }
  spawn_attributes(const spawn_attributes&) = delete;
  spawn_attributes& operator=(const spawn_attributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

class file_actions {
 public:
  file_actions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~file_actions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  file_actions(const file_actions&) = delete;
  file_actions& operator=(const file_actions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// Closes every descriptor from 3 up in the child. Without closefrom support the descriptors
// this process opened without O_CLOEXEC (a listening socket, say) would reach the child.
int add_close_from_3(posix_spawn_file_actions_t* actions) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  return ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
#else
  for (int fd = 3, last = static_cast<int>(::sysconf(_SC_OPEN_MAX)); fd < last && fd < 65536; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 && !(::fcntl(fd, F_GETFD) & FD_CLOEXEC)) {
      if (int rc = ::posix_spawn_file_actions_addclose(actions, fd)) return rc;
    }
  }
  return 0;
#endif
}

}  // namespace

child::child(child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      finished_(other.finished_),
      killed_by_us_(other.killed_by_us_),
      code_(other.code_),
      signal_(other.signal_) {}

child& child::operator=(child&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0 && !finished_) {
      (void)kill_group();
      (void)wait();
    }
    pid_ = std::exchange(other.pid_, -1);
    finished_ = other.finished_;
    killed_by_us_ = other.killed_by_us_;
    code_ = other.code_;
    signal_ = other.signal_;
  }
  return *this;
}

child::~child() {
  if (pid_ > 0 && !finished_) {
    (void)kill_group();
    (void)wait();
  }
}

void child::record(int status) {
  finished_ = true;
  if (WIFEXITED(status)) {
    code_ = WEXITSTATUS(status);
    signal_ = 0;
  } else if (WIFSIGNALED(status)) {
    signal_ = WTERMSIG(status);
    code_ = killed_by_us_ && signal_ == SIGKILL ? 0 : 128 + signal_;
  }
}

result<bool> child::try_wait() {
  if (pid_ <= 0) return posix_error(ECHILD);
  if (finished_) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return last_posix_error();
  if (got == 0) return false;
  record(status);
  return true;
}

result<void> child::wait() {
  if (pid_ <= 0) return posix_error(ECHILD);
  if (finished_) return {};
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return last_posix_error();
  record(status);
  return {};
}

result<void> child::kill_group() {
  if (pid_ <= 0) return posix_error(ESRCH);
  // The child leads its group (pgid == pid) and its pid stays reserved until it is reaped. Once
  // reaped the number may be handed to a stranger's group, so nothing is signalled any more.
  if (finished_) return {};
  killed_by_us_ = true;
  if (::killpg(pid_, SIGKILL) != 0 && errno != ESRCH) {
    killed_by_us_ = false;
    return last_posix_error();
  }
  return {};
}

std::optional<int> child::exit_code() const {
  if (!finished_) return std::nullopt;
  return code_;
}

result<child> spawn(const spawn_options& options) {
  if (options.program.empty() || options.program.front() != '/') return posix_error(EINVAL);

  auto out = open_capture(options.stdout_file);
  if (!out) return out.err();
  auto err = open_capture(options.stderr_file);
  if (!err) return err.err();

  spawn_attributes attr;
  file_actions actions;
  if (!attr.ok() || !actions.ok()) return posix_error(ENOMEM);

  sigset_t empty_mask, all_signals;
  sigemptyset(&empty_mask);
  sigfillset(&all_signals);
  int rc = ::posix_spawnattr_setflags(
      attr.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = ::posix_spawnattr_setpgroup(attr.get(), 0);
  if (rc == 0) rc = ::posix_spawnattr_setsigmask(attr.get(), &empty_mask);
  if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attr.get(), &all_signals);
  if (rc == 0) rc = ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), out->get(), 1);
  if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), err->get(), 2);
  if (rc == 0) rc = add_close_from_3(actions.get());
  if (rc != 0) return posix_error(rc);

  std::vector<char*> argv;
  argv.reserve(options.args.size() + 2);
  argv.push_back(const_cast<char*>(options.program.c_str()));
  for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, options.program.c_str(), actions.get(), attr.get(), argv.data(), environ);
  if (rc != 0) return posix_error(rc);
  return child(pid);
}

std::string random_name(std::string_view prefix) {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string name(prefix);
  for (std::size_t i = 0; i < sizeof bytes; ++i) {
    if (i > 0 && i % 2 == 0) name += '-';
    name += digits[bytes[i] >> 4];
    name += digits[bytes[i] & 0x0F];
  }
  return name;
}

result<std::string> make_temp_file(std::string_view folder, std::string_view prefix) {
  if (prefix.find('/') != std::string_view::npos) return posix_error(EINVAL);
  if (folder.empty()) return posix_error(EINVAL);
  std::string base(folder);
  if (base.back() != '/') base += '/';
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = random_name(prefix);
    if (name.empty()) return last_posix_error();
    std::string path = base + name;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return last_posix_error();
  }
  return posix_error(EEXIST);
}

}  // namespace platform::process
