// The 2D scenes of the show.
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
