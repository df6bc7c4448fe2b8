// kiv_asset_builder OUT: draws every member, fits each picture to its
// member's exact size, checks the layout and writes the archive.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "members.h"
#include "pcx_writer.h"
#include "platform/rom_font.h"

namespace {

constexpr uint32_t kArchiveSize = 0x7B6CE;

struct Placed {
  uint32_t start;
  std::vector<uint8_t> bytes;
  std::string name;
};

// The result is false in every case, so BuildPicture can return it directly; main follows it with
// a comma and 1 to get the exit code.
bool Fail(const std::string& what) {
  std::fprintf(stderr, "kiv_asset_builder: %s\n", what.c_str());
  return false;
}

std::vector<uint8_t> PaletteBytes(const art::Pal& p) {
  auto b = p.Bytes();
  return {b.begin(), b.end()};
}

// The most detail that still fits, found by bisection; then encoded to size.
bool BuildPicture(const assets::PictureMember& m, std::vector<uint8_t>& out) {
  // 897 bytes are fixed: a 128-byte header, the palette marker and 768 palette bytes. The logo's
  // 17115 bytes thus leave 16218 for pixel data.
  size_t budget = m.end - m.start - 897;
  assets::Picture best = m.make(1.0);
  if (pcx::ShortestData(best.img.px) > budget) {
    double lo = 0, hi = 1;
    // Detail 0 must fit, so best holds a usable picture before the search starts.
    best = m.make(0);
    size_t bare = pcx::ShortestData(best.img.px);
    if (bare > budget)
      return Fail(std::string(m.name) + ": shortest encoding " + std::to_string(bare) + " exceeds " +
                  std::to_string(budget));
    // best is replaced only by pictures that fit, so it stays usable however the size varies with
    // detail; ten halvings narrow the range to 1/1024.
    for (int i = 0; i < 10; ++i) {
      double mid = (lo + hi) / 2;
      assets::Picture p = m.make(mid);
      if (pcx::ShortestData(p.img.px) <= budget) {
        lo = mid;
        best = std::move(p);
      } else {
        hi = mid;
      }
    }
  }
  auto file = pcx::Encode(best.img, best.pal, m.end - m.start);
  if (!file) return Fail(std::string(m.name) + ": cannot be encoded to its size");
  // Decode check: the intended pixels, no more, and the palette marker.
  std::vector<uint8_t> px = pcx::DecodeData(file->data() + 128, file->size() - 897);
  if (px != best.img.px) return Fail(std::string(m.name) + ": decodes to other pixels");
  if ((*file)[file->size() - 769] != 12) return Fail(std::string(m.name) + ": palette marker missing");
  std::fprintf(stderr, "  %-22s %3dx%-3d shortest %6zu of %6zu\n", m.name, best.img.w, best.img.h,
               pcx::ShortestData(best.img.px), budget);
  out = std::move(*file);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kiv_asset_builder OUT.dat\n");
    return 2;
  }
  // The raw members have no stated end; it is derived below from the next start, so each array
  // must have exactly that length.
  std::vector<Placed> members = {
      {0x00000, assets::LensPairs(), "lens destinations"},
      {0x04060, assets::LensBytes(), "lens distances"},
      {0x06090, assets::LensWords(), "lens sources"},
      {0x0E150, assets::RotationTexture(), "rotation texture"},
      {0x1E150, PaletteBytes(assets::CreditsPalette()), "credits palette"},
      {0x1E450, PaletteBytes(assets::CubeLightPalette()), "cube light palette"},
      {0x1E750, PaletteBytes(assets::RisingSpherePalette()), "rising sphere palette"},
      {0x1EA50, PaletteBytes(assets::RotozoomPalette()), "rotation palette"},
      {0x78011, std::vector<uint8_t>(pc::RomFont8x8(), pc::RomFont8x8() + 2048), "font"},
      {0x7B3CE, PaletteBytes(assets::TwinCubesPalette()), "twin cubes palette"},
  };
  for (const auto& m : assets::PictureMembers()) {
    Placed p{m.start, {}, m.name};
    if (!BuildPicture(m, p.bytes)) return 1;
    members.push_back(std::move(p));
  }
  std::vector<uint8_t> archive(kArchiveSize, 0);
  // Index of the member that wrote each byte, -1 for none; this exposes both overlaps and gaps.
  std::vector<int> owner(kArchiveSize, -1);
  // Member boundaries: each ends where the next begins.
  std::vector<uint32_t> starts;
  for (const auto& m : members) starts.push_back(m.start);
  for (size_t i = 0; i < members.size(); ++i) {
    const Placed& m = members[i];
    // The end is the smallest start above this one, so the list needs no sorting. The font at
    // 0x78011 ends where the title starts, 0x78811: 2048 bytes.
    uint32_t end = kArchiveSize;
    for (uint32_t s : starts)
      if (s > m.start && s < end) end = s;
    if (m.bytes.size() != end - m.start)
      return Fail(m.name + ": " + std::to_string(m.bytes.size()) + " bytes, the member holds " +
                  std::to_string(end - m.start)),
             1;
    for (size_t k = 0; k < m.bytes.size(); ++k) {
      // Two members with the same start and equal lengths pass the size check and are caught here.
      if (owner[m.start + k] >= 0) return Fail(m.name + " overlaps " + members[owner[m.start + k]].name), 1;
      owner[m.start + k] = int(i);
      archive[m.start + k] = m.bytes[k];
    }
  }
  for (uint32_t k = 0; k < kArchiveSize; ++k)
    if (owner[k] < 0) return Fail("byte " + std::to_string(k) + " belongs to no member"), 1;
  // 10 raw members and 21 pictures.
  if (members.size() != 31) return Fail("expected 31 members"), 1;
  // Opened only after the layout checks have passed, so a rejected layout leaves an existing file
  // alone. fclose is checked too, since buffered data may fail to reach the file only then.
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(archive.data(), 1, archive.size(), f) != archive.size() || std::fclose(f) != 0)
    return Fail(std::string("cannot write ") + argv[1]), 1;
  return 0;
}
