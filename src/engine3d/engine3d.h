// The 3D engine's start-up tables and the six 3D scenes.
#pragma once

void InitEngineTables();

void SphereTrailScene();
void CubeLightScene();
void RisingSphereScene();
void TexturedSolidScene();
void TwinCubesScene();
void WaveCubeScene();
