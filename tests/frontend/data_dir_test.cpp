// Where kiv looks for its data, and the lines it prints on stderr when the
// data is not there or not complete.
#include "frontend/data_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

const char* kAll[] = {"kiv.dat",   "cyborg.mod",  "faces.mod", "burning.mod", "alarm.mod",
                      "break.mod", "abspann.mod", "atom1.snd", "tuer.snd",    "shoot.snd"};

class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kiv_data_dir_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // A folder holding `files` (one byte each).
  fs::path Folder(const std::string& name, std::initializer_list<const char*> files) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    for (const char* f : files) std::ofstream(dir / f) << 'x';
    return dir;
  }
  fs::path Full(const std::string& name) {
    fs::path dir = Folder(name, {});
    for (const char* f : kAll) std::ofstream(dir / f) << 'x';
    return dir;
  }
  fs::path root_;
};

TEST_F(DataDir, TakesTheFirstPlaceInOrderAndNamesWhereItLookedWhenNoneHoldsTheData) {
  const fs::path full = Full("full"), empty = Folder("empty", {}), installed = Full("installed");
  const std::string e = empty.string();
  struct Case {
    const char* label;
    fs::path given;
    const char* env;
    fs::path installed, current;
    fs::path folder;
    bool found;
    std::string line;  // the one warning expected, "" for none
  } cases[] = {
      {"--data first", full, empty.c_str(), installed, installed, full, true, ""},
      {"--data without kiv.dat is still the one", empty, full.c_str(), installed, full, empty, false,
       "kiv: no kiv.dat in " + e + " (--data)"},
      {"KIV_DATA next", {}, full.c_str(), installed, installed, full, true, ""},
      {"KIV_DATA without kiv.dat",
       {},
       e.c_str(),
       installed,
       full,
       empty,
       false,
       "kiv: no kiv.dat in " + e + " (KIV_DATA)"},
      {"an empty KIV_DATA is unset", {}, "", installed, full, full, true, ""},
      {"the current folder with kiv.dat", {}, nullptr, installed, full, full, true, ""},
      {"then the installed data", {}, nullptr, installed, empty, installed, true, ""},
      {"none: the show runs in the current folder",
       {},
       nullptr,
       empty / "none",
       empty,
       empty,
       false,
       "kiv: no kiv.dat in " + e + " (the current folder) or " + (empty / "none").string() + " (installed)"},
      {"no installed place known",
       {},
       nullptr,
       {},
       empty,
       empty,
       false,
       "kiv: no kiv.dat in " + e + " (the current folder)"},
  };
  for (const Case& c : cases) {
    frontend::DataSearch s = frontend::FindData(c.given, c.env, c.installed, c.current);
    EXPECT_EQ(s.folder, c.folder) << c.label;
    EXPECT_EQ(s.found, c.found) << c.label;
    std::vector<std::string> want;
    if (!c.line.empty()) want.push_back(c.line);
    EXPECT_EQ(s.warnings, want) << c.label;
  }
}

TEST_F(DataDir, NamesEachMissingOrUnreadableModuleAndEffect) {
  // kiv.dat in another spelling counts, as the DOS model opens it; so does a
  // module spelt in upper case. A dangling link cannot be read (even by root).
  const fs::path dir = Folder(
      "part", {"KIV.DAT", "FACES.MOD", "burning.mod", "alarm.mod", "break.mod", "atom1.snd", "shoot.snd"});
  fs::create_directory(dir / "abspann.mod");  // a folder is no file
  fs::create_symlink(root_ / "gone", dir / "Tuer.snd");
  frontend::DataSearch s = frontend::FindData(dir, nullptr, {});
  EXPECT_TRUE(s.found);
  const std::string d = dir.string();
  EXPECT_EQ(s.warnings, (std::vector<std::string>{
                            "kiv: cyborg.mod is missing from " + d + " (the show plays it as silence)",
                            "kiv: abspann.mod is missing from " + d + " (the show plays it as silence)",
                            "kiv: " + (dir / "Tuer.snd").string() +
                                " cannot be read (the show stops with a run-time error)",
                        }));
  // A complete folder says nothing.
  EXPECT_TRUE(frontend::FindData(Full("full"), nullptr, {}).warnings.empty());
}

TEST(DataDirInstalled, IsBesideTheExecutablesFolder) {
  EXPECT_EQ(frontend::InstalledDataFolder("/opt/kiv/bin/kiv", "../share/kiv"),
            fs::path("/opt/kiv/share/kiv"));
  EXPECT_EQ(frontend::InstalledDataFolder("", "../share/kiv"), fs::path());
}

}  // namespace
