// Child processes started from an absolute program path with an argument vector (never a shell).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"

namespace platform::process {

struct spawn_options {
  std::string program;                     // absolute path; never searched in PATH
  std::vector<std::string> args;           // arguments after the program name, passed unquoted
  std::optional<std::string> stdout_file;  // nullopt: /dev/null
  std::optional<std::string> stderr_file;  // nullopt: /dev/null
};

// A started child. It leads its own process group, so kill_group() reaches whatever it started.
// Destroying a child that has not been reaped kills its group and reaps it.
class child {
 public:
  child() = default;
  child(child&& other) noexcept;
  child& operator=(child&& other) noexcept;
  child(const child&) = delete;
  child& operator=(const child&) = delete;
  ~child();

  pid_t pid() const { return pid_; }

  // Non-blocking: true once the child has ended (and been reaped), false while it runs.
  result<bool> try_wait();
  // Blocks until the child has ended.
  result<void> wait();
  // SIGKILL to the child's whole process group. After the child has been reaped this does nothing
  // (its group id may belong to someone else by then); no error either way.
  result<void> kill_group();

  bool finished() const { return finished_; }
  // Exit status 0-255 once finished. A child that kill_group() ended reports 0 (the code the
  // launcher's terminate asks for); one ended by another signal reports 128 + the signal.
  std::optional<int> exit_code() const;
  // The signal that ended the child, 0 when it exited normally or still runs.
  int term_signal() const { return signal_; }

 private:
  friend result<child> spawn(const spawn_options&);
  explicit child(pid_t pid) : pid_(pid) {}
  void record(int status);

  pid_t pid_ = -1;
  bool finished_ = false;
  bool killed_by_us_ = false;
  int code_ = 0;
  int signal_ = 0;
};

// Starts the program with stdin on /dev/null and stdout/stderr on the given files (created 0600
// when missing, truncated when present; a symbolic link or a non-regular file is refused), in a
// process group of its own, with an empty signal mask, default signal dispositions and no file
// descriptors above 2. Fails when the program cannot be executed (missing, a folder, no rights).
// The capture files are left in place on failure: the caller owns them.
result<child> spawn(const spawn_options& options);

// Creates a new empty file "<folder>/<prefix>xxxx-xxxx-xxxx-xxxx" (random lowercase hex digits from
// the kernel's random source) exclusively with mode 0600 and returns its path.
result<std::string> make_temp_file(std::string_view folder, std::string_view prefix);

// "<prefix>xxxx-xxxx-xxxx-xxxx" with 16 random lowercase hex digits; empty when the random
// source fails.
std::string random_name(std::string_view prefix);

}  // namespace platform::process
