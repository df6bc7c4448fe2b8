// The Gravis UltraSound with its GF1 synthesiser and on-board DRAM.
#pragma once

#include <cstdint>

#include "platform/port_device.h"

namespace pc {

class Machine;
struct GusConfig;

class GusCard : public PortDevice {
 public:
  GusCard(Machine& m, const GusConfig& config);
  ~GusCard() override;
  // Renders the output up to the machine's present time and hands it to the
  // machine's audio sink.
  void Sync();

 private:
  Machine& machine_;
};

}  // namespace pc
