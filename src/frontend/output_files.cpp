#include "frontend/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace frontend {

namespace fs = std::filesystem;

bool CanWriteFile(const fs::path& file, std::string& reason, int* fifo) {
  std::error_code ec;
  if (file.empty()) {
    reason = "no file name";
    return false;
  }
  if (fs::is_directory(file, ec)) {
    reason = std::strerror(EISDIR);
    return false;
  }
  const bool existed = fs::exists(fs::symlink_status(file, ec));
  // Without O_TRUNC an existing file keeps its contents until the run writes
  // it; O_NONBLOCK keeps a pipe without a reader from holding the check up.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    reason = errno == ENXIO ? "no process reads the FIFO" : std::strerror(errno);
    return false;
  }
  // A FIFO's reader would see its end when this closes: it stays open.
  struct stat st {};
  if (fifo && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    *fifo = fd;
    return true;
  }
  ::close(fd);
  if (!existed) fs::remove(file, ec);
  return true;
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  auto canonical = [&](const fs::path& f) { return fs::weakly_canonical(fs::absolute(f, ec), ec); };
  if (canonical(a) == canonical(b)) return true;
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool MakeFolder(const fs::path& folder, std::string& reason, std::vector<fs::path>* made) {
  std::error_code ec;
  // The folders missing before, the deepest first.
  std::vector<fs::path> missing;
  for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  fs::create_directories(folder, ec);
  if (made)
    for (const fs::path& p : missing)
      if (fs::is_directory(fs::symlink_status(p, ec))) made->push_back(p);
  if (ec) {
    reason = ec.message();
    return false;
  }
  if (!fs::is_directory(folder, ec)) {
    reason = std::strerror(ENOTDIR);
    return false;
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    reason = std::strerror(errno);
    return false;
  }
  return true;
}

std::string FirstMessageLine(const std::string& log, const std::string& fallback) {
  size_t start = log.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return fallback;
  std::string line = log.substr(start, log.find_first_of("\r\n", start) - start);
  // Prefixes can be stacked, so they are dropped in turn: "[a] [b] bad size" becomes "bad size".
  while (line.starts_with("[")) {
    size_t close = line.find("] ");
    if (close == std::string::npos) break;
    line.erase(0, close + 2);
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == '-')) line.pop_back();
  return line.empty() ? fallback : line;
}

}  // namespace frontend
