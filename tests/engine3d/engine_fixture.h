// A fresh machine with the engine's tables and parameters at their start values.
#pragma once

#include "engine3d/engine.h"
#include "support/test_machine.h"

class EngineTest : public kivtest::MachineTest {
 protected:
  void SetUp() override {
    MachineTest::SetUp();
    InitEngineTables();
  }
  void TearDown() override {
    FreeObject();
    MachineTest::TearDown();
  }
};
