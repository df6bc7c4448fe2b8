#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "kivtool.h"

namespace {
struct Entry {
  const char* name;
  const char* summary;
  const char* help;
  KivtoolCommand::Run run;
};
std::vector<Entry>& Commands() {
  static std::vector<Entry> list;
  return list;
}
void Usage() {
  std::printf("usage: kivtool COMMAND ...   (kivtool COMMAND --help tells more)\n");
  for (const Entry& e : Commands()) std::printf("  kivtool %s\n", e.summary);
  std::printf("  kivtool --help | --version\n");
}
bool IsHelp(const char* arg) { return !std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"); }
}  // namespace

KivtoolCommand::KivtoolCommand(const char* name, const char* summary, const char* help, Run run) {
  Commands().push_back({name, summary, help, run});
}

namespace kivtool {

int BadUsage(const char* command, const std::string& message) {
  std::fprintf(stderr, "kivtool %s: %s (see kivtool %s --help)\n", command, message.c_str(), command);
  return 2;
}

int Failure(const char* command, const std::string& message) {
  std::fprintf(stderr, "kivtool %s: %s\n", command, message.c_str());
  return 1;
}

bool IsOption(const char* arg) { return arg[0] == '-' && arg[1] != '\0'; }

namespace {
bool Digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

bool ParseTime(const char* text, double most, double& seconds) {
  std::string_view t = text;
  double fraction = 0;
  if (size_t dot = t.find('.'); dot != std::string_view::npos) {
    std::string_view digits = t.substr(dot + 1);
    if (!Digits(digits)) return false;
    for (size_t i = digits.size(); i-- > 0;) fraction = (fraction + (digits[i] - '0')) / 10;
    t = t.substr(0, dot);
  }
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t colon = t.find(':', start);
    fields.push_back(t.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (fields.size() > 3) return false;
  double total = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::string_view f = fields[i];
    // With colons a field has one or two digits; ten digits of seconds are more than any limit here.
    if (!Digits(f) || f.size() > (fields.size() > 1 ? 2u : 10u)) return false;
    double v = 0;
    for (char c : f) v = v * 10 + (c - '0');
    if (i > 0 && v > 59) return false;
    if (fields.size() == 2 && i == 0 && v > 59) return false;  // MM:SS
    total = total * 60 + v;
  }
  total += fraction;
  if (!(total > 0) || total > most) return false;
  seconds = total;
  return true;
}

bool ParseWhole(const char* text, long lo, long hi, long& value) {
  std::string_view t = text;
  if (!Digits(t) || t.size() > 9) return false;
  long v = 0;
  for (char c : t) v = v * 10 + (c - '0');
  if (v < lo || v > hi) return false;
  value = v;
  return true;
}

bool Rewindable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) return true;
  if (!S_ISCHR(st.st_mode)) return false;
  int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) return true;  // the write's own error says why
  bool seeks = lseek(fd, 0, SEEK_CUR) >= 0;
  close(fd);
  return seeks;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace kivtool

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "kivtool: no command given (see kivtool --help)\n");
    return 2;
  }
  if (IsHelp(argv[1])) {
    Usage();
    return 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("kivtool %s\n", KIV_VERSION);
    return 0;
  }
  for (const Entry& e : Commands()) {
    if (std::strcmp(argv[1], e.name)) continue;
    // Help wins wherever it stands, so that no command takes it as a file name.
    for (int i = 2; i < argc; ++i)
      if (IsHelp(argv[i])) {
        std::fputs(e.help, stdout);
        return 0;
      }
    return e.run(argc - 1, argv + 1);
  }
  std::fprintf(stderr, "kivtool: unknown command %s (see kivtool --help)\n", argv[1]);
  return 2;
}
