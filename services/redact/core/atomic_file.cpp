#include "redact/core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/common/unique_fd.h"

namespace redact {
namespace {

std::string errno_text(const char* what, int code) {
  return std::string(what) + ": " + std::error_code(code, std::generic_category()).message();
}

// A name that no other writer in this or another process picks; O_EXCL settles the rare clash.
std::string temporary_name(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  char name[96];
  std::snprintf(name, sizeof name, ".blackliner-%ld-%u-%llx.tmp", static_cast<long>(::getpid()),
                counter.fetch_add(1, std::memory_order_relaxed), ticks & 0xffffffffULL);
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool write_file_atomically(const std::string& path, std::string_view content, std::string& error) {
  const auto slash = path.rfind('/');
  if (path.empty() || slash == path.size() - 1) {
    error = "destination names no file";
    return false;
  }
  const std::string folder = slash == std::string::npos ? std::string() : (slash == 0 ? "/" : path.substr(0, slash));
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      error = "cannot create folder " + folder + ": " + ec.message();
      return false;
    }
  }

  std::string temp;
  platform::unique_fd fd;
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    temp = temporary_name(folder);
    const int raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int open_error = errno;
    fd.reset(raw);
    if (!fd.valid() && open_error != EEXIST) {
      error = errno_text("cannot create temporary file", open_error);
      return false;
    }
  }
  if (!fd.valid()) {
    error = "cannot create temporary file";
    return false;
  }

  const char* failed = nullptr;
  int code = 0;
  if (!write_all(fd.get(), content)) failed = "write failed";
  else if (::fsync(fd.get()) != 0) failed = "flush failed";
  if (failed) code = errno;
  if (::close(fd.release()) != 0 && !failed) {
    failed = "close failed";
    code = errno;
  }
  if (!failed && ::rename(temp.c_str(), path.c_str()) != 0) {
    failed = "rename failed";
    code = errno;
  }
  if (failed) {
    ::unlink(temp.c_str());
    error = errno_text(failed, code);
    return false;
  }
  return true;
}

}  // namespace redact
