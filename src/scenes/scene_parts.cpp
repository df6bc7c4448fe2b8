// The rotation schedule and distance ramps that the two textured scenes share.
#include "scenes/scene_parts.h"

#include "engine3d/engine.h"

namespace {

constexpr Increments kSchedule[10] = {{1, 6, 3}, {2, 5, 2}, {3, 4, 1}, {4, 3, 2}, {5, 2, 3},
                                      {6, 1, 4}, {5, 2, 5}, {4, 3, 6}, {3, 4, 5}, {2, 5, 4}};
constexpr int16_t kPhaseFrames = 30;
constexpr int16_t kRampStep = 5;

}  // namespace

Increments ScheduleIncrements(int16_t k) {
  if (k < 0) k = 0;
  int index = k / kPhaseFrames;
  return kSchedule[index > 9 ? 9 : index];
}

int16_t DistanceRamp(int16_t k) {
  if (k >= 0 && k <= 29) return kRampStep;
  if (k >= 150 && k <= 179) return int16_t(-kRampStep);
  return 0;
}

void ScheduledTurn(int16_t k) {
  ViewDistance = int16_t(ViewDistance + DistanceRamp(k));
  Increments d = ScheduleIncrements(k);
  RotateObject(d.dA, d.dB, d.dC);
}
