/*
 * Turns pictures into PNG files in memory and moves PNGs to and from disk. Both Encode overloads
 * lay out filtered_ as rows led by a filter byte, then Compress wraps that buffer in chunks in
 * png_, which bytes() exposes until the next picture overwrites it. The image data goes through
 * DeflateRuns or through a zlib stream opened once in the constructor and reset for each picture.
 * Failures return false with a reason passed up through Fail. Without zlib, Compress reports
 * failure; without libpng, ReadPng returns false.
 */
#include "output/png_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "output/deflate.h"
#include "output/picture.h"

#ifdef KIV_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef KIV_HAVE_PNG
#include <png.h>
#endif

namespace output {

namespace {

bool Fail(std::string* reason, const std::string& why) {
  if (reason) *reason = why;
  return false;
}

#ifdef KIV_HAVE_ZLIB
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// A chunk whose data is already in place after its length and type.
void EndChunk(std::vector<uint8_t>& out, size_t start) {
  // `start` is the offset of the length field, so 8 bytes of length and type are not data. The
  // IHDR chunk starts at 8, after the signature, and ends at 29: 29 - 8 - 8 = 13 bytes. The CRC
  // covers type and data but not the length, hence start + 4 and length + 4.
  const size_t length = out.size() - start - 8;
  for (int i = 0; i < 4; ++i) out[start + size_t(i)] = uint8_t(length >> (24 - 8 * i));
  Put32(out, uint32_t(crc32(0, out.data() + start + 4, uInt(length + 4))));
}

// Writes a zero length for EndChunk to patch and returns its offset. An offset is used because the
// vector may move as data is appended.
size_t BeginChunk(std::vector<uint8_t>& out, const char* type) {
  const size_t start = out.size();
  Put32(out, 0);
  out.insert(out.end(), type, type + 4);
  return start;
}

int ZlibStrategy(PngSettings::Strategy s) {
  switch (s) {
    case PngSettings::kFiltered:
      return Z_FILTERED;
    case PngSettings::kRle:
      return Z_RLE;
    case PngSettings::kHuffmanOnly:
      return Z_HUFFMAN_ONLY;
    default:
      return Z_DEFAULT_STRATEGY;
  }
}
#endif

}  // namespace

#ifdef KIV_HAVE_ZLIB
// `ready` records that deflateInit2 succeeded; the destructor and Compress rely on it before
// touching `z`. The stream stays at one heap address, which zlib needs because its state points
// back to it.
struct PngEncoder::Stream {
  z_stream z{};
  bool ready = false;
};
#else
struct PngEncoder::Stream {
  bool ready = false;
};
#endif

PngEncoder::PngEncoder(PngSettings settings)
    : stream_(std::make_unique<Stream>()), runs_(settings.strategy == PngSettings::kRuns) {
#ifdef KIV_HAVE_ZLIB
  // Window bits of 15 give the zlib wrapper that PNG requires, and 8 is zlib's usual memory level.
  // With kRuns no zlib state is allocated.
  if (!runs_)
    stream_->ready =
        deflateInit2(&stream_->z, settings.level, Z_DEFLATED, 15, 8, ZlibStrategy(settings.strategy)) == Z_OK;
#else
  (void)settings;
#endif
}

PngEncoder::~PngEncoder() {
#ifdef KIV_HAVE_ZLIB
  if (stream_->ready) deflateEnd(&stream_->z);
#endif
}

bool PngEncoder::Encode(const pc::IndexedFrame& frame, int width, int height, std::string* reason) {
  const int sw = frame.width, sh = frame.height;
  const bool blank = sw == 0 || sh == 0;
  // A zero in either dimension selects the source size for both, which a blank screen cannot
  // supply.
  if (width == 0 || height == 0) {
    if (blank) return Fail(reason, "the picture is empty");
    width = sw;
    height = sh;
  }
  const size_t rowBytes = size_t(width) + 1;
  filtered_.resize(rowBytes * size_t(height));
  static const uint8_t kBlack[3] = {0, 0, 0};
  if (blank) {
    for (int y = 0; y < height; ++y) {
      uint8_t* dst = filtered_.data() + size_t(y) * rowBytes;
      // Zeros under filter None and zeros under Up both decode to index 0, the single black
      // palette entry.
      dst[0] = y > 0 ? 2 : 0;
      std::memset(dst + 1, 0, size_t(width));
    }
    return Compress(width, height, 3, kBlack, 1, reason);
  }
  ScaleMap map;
  // Lends the vectors kept from the last picture to the map so that Build can reuse their storage;
  // they are swapped back after the rows are done.
  map.columns.swap(columns_);
  map.rows.swap(rows_);
  map.Build(sw, sh, width, height);
  const uint8_t* previous = nullptr;
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = frame.pixels.data() + size_t(map.rows[size_t(y)]) * sw;
    uint8_t* __restrict dst = filtered_.data() + size_t(y) * rowBytes;
    // `previous` is the last row written in full, and any rows since then repeat it. Comparing
    // source rows is enough because equal sources scale equally; when enlarging, the pointer test
    // often settles it without memcmp.
    if (previous && (previous == src || std::memcmp(previous, src, size_t(sw)) == 0)) {
      dst[0] = 2;  // Up: the same as the row above
      std::memset(dst + 1, 0, size_t(width));
      continue;
    }
    previous = src;
    dst[0] = 0;
    map.ScaleRow(src, sw, dst + 1);
  }
  columns_.swap(map.columns);
  rows_.swap(map.rows);
  // PLTE must hold 1 to 256 entries.
  const int colours = frame.colours < 1 ? 1 : frame.colours > 256 ? 256 : frame.colours;
  return Compress(width, height, 3, frame.palette, colours, reason);
}

