#include "frontend/data_dir.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "driver/show.h"
#include "frontend/options.h"

namespace frontend {
namespace {

// A module the show cannot open plays as silence; an effect it cannot open
// ends the show with a run-time error before the music starts.
const char* WhatFollows(const std::string& name) {
  return name.ends_with(".snd") ? " (the show stops with a run-time error)"
                                : " (the show plays it as silence)";
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool Readable(const std::filesystem::path& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  char byte;
  // A folder opens on Linux but does not read.
  bool ok = std::fread(&byte, 1, 1, f) == 1 || !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string Shown(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(folder, ec);
  std::string shown = (ec ? folder : abs.lexically_normal()).string();
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return shown;
}

}  // namespace

std::filesystem::path FindInFolder(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  std::filesystem::path best;
  std::string bestName;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string host = entry.path().filename().string();
    if (Lower(host) != name) continue;
    if (entry.is_directory(ec)) continue;
    if (host == name) return entry.path();
    if (best.empty() || host < bestName) {
      best = entry.path();
      bestName = host;
    }
  }
  return best;
}

std::filesystem::path InstalledDataFolder(const std::filesystem::path& exe,
                                          const std::filesystem::path& relative) {
  if (exe.empty() || relative.empty()) return {};
  return (exe.parent_path() / relative).lexically_normal();
}

DataSearch FindData(const std::filesystem::path& given, const char* env,
                    const std::filesystem::path& installed, const std::filesystem::path& current) {
  DataSearch s;
  std::vector<std::string> looked;
  auto holds = [&](const std::filesystem::path& folder, const std::string& how) {
    looked.push_back(Shown(folder) + " (" + how + ")");
    return !FindInFolder(folder, "kiv.dat").empty();
  };
  if (!given.empty()) {
    s.folder = given;
    s.found = holds(given, "--data");
  } else if (env && *env) {
    s.folder = env;
    s.found = holds(s.folder, "KIV_DATA");
  } else {
    s.folder = current;
    s.found = holds(s.folder, "the current folder");
    if (!s.found && !installed.empty() && holds(installed, "installed")) {
      s.folder = installed;
      s.found = true;
    }
  }
  if (!s.found) {
    std::string line = "kiv: no kiv.dat in ";
    for (size_t i = 0; i < looked.size(); ++i)
      line += (i ? (i + 1 == looked.size() ? " or " : ", ") : "") + looked[i];
    s.warnings.push_back(line);
    return s;
  }
  for (const std::string& name : show::DataFiles()) {
    if (name == "kiv.dat") continue;
    std::filesystem::path file = FindInFolder(s.folder, name);
    if (file.empty())
      s.warnings.push_back("kiv: " + name + " is missing from " + Shown(s.folder) + WhatFollows(name));
    else if (!Readable(file))
      s.warnings.push_back("kiv: " + file.string() + " cannot be read" + WhatFollows(name));
  }
  return s;
}

// From the executable's folder to the installed data (set by the build from
// the install layout).
#ifndef KIV_DATA_RELATIVE
#define KIV_DATA_RELATIVE "../share/kiv"
#endif

void LocateData(Options& options) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  DataSearch s =
      FindData(options.dataGiven ? options.dataDir : std::filesystem::path(), std::getenv("KIV_DATA"),
               InstalledDataFolder(ec ? std::filesystem::path() : exe, KIV_DATA_RELATIVE));
  options.dataDir = s.folder;
  for (const std::string& line : s.warnings) std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace frontend
