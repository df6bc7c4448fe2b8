#include "instruments.h"
#include "pattern_dsl.h"
#include "songs.h"
namespace songs {
music::Module Alarm() {
  music::Module m;
  m.title = "alarm";
  m.channels = 4;
  int kick = m.AddSample(inst::Kick("kick", {}, 64));
  music::Pat p(m);
  p.Note(0, 0, 24, kick);
  m.orders = {0};
  return m;
}
}  // namespace songs
