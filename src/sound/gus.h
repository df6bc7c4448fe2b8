// The card interface: the GF1's registers and on-board DRAM through the
// card's ports. Every other sound module reaches the card only through these.
#pragma once

#include <cstdint>

// I/O base port of the card (default 220h), set once by ParseUltrasnd.
extern uint16_t GusBasePort;
// The remembered Mix Control value (1: line in off, line out on).
extern uint16_t MixControl;
// Current Volume register values for the volume levels 0..63.
extern const uint16_t VolumeTable[64];
// Frequency Control value for each period 0..908 (0 below period 108),
// built by GusInit.
extern uint16_t FrequencyTable[909];

// Reads ULTRASND and sets GusBasePort; touches no hardware.
void ParseUltrasnd();
// True when a card answers at base port 220h.
bool GusDetect();
// On-board memory in KB (256, 512, 768 or 1024), probed at base port 220h.
int32_t GusMemorySize();
uint8_t GusPeek(uint32_t address);
void GusPoke(uint32_t address, uint8_t value);
// Resets the chip: 20 active voices, all stopped, fastest ramps, resting volume.
void GusInit();
void GusSetMixControl(uint16_t value);
void GusStopVoice(uint8_t voice);
// Frequency Control = rate / 30 (sound effects).
void GusSetFrequency(uint8_t voice, uint16_t rate);
void GusSetPan(uint8_t voice, uint8_t pan);
// Current Volume at once, no ramp (a VolumeTable value).
void GusSetVolume(uint8_t voice, uint16_t volume);
// Mode 0: play start..end once; 8: play from start, then loop loopStart..end.
void GusStartVoice(uint8_t voice, uint32_t start, uint32_t loopStart, uint32_t end, uint8_t mode);
// Copies length bytes, each XOR xorValue, to consecutive DRAM addresses.
void GusUpload(uint32_t address, const uint8_t* data, uint16_t length, uint8_t xorValue);
// Seven reads of port 300h: settling time for the chip.
void GusDelay();
