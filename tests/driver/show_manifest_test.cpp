// The show's manifest against what the build and the command line hold:
// the data files CMake makes and copies into the web page, the scene names
// --start-at takes and its help lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/show.h"
#include "frontend/options.h"
#include "support/test_machine.h"

namespace {

TEST(ShowManifest, DataFilesAreTheOnesTheBuildMakes) {
  std::vector<std::string> built;
  std::stringstream list(KIV_DATA_FILES);
  for (std::string name; std::getline(list, name, ',');) built.push_back(name);
  std::vector<std::string> read = show::DataFiles();
  for (const std::string& name : read)
    EXPECT_TRUE(std::filesystem::exists(kivtest::DataDir() / name)) << name;
  std::sort(built.begin(), built.end());
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, built) << "CMake's KIV_DATA_FILES and the manifest's files differ";
}

TEST(ShowManifest, ScenesAreFoundByNameInAnyCaseAndTheCreditsComeLast) {
  std::vector<std::string> names;
  for (const show::Scene& s : show::Scenes()) {
    EXPECT_EQ(show::FindScene(s.name), &s);
    std::string upper(s.name);
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(show::FindScene(upper), &s);
    EXPECT_EQ(&show::SceneOf(s.id), &s);
    EXPECT_EQ(s.untilKey, s.id == show::SceneId::kCreditsScroller) << s.name;
    names.emplace_back(s.name);
  }
  EXPECT_EQ(show::Scenes().back().id, show::SceneId::kCreditsScroller);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "two scenes of one name";
  EXPECT_EQ(show::FindScene("Lens"), nullptr);
  EXPECT_EQ(show::FindScene(""), nullptr);
}

TEST(ShowManifest, StartAtTakesEverySceneAndTheHelpListsThem) {
  const std::string help = frontend::UsageText();
  for (const show::Scene& s : show::Scenes()) {
    const std::string name(s.name);
    EXPECT_TRUE(help.find(" " + name + " ") != std::string::npos ||
                help.find(" " + name + "\n") != std::string::npos)
        << name;
    const char* argv[] = {"kiv", "--start-at", name.c_str()};
    frontend::Options o;
    std::string error;
    ASSERT_TRUE(frontend::ParseOptions(3, const_cast<char**>(argv), o, error)) << error;
    EXPECT_EQ(o.startAtScene, name);
  }
}

}  // namespace
