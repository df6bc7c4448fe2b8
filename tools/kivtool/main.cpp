/*
 * Dispatches each kivtool subcommand to the function that static KivtoolCommand objects put in a
 * shared list before main runs; the list keeps only their name and usage pointers, so those
 * strings must outlive it.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "kivtool.h"

namespace {
struct Entry {
  const char* name;
  const char* usage;
  KivtoolCommand::Run run;
};
std::vector<Entry>& Commands() {
  // Built on first use, so a registration in another source file works even if its static
  // initialiser runs first.
  static std::vector<Entry> list;
  return list;
}
// The list of commands: on stdout when asked for, on stderr after a mistake.
int Usage(std::FILE* to, int code) {
  std::fprintf(to, "usage: kivtool COMMAND ...\n");
  for (const Entry& e : Commands()) std::fprintf(to, "  kivtool %s\n", e.usage);
  std::fprintf(to, "  kivtool --help | --version\n");
  return code;
}
}  // namespace

KivtoolCommand::KivtoolCommand(const char* name, const char* usage, Run run) {
  Commands().push_back({name, usage, run});
}

int main(int argc, char** argv) {
  if (argc < 2) return Usage(stderr, 2);
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return Usage(stdout, 0);
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("kivtool %s\n", KIV_VERSION);
    return 0;
  }
  // The first matching entry wins. Shifting argv by one makes the subcommand's name its argv[0].
  for (const Entry& e : Commands())
    if (!std::strcmp(argv[1], e.name)) return e.run(argc - 1, argv + 1);
  std::fprintf(stderr, "kivtool: unknown command %s (see kivtool --help)\n", argv[1]);
  return 2;
}
