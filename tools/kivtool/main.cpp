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
  static std::vector<Entry> list;
  return list;
}
int Usage() {
  std::fprintf(stderr, "usage: kivtool COMMAND ...\n");
  for (const Entry& e : Commands()) std::fprintf(stderr, "  kivtool %s\n", e.usage);
  return 2;
}
}  // namespace

KivtoolCommand::KivtoolCommand(const char* name, const char* usage, Run run) {
  Commands().push_back({name, usage, run});
}

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "--help")) return Usage();
  for (const Entry& e : Commands())
    if (!std::strcmp(argv[1], e.name)) return e.run(argc - 1, argv + 1);
  std::fprintf(stderr, "kivtool: unknown command %s\n", argv[1]);
  return Usage();
}
