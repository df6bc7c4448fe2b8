// The DOS services' error codes, file modes and the entry a file search
// finds: shared by the DOS model and the program (platform/pc.h).
#pragma once

#include <cstdint>

namespace dos {
constexpr uint8_t kOk = 0;
constexpr uint8_t kInvalidFunction = 1;
constexpr uint8_t kFileNotFound = 2;
constexpr uint8_t kPathNotFound = 3;
constexpr uint8_t kTooManyOpenFiles = 4;
constexpr uint8_t kAccessDenied = 5;
constexpr uint8_t kInvalidHandle = 6;
constexpr uint8_t kInsufficientMemory = 8;
constexpr uint8_t kInvalidBlock = 9;
constexpr uint8_t kInvalidData = 13;
constexpr uint8_t kNoMoreFiles = 18;

constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2;
constexpr uint8_t kOpenRead = 0, kOpenWrite = 1, kOpenReadWrite = 2;
}  // namespace dos

struct DosFindData {
  uint8_t attribute = 0;
  uint32_t size = 0;
  char name[13] = {};
};
