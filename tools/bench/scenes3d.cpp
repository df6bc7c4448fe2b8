// The six 3D scenes, each on a fresh machine with the default CPU profile:
// virtual duration, frames drawn and frames per second. With a directory
// argument it also writes every Nth retrace's picture there as PNG.
//   kiv_bench_scenes3d [DIR [N]]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "driver/show.h"
#include "engine3d/engine.h"
#include "output/png_writer.h"
#include "platform/machine.h"
#include "platform/trace.h"
#include "scenes/scenes.h"
#include "vga/display.h"
#include "vga/shared.h"

namespace {

struct Counter : pc::TraceSink {
  int frames = 0;
  double first = 0, last = 0;  // virtual seconds of the first and last frame
  void OnTrace(const pc::TraceEvent& e) override {
    if (e.kind != pc::TraceKind::kFrame) return;
    last = pc::Current().seconds();
    if (frames++ == 0) first = last;
  }
};

struct Shots : pc::FrameSink {
  std::filesystem::path dir;
  std::string scene;
  int every = 35, retrace = 0;
  void OnRetrace(pc::Machine& m) override {
    if (dir.empty() || retrace++ % every) return;
    pc::Frame frame;
    m.vga.Render(frame);
    char name[64];
    std::snprintf(name, sizeof name, "%s-%05d.png", scene.c_str(), retrace - 1);
    output::WritePng(dir / name, frame);
  }
};

struct Scene {
  show::SceneId id;  // its name and function from the show's manifest
  void (*before)();  // the mode and parameters the show leaves for it
};

void Linear() { SetLinearMode(); }
void Planar() { SetPlanarMode(); }
// The cube scene leaves ViewDistance 5250 for the twin cubes.
void AfterCubeLight() {
  SetLinearMode();
  ViewDistance = 5250;
}

const Scene kScenes[] = {
    {show::SceneId::kSphereTrail, Linear},       {show::SceneId::kWaveCube, Linear},
    {show::SceneId::kTexturedSolid, Linear},     {show::SceneId::kCubeLight, Linear},
    {show::SceneId::kTwinCubes, AfterCubeLight}, {show::SceneId::kRisingSphere, Planar},
};

}  // namespace

int main(int argc, char** argv) {
  Shots shots;
  if (argc > 1) {
    shots.dir = argv[1];
    std::filesystem::create_directories(shots.dir);
  }
  if (argc > 2) shots.every = std::max(1, std::atoi(argv[2]));
  for (const Scene& s : kScenes) {
    const show::Scene& scene = show::SceneOf(s.id);
    const std::string name(scene.name);
    pc::MachineConfig config;
    config.dataDir = KIV_DATA_DIR;
    pc::Machine machine(config);
    Counter counter;
    pc::SetTraceSink(&counter);
    shots.scene = name;
    shots.retrace = 0;
    machine.SetFrameSink(&shots);
    InitEngineTables();
    FastMachine = true;  // what the start-up check sets on the default profile
    s.before();
    double start = machine.seconds();
    scene.run();
    double seconds = machine.seconds() - start;
    pc::SetTraceSink(nullptr);
    machine.SetFrameSink(nullptr);
    std::printf(
        "%-20s %6.2f s virtual %5d frames %5.1f frames/s (%5.1f between the first and last frame) on the "
        "%s\n",
        name.c_str(), seconds, counter.frames, counter.frames / seconds,
        (counter.frames - 1) / (counter.last - counter.first), machine.cpu().name);
  }
  return 0;
}
