// The keyboard hook that lets only ESC through, the key services and the
// frame-count wait.
#pragma once

#include <cstdint>

#include "platform/pc.h"

extern FarPtr PreviousKeyboardHandler;

void InstallKeyboardHook();
void RemoveKeyboardHook();
uint16_t ReadKeyCode();
bool KeyWaiting();
void WaitFrames(int16_t count);
