// A machine whose data directory is a fresh folder for the test, and a small
// builder for PCX members.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/pc.h"
#include "support/test_machine.h"

namespace archivetest {

struct PcxSpec {
  uint8_t manufacturer = 10, version = 5, encoding = 1, bitsPerPixel = 8, planes = 1;
  uint16_t xmax = 319;
  std::vector<uint8_t> data;  // run-length data as stored
  uint8_t marker = 12;
  std::vector<uint8_t> palette = std::vector<uint8_t>(768, 0);  // 8-bit components
};

inline std::vector<uint8_t> MakePcx(const PcxSpec& s) {
  std::vector<uint8_t> out(128, 0);
  out[0] = s.manufacturer, out[1] = s.version, out[2] = s.encoding, out[3] = s.bitsPerPixel;
  out[8] = uint8_t(s.xmax), out[9] = uint8_t(s.xmax >> 8);
  out[65] = s.planes;
  out.insert(out.end(), s.data.begin(), s.data.end());
  out.push_back(s.marker);
  out.insert(out.end(), s.palette.begin(), s.palette.end());
  return out;
}

class ArchiveTest : public kivtest::MachineTest {
 protected:
  pc::MachineConfig Config() override {
    dir = kivtest::FreshTestDir("archive");
    pc::MachineConfig c = kivtest::DefaultConfig();
    c.dataDir = dir;
    return c;
  }
  void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream f(dir / name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  // Writes the member behind `lead` bytes of filler, with filler after it too;
  // returns [start, end).
  std::pair<ArchiveOffset, ArchiveOffset> PutMember(const std::vector<uint8_t>& member, size_t lead = 37,
                                                    size_t tail = 11) {
    std::vector<uint8_t> file(lead, 0xC7);
    file.insert(file.end(), member.begin(), member.end());
    file.insert(file.end(), tail, 0xC9);
    Put("TEST.DAT", file);
    return {ArchiveOffset(lead), ArchiveOffset(lead + member.size())};
  }
  // Runs program code; the exit code of a run-time error, or -1 when it returned.
  int Run(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const pc::ProgramExit& e) {
      return e.code;
    }
    return -1;
  }
  uint8_t Dac(int entry, int component) { return m().vga.dac(entry, component); }
  // A byte of video memory plane p at offset o (0..65535).
  uint8_t Plane(int p, uint32_t o) { return m().vga.plane(p)[o]; }
  std::filesystem::path dir;
};

}  // namespace archivetest
