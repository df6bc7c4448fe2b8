// The show's script: every scene, picture load, fade and flip in order, kept
// on the beat by waiting for music positions and counting retraces. The
// scenes and the modules they play under come from the manifest (show.cpp).
#include <string_view>

#include "archive/archive.h"
#include "archive/resources.h"
#include "driver/driver.h"
#include "driver/show.h"
#include "engine3d/engine3d.h"
#include "platform/pc.h"
#include "platform/trace.h"
#include "sound/demo_sound.h"
#include "vga/display.h"
#include "vga/keyboard.h"
#include "vga/palette.h"
#include "vga/transitions.h"

int16_t ScrollLine;

namespace {

using show::SceneId;
using show::SceneOf;

void RunScene(SceneId id) {
  const show::Scene& scene = SceneOf(id);
  pc::TraceSceneStart(scene.name);
  scene.run();
  pc::TraceSceneEnd();
}

// Waits until the music reaches (order, row), or gives up after
// `timeoutSeconds` of BIOS time when the module could not be loaded.
void WaitForMusic(uint8_t order, uint8_t row, uint32_t timeoutSeconds) {
  pc::Trace({.kind = pc::TraceKind::kMusicWait, .order = order, .row = row});
  // A timeout only delays the show: the script carries on as if the position had been reached.
  if (!MusicCue(order, row, timeoutSeconds).Wait()) {
    pc::Trace({.kind = pc::TraceKind::kMusicTimedOut, .order = order, .row = row});
    return;
  }
  pc::Trace({.kind = pc::TraceKind::kMusicReached, .order = order, .row = row});
}

void LoadPlanar(ArchiveOffset start, ArchiveOffset end) {
  LoadPicture(kArchiveName, PictureTarget::kPlanar, start, end);
}

}  // namespace

void RunDemo() {
  // Start-up
  SoundInit();
  InitEngineTables();
  StartupChecks();
  SoundReset();
  PrepareSoundEffects();

  // Intro, with "cyborg.mod"
  MusicStart(SceneOf(SceneId::kIntroTitles).module);
  SetPlanarMode();
  RunScene(SceneId::kIntroTitles);
  SetDrawPage(3);
  LoadPlanar(member::kLogoPicture, member::kFacesPicture);
  WaitForMusic(4, 57, 120);
  ShowPage(3);
  WaitForMusic(5, 40, 60);
  FadeOut(2);
  ClearAllPages();
  SetMusicVolume(0);
  MusicStop();

  // Second picture, then "faces.mod"
  SetPlanarMode();
  SetDrawPage(1);
  LoadPlanar(member::kFacesPicture, member::kMedalPicture);
  SetDrawPage(0);
  FadeOut(2);
  ShowPage(1);
  FadeIn(4);
  MusicStart(SceneOf(SceneId::kLens).module);
  FadeOut(2);
  SetLinearMode();
  RunScene(SceneId::kLens);
  LoadPicture(kArchiveName, PictureTarget::kBuffered, member::kMedalPicture, member::kNightPicture);
  RunScene(SceneId::kRotozoom);
  ShowBuffer(BufferStep::kShow);
  ShowBuffer(BufferStep::kRelease);
  FadeOut(4);
  RunScene(SceneId::kDoorFire);
  RunScene(SceneId::kSphereTrail);

  // Fire, with "burning.mod"
  SetLinearMode();
  DoubleScanOn();
  RunScene(SceneId::kFire);
  ClearAllPages();
  DoubleScanOff();
  DoubleScanOn();

  // "alarm.mod"
  MusicStart(SceneOf(SceneId::kSpriteCloud).module);
  SetPlanarMode();
  RunScene(SceneId::kSpriteCloud);
  SetMusicVolume(0);
  MusicStop();

  // "break.mod"
  SetPlanarMode();
  MusicStart(SceneOf(SceneId::kCubeSphere).module);
  SetDrawPage(3);
  LoadPlanar(member::kNightPicture, member::kPosterPicture);
  GetPalette(WorkPalette, 0, 255);
  SetDrawPage(2);
  LoadPlanar(member::kPosterPicture, member::kSkylinePicture);
  FadeOut(0);
  ShowPage(2);
  FadeIn(4);
  ShowPage(3);
  SetPalette(WorkPalette, 0, 255);
  FlashWhite();
  WaitFrames(5);
  RestorePalette();
  SetDrawPage(3);
  WaitFrames(200);
  WipeTransition(3);
  SetLinearMode();
  RunScene(SceneId::kCubeSphere);
  RunScene(SceneId::kWaveCube);
  RunScene(SceneId::kTexturedSolid);
  SetLinearMode();
  RunScene(SceneId::kCubeLight);
  RunScene(SceneId::kTwinCubes);
  FadeOut(0);
  ClearAllPages();
  LoadPalette(WorkPalette, kArchiveName, member::kTwinCubesPalette);
  SetPalette(WorkPalette, 0, 255);
  SetPlanarMode();
  ScreenOff();
  SetDrawPage(3);
  LoadPlanar(member::kSkylinePicture, member::kSolidTexture);
  GetPalette(WorkPalette, 0, 255);
  ScreenOn();
  RunScene(SceneId::kRisingSphere);
  SetPalette(WorkPalette, 0, 255);
  CopyPage(3, 1);
  ClearPage(3);
  ScrollLine = 300;
  do {
    WaitFrames(1);
    SetStartAddress(0, ScrollLine);
    ScrollLine = int16_t(ScrollLine - 3);
  } while (ScrollLine >= 0);

  // End sequence, with "abspann.mod"
  SetPlanarMode();
  RunScene(SceneId::kEndSequence);
  ClearAllPages();
  ShowPage(0);
  SetDrawPage(1);
  LoadPlanar(member::kMemorialPicture, member::kFont);
  DissolveCopy(0, 1, 0);
  WaitFrames(70);
  DissolveCopy(0, 2, 0);
  ClearAllPages();
  SetPlanarMode();
  DoubleScanOff();
  RemoveKeyboardHook();
  RunScene(SceneId::kCreditsScroller);
  FadeOut(2);
  ClearAllPages();
  ShowClosingScreen();
  DosExit(0);
}
