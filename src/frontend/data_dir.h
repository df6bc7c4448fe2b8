// Where the show's data files are: the folder given with --data, else the
// one in KIV_DATA, else the current folder when it holds kiv.dat, else the
// installed share/kiv found from the executable's own place (so a moved
// prefix still finds its data).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace frontend {

struct Options;

struct DataSearch {
  std::filesystem::path folder;  // the folder the show runs in
  bool found = false;            // it holds kiv.dat
  // One line naming the folders looked in when none holds kiv.dat, then one
  // line per module or effect missing from the folder or unreadable there.
  std::vector<std::string> warnings;
};

// `given`: the --data folder (empty: not given); `env`: KIV_DATA's value
// (nullptr or empty: unset); `installed`: the installed data folder, empty
// when unknown; `current`: the current folder. A folder given by --data or
// KIV_DATA is the one used, kiv.dat or not. Reads the folders, changes nothing.
DataSearch FindData(const std::filesystem::path& given, const char* env,
                    const std::filesystem::path& installed, const std::filesystem::path& current = ".");

// The installed data folder for an executable at `exe`: `relative` (from
// the executable's folder to the data folder, as installed) beside it.
std::filesystem::path InstalledDataFolder(const std::filesystem::path& exe,
                                          const std::filesystem::path& relative);

// The host file a lower-case DOS name opens in `folder` (as the DOS model
// resolves it: the spelling asked for, else the first of the other
// spellings in byte order); empty when there is none.
std::filesystem::path FindInFolder(const std::filesystem::path& folder, const std::string& name);

// The kiv executable's search: sets options.dataDir to the folder found and
// prints the warnings on stderr.
void LocateData(Options& options);

}  // namespace frontend