bool PngEncoder::Encode(const pc::Frame& frame, std::string* reason) {
  if (frame.width == 0 || frame.height == 0) return Fail(reason, "the picture is empty");
  const size_t stride = size_t(frame.width) * 3, rowBytes = stride + 1;
  filtered_.resize(rowBytes * frame.height);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* src = frame.rgb.data() + size_t(y) * stride;
    uint8_t* __restrict dst = filtered_.data() + size_t(y) * rowBytes;
    // The y > 0 test comes first, since the first row has nothing before it to compare with.
    if (y > 0 && std::memcmp(src - stride, src, stride) == 0) {
      dst[0] = 2;
      std::memset(dst + 1, 0, stride);
      continue;
    }
    dst[0] = 1;  // Sub: each byte less the one a pixel to its left
    // The first pixel has no left neighbour, so its three bytes are stored as they are.
    // Differences wrap modulo 256: 10 after 250 is stored as 16, and the decoder's 250 + 16 wraps
    // back to 10.
    for (size_t i = 0; i < stride; ++i) dst[1 + i] = uint8_t(src[i] - (i >= 3 ? src[i - 3] : 0));
  }
  return Compress(frame.width, frame.height, 2, nullptr, 0, reason);
}

bool PngEncoder::Compress(int width, int height, int colourType, const uint8_t* palette, int colours,
                          std::string* reason) {
#ifdef KIV_HAVE_ZLIB
  if (!runs_ && !stream_->ready) return Fail(reason, "cannot encode: out of memory");
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  png_.assign(kSignature, kSignature + 8);
  size_t chunk = BeginChunk(png_, "IHDR");
  Put32(png_, uint32_t(width));
  Put32(png_, uint32_t(height));
  // Bit depth 8, the colour type (3 palette, 2 RGB), then compression, filter method and
  // interlace, all 0.
  for (uint8_t b : {uint8_t(8), uint8_t(colourType), uint8_t(0), uint8_t(0), uint8_t(0)}) png_.push_back(b);
  EndChunk(png_, chunk);
  if (palette) {
    chunk = BeginChunk(png_, "PLTE");
    png_.insert(png_.end(), palette, palette + 3 * colours);
    EndChunk(png_, chunk);
  }
  chunk = BeginChunk(png_, "IDAT");
  if (runs_) {
    DeflateRuns(filtered_.data(), filtered_.size(), png_);
  } else {
    z_stream& z = stream_->z;
    // Clears the previous picture's state and total_out but keeps the level, strategy and
    // allocations.
    deflateReset(&z);
    const size_t at = png_.size();
    // deflateBound is the worst case, so one Z_FINISH call has room to end the stream. next_out is
    // taken after the resize because that may move the buffer; the excess is trimmed with
    // total_out.
    png_.resize(at + deflateBound(&z, uLong(filtered_.size())));
    z.next_in = filtered_.data();
    z.avail_in = uInt(filtered_.size());
    z.next_out = png_.data() + at;
    z.avail_out = uInt(png_.size() - at);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) return Fail(reason, "cannot encode the picture");
    png_.resize(at + z.total_out);
  }
  EndChunk(png_, chunk);
  chunk = BeginChunk(png_, "IEND");
  EndChunk(png_, chunk);
  return true;
#else
  (void)width;
  (void)height;
  (void)colourType;
  (void)palette;
  (void)colours;
  return Fail(reason, "built without zlib");
#endif
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                    std::string* reason) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Fail(reason, std::strerror(errno));
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Saved at once because fclose may change errno. fclose is checked too, as buffered bytes may
  // reach the disk only there.
  int writeError = errno;
  bool closed = std::fclose(f) == 0;
  if (!written || !closed) return Fail(reason, std::strerror(written ? errno : writeError));
  return true;
}

bool WritePng(const std::filesystem::path& path, const pc::Frame& frame, std::string* reason) {
  // Encoded in memory first, so that a failing disk shows as one failing write.
  PngEncoder encoder({6, PngSettings::kFiltered});
  // If encoding fails, the path is never opened, so a file already there keeps its contents.
  return encoder.Encode(frame, reason) && WriteFileBytes(path, encoder.bytes(), reason);
}

bool ReadPng(const std::filesystem::path& path, pc::Frame& frame) {
#ifdef KIV_HAVE_PNG
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Must be set before PNG_IMAGE_SIZE, which computes from it, and before the final read, which
  // converts to it.
  image.format = PNG_FORMAT_RGB;
  frame.width = uint16_t(image.width);
  frame.height = uint16_t(image.height);
  frame.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, frame.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
#else
  (void)path;
  (void)frame;
  return false;
#endif
}

}  // namespace output
