// The scenes of the show: the 2D ones and the six drawn with the 3D engine.
#pragma once

void IntroTitles();
void CubeSphereScene();
void SpriteCloudScene();
void CreditsScrollerScene();
void LensScene();
void RotozoomScene();
void DoorFireScene();
void FireScene();
void EndSequenceScene();
void SphereTrailScene();
void CubeLightScene();
void RisingSphereScene();
void TexturedSolidScene();
void TwinCubesScene();
void WaveCubeScene();
