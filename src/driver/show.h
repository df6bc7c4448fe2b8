// The show's manifest: its scenes in the script's order, each with the
// function that runs it and the module playing under it, the files the
// program reads, and the show's virtual length on each CPU profile. The
// script runs its scenes from here; the command line (--start-at and its
// help), the front ends and the tests read it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace show {

// The scenes, in the order the script runs them.
enum class SceneId : uint8_t {
  kIntroTitles,
  kLens,
  kRotozoom,
  kDoorFire,
  kSphereTrail,
  kFire,
  kSpriteCloud,
  kCubeSphere,
  kWaveCube,
  kTexturedSolid,
  kCubeLight,
  kTwinCubes,
  kRisingSphere,
  kEndSequence,
  kCreditsScroller,
};

struct Scene {
  SceneId id;
  std::string_view name;  // as the trace names it and --start-at takes it
  void (*run)();
  std::string_view module;  // the module playing while it runs
  // Runs until a key (the credits); a run without a window presses ESC.
  bool untilKey = false;
};

std::span<const Scene> Scenes();
const Scene& SceneOf(SceneId id);
// The scene of that name, whatever its letters' case; null when none is.
const Scene* FindScene(std::string_view name);

// The files the program reads from its directory: the archive, the modules
// in the order the show first plays them, the sound effects.
std::vector<std::string> DataFiles();

// The show's virtual length from the start to the end of the credits' first
// round on a CPU profile (by its command-line name): faster machines finish
// the unpaced scenes sooner. Unknown names give the default profile's.
double LengthSeconds(std::string_view cpuName);

}  // namespace show
