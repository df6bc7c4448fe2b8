// The picture members of kiv.dat, by offset.
#include "members.h"

namespace assets {

// They share the PictureFn signature, the double being the detail, so the table below can hold
// them as plain function pointers.
Picture GlyphSheet(double);
Picture TitlePicture(double);
Picture LogoPicture(double);
Picture FacesPicture(double);
Picture MedalPicture(double);
Picture LensPicture(double);
Picture NightPicture(double);
Picture PosterPicture(double);
Picture SkylinePicture(double);
Picture DoorsPicture(double);
Picture TrailPicture(double);
Picture SolidTexturePicture(double);
Picture WaveTexturePicture(double);
Picture CubeNetPicture(double);
Picture CloudSpritesPicture(double);
Picture MemorialPicture(double);
Picture EndSheet1(double);
Picture EndSheet2(double);
Picture EndSheet3(double);
Picture EndSheet4(double);
Picture EndSheet5(double);

// Built on the first call and kept for the program's life, so the reference stays valid. The end
// offsets set only each picture's size; main works out the ends again from all the starts, so both
// must agree or the build stops. Each row starts where the one before it ends, except the title:
// 0x78011..0x78811 is left for the 2048-byte font.
const std::vector<PictureMember>& PictureMembers() {
  static const std::vector<PictureMember> list = {
      {0x1ED50, 0x2302B, "logo", LogoPicture},
      {0x2302B, 0x26799, "officials", FacesPicture},
      {0x26799, 0x29E6A, "medal", MedalPicture},
      {0x29E6A, 0x36405, "plant by night", NightPicture},
      {0x36405, 0x39E94, "warning poster", PosterPicture},
      {0x39E94, 0x3D8A3, "skyline", SkylinePicture},
      {0x3D8A3, 0x42E9C, "solid texture", SolidTexturePicture},
      {0x42E9C, 0x48F53, "cube net", CubeNetPicture},
      {0x48F53, 0x4BAE8, "end sheet: guards", EndSheet1},
      {0x4BAE8, 0x4E690, "end sheet: shooter", EndSheet2},
      {0x4E690, 0x4FD5A, "end sheet: robot", EndSheet3},
      {0x4FD5A, 0x51E14, "end sheet: legs", EndSheet4},
      {0x51E14, 0x53E5D, "core glow", TrailPicture},
      {0x53E5D, 0x5FED8, "doors", DoorsPicture},
      {0x5FED8, 0x61643, "glyph sheet", GlyphSheet},
      {0x61643, 0x6BFA8, "control room", LensPicture},
      {0x6BFA8, 0x6FAAC, "hazard texture", WaveTexturePicture},
      {0x6FAAC, 0x7095A, "cloud sprites", CloudSpritesPicture},
      {0x7095A, 0x78011, "memorial", MemorialPicture},
      {0x78811, 0x79D71, "title", TitlePicture},
      {0x79D71, 0x7B3CE, "end sheet: hit", EndSheet5},
  };
  return list;
}

}  // namespace assets
