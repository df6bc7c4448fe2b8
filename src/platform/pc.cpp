// The program's DOS and BIOS services (platform/pc.h) on the current machine,
// out of line so that the header needs none of the device models.
#include "platform/pc.h"

#include "platform/bios.h"
#include "platform/dos.h"

FarPtr HandlerAddress(InterruptHandler h) { return pc::Current().handlers.AddressOf(h); }

uint8_t DosOpen(std::string_view name, uint8_t mode, uint16_t& handle) {
  return pc::Current().dos.Open(name, mode, handle);
}
uint8_t DosClose(uint16_t handle) { return pc::Current().dos.Close(handle); }
uint8_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t& got) {
  return pc::Current().dos.Read(handle, buffer, count, got);
}
uint8_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, uint32_t& position) {
  return pc::Current().dos.Seek(handle, offset, whence, position);
}
uint8_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, uint64_t& position) {
  return pc::Current().dos.Seek(handle, offset, whence, position);
}
uint8_t DosFindFirst(std::string_view name, uint8_t attribute, DosFindData& found) {
  return pc::Current().dos.FindFirst(name, attribute, found);
}
uint8_t DosAllocate(uint16_t paragraphs, uint16_t& segment) {
  return pc::Current().dos.Allocate(paragraphs, segment);
}
uint8_t DosRelease(uint16_t segment) { return pc::Current().dos.Release(segment); }
std::string DosGetEnv(std::string_view name) { return pc::Current().dos.GetEnv(name); }
void DosGetTime(uint8_t& hour, uint8_t& minute, uint8_t& second, uint8_t& hundredths) {
  pc::Current().bios.TimeOfDay(hour, minute, second, hundredths);
}
void DosWrite(std::string_view text) { pc::Current().bios.WriteConsole(text); }
bool DosInputReady() { return pc::Current().bios.KeyWaiting(); }
void BiosSetMode(uint8_t mode) { pc::Current().bios.SetVideoMode(mode); }
void BiosSumToGrey(uint16_t first, uint16_t count) { pc::Current().bios.SumToGrey(first, count); }
uint16_t BiosReadKey() { return pc::Current().bios.ReadKey(); }
