// kivtool archive FILE: lists the members of kiv.dat and checks each one.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive_reader.h"
#include "kivtool.h"

namespace {

// Equals the end of the last entry in Members(), so the two must change together.
constexpr uint32_t kArchiveSize = 0x7B6CE;

// Empty when the member is sound, else what is wrong with it.
std::string Check(kivtool::ProgramDecoder& dec, const kivtool::MemberInfo& m, std::string& detail) {
  const std::vector<uint8_t>& b = dec.bytes();
  // Tested first, since the reads below rely on the whole range being in the file.
  if (m.end > b.size()) return "past the end of the file";
  const uint8_t* p = b.data() + m.start;
  size_t size = m.end - m.start;
  switch (m.kind) {
    case kivtool::Kind::kPalette:
    case kivtool::Kind::kFont:
    case kivtool::Kind::kTexture:
    case kivtool::Kind::kLensBytes:
      // Palette entries are 6-bit VGA levels. The other kinds in this group pass on their range
      // alone.
      if (m.kind == kivtool::Kind::kPalette)
        for (size_t i = 0; i < size; ++i)
          if (p[i] > 63) return "value above 63 at byte " + std::to_string(i);
      return {};
    case kivtool::Kind::kLensPairs:
      for (size_t i = 0; i < size; i += 2) {
        // Offsets are signed, so FF is -1. The limit is a radius of 60: (60, 0) gives 3600 and
        // passes, (43, 42) gives 3613 and fails.
        int dx = int8_t(p[i]), dy = int8_t(p[i + 1]);
        if (dx * dx + dy * dy > 60 * 60) return "destination point far outside the lens";
      }
      return {};
    case kivtool::Kind::kLensWords:
      for (size_t i = 0; i < size; i += 4) {
        // Signed words, low byte first: C0 FE is -320, the lowest column still accepted.
        int sx = int16_t(p[i] | p[i + 1] << 8), sy = int16_t(p[i + 2] | p[i + 3] << 8);
        if (sx < -320 || sx > 320 || sy < -200 || sy > 200) return "source point off the picture";
      }
      return {};
    case kivtool::Kind::kPicture: {
      // Keeps the fixed header and palette offsets below inside the member, and meets the length
      // Decode needs to fill in width and pixels.
      if (size < 897) return "too small for a PCX file";
      if (p[0] != 10 || p[1] != 5 || p[2] != 1 || p[3] != 8 || p[65] != 1)
        return "header is not an 8-bit single-plane run-length PCX of version 5";
      // The marker stands just before the closing 768 bytes, 256 colours of three bytes.
      if (p[size - 769] != 12) return "palette marker 12 missing";
      kivtool::Decoded d = dec.Decode(m.start, m.end);
      if (d.error != 0) return "the loader reports error " + std::to_string(d.error);
      // Division drops a part row: 64100 pixels at width 320 show as 320x200, and the remainder of
      // 100 is reported further down.
      uint64_t rows = d.width ? d.pixels / d.width : 0;
      detail = std::to_string(d.width) + "x" + std::to_string(rows);
      // Must come before the modulo, which a width of 0 would break.
      if (d.width != 320) return "width " + std::to_string(d.width) + ", the scenes expect 320";
      if (d.pixels % d.width) return std::to_string(d.pixels) + " pixels: not whole rows";
      // A picture may have fewer than 200 rows if the scenes read no further: with minRows 20,
      // anything from 20 to 200 passes.
      if (rows < uint64_t(m.minRows))
        return "only " + std::to_string(rows) + " rows, " + std::to_string(m.minRows) + " needed";
      if (rows > 200) return std::to_string(rows) + " rows, more than the screen holds";
      return {};
    }
  }
  return {};
}

constexpr const char* kHelp =
    "usage: kivtool archive FILE\n"
    "Lists the 31 members of kiv.dat (start, end, size, kind, name) and checks each one:\n"
    "palettes in 0..63, the lens tables in range, every picture decoded by the show's own\n"
    "loader at the size its scenes read. Exit 1 when the file or a member is faulty.\n";

int Run(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (kivtool::IsOption(argv[i]))
      return kivtool::BadUsage("archive", std::string("unknown option ") + argv[i]);
  if (argc != 2) return kivtool::BadUsage("archive", argc < 2 ? "no FILE given" : "one FILE only");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(argv[1], ec))
    return kivtool::Failure("archive", std::string("no file ") + argv[1]);
  kivtool::ProgramDecoder dec(argv[1]);
  if (!dec.ok()) return kivtool::Failure("archive", std::string("cannot read ") + argv[1]);
  bool bad = false;
  if (dec.fileSize() != kArchiveSize) {
    std::printf("file size %llu, expected %u\n", static_cast<unsigned long long>(dec.fileSize()),
                kArchiveSize);
    bad = true;
  }
  std::printf("%-8s %-8s %6s  %-10s %-22s %-8s %s\n", "start", "end", "size", "kind", "member", "pixels",
              "check");
  for (const auto& m : kivtool::Members()) {
    std::string detail;
    std::string problem = Check(dec, m, detail);
    bad = bad || !problem.empty();
    std::printf("%06Xh  %06Xh  %6u  %-10s %-22s %-8s %s\n", m.start, m.end, m.end - m.start,
                kivtool::KindName(m.kind), m.name, detail.c_str(), problem.empty() ? "ok" : problem.c_str());
  }
  std::printf(bad ? "archive has faults\n" : "archive ok\n");
  return bad ? 1 : 0;
}

KivtoolCommand reg("archive", "archive FILE               list and check the members of kiv.dat", kHelp, Run);

}  // namespace
