// The 3D engine's start-up tables.
#pragma once

void InitEngineTables();
