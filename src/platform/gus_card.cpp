#include "platform/gus_card.h"

#include "platform/machine.h"

namespace pc {

GusCard::GusCard(Machine& m, const GusConfig& config) : machine_(m) {}
GusCard::~GusCard() = default;
void GusCard::Sync() {}

}  // namespace pc
