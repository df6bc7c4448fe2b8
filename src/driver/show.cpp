#include "driver/show.h"

#include <algorithm>
#include <cctype>

#include "archive/archive.h"
#include "engine3d/engine3d.h"
#include "scenes/scenes.h"
#include "sound/demo_sound.h"

namespace show {

namespace {

constexpr Scene kScenes[] = {
    {SceneId::kIntroTitles, "IntroTitles", IntroTitles, "cyborg.mod"},
    {SceneId::kLens, "LensScene", LensScene, "faces.mod"},
    {SceneId::kRotozoom, "RotozoomScene", RotozoomScene, "faces.mod"},
    {SceneId::kDoorFire, "DoorFireScene", DoorFireScene, "faces.mod"},
    {SceneId::kSphereTrail, "SphereTrailScene", SphereTrailScene, "faces.mod"},
    {SceneId::kFire, "FireScene", FireScene, "burning.mod"},
    {SceneId::kSpriteCloud, "SpriteCloudScene", SpriteCloudScene, "alarm.mod"},
    {SceneId::kCubeSphere, "CubeSphereScene", CubeSphereScene, "break.mod"},
    {SceneId::kWaveCube, "WaveCubeScene", WaveCubeScene, "break.mod"},
    {SceneId::kTexturedSolid, "TexturedSolidScene", TexturedSolidScene, "break.mod"},
    {SceneId::kCubeLight, "CubeLightScene", CubeLightScene, "break.mod"},
    {SceneId::kTwinCubes, "TwinCubesScene", TwinCubesScene, "break.mod"},
    {SceneId::kRisingSphere, "RisingSphereScene", RisingSphereScene, "break.mod"},
    {SceneId::kEndSequence, "EndSequenceScene", EndSequenceScene, "abspann.mod"},
    {SceneId::kCreditsScroller, "CreditsScrollerScene", CreditsScrollerScene, "abspann.mod", true},
};

// The table is indexed by its ids.
constexpr bool InIdOrder() {
  for (size_t i = 0; i < std::size(kScenes); ++i)
    if (size_t(kScenes[i].id) != i) return false;
  return true;
}
static_assert(InIdOrder());
static_assert(std::size(kScenes) == size_t(SceneId::kCreditsScroller) + 1);

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::span<const Scene> Scenes() { return kScenes; }

const Scene& SceneOf(SceneId id) { return kScenes[size_t(id)]; }

const Scene* FindScene(std::string_view name) {
  for (const Scene& s : kScenes)
    if (SameLetters(s.name, name)) return &s;
  return nullptr;
}

std::vector<std::string> DataFiles() {
  std::vector<std::string> files{kArchiveName};
  for (const Scene& s : kScenes)
    if (std::find(files.begin(), files.end(), s.module) == files.end()) files.emplace_back(s.module);
  for (std::string_view effect : kEffectFiles) files.emplace_back(effect);
  return files;
}

double LengthSeconds(std::string_view cpuName) {
  static const struct {
    std::string_view cpu;
    double seconds;
  } kLengths[] = {{"386dx40", 528}, {"486dx2-66", 358}, {"pentium100", 339}};
  for (const auto& l : kLengths)
    if (cpuName == l.cpu) return l.seconds;
  return 358;
}

}  // namespace show
