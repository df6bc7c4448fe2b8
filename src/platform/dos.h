#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct DosFindData;

namespace pc {

class Machine;
struct MachineConfig;

// DOS services on the program's current directory (the data directory of the
// machine's settings): files by 8.3 name, looked up without regard to case,
// never outside that directory; memory in paragraphs from a bounded pool of
// conventional memory; the environment.
class Dos {
 public:
  explicit Dos(Machine& m) : machine_(m) {}
  ~Dos();
  void PowerOn(const MachineConfig& config);

  uint8_t Open(std::string_view name, uint8_t mode, uint16_t& handle);
  uint8_t Close(uint16_t handle);
  uint8_t Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& got);
  uint8_t Seek(uint16_t handle, int32_t offset, uint8_t whence, uint64_t& position);
  // The 32-bit position of the DOS call; a position past 4 GiB - 1 reads as 4 GiB - 1.
  uint8_t Seek(uint16_t handle, int32_t offset, uint8_t whence, uint32_t& position);
  uint8_t FindFirst(std::string_view name, uint8_t attribute, DosFindData& found);

  uint8_t Allocate(uint16_t paragraphs, uint16_t& segment);
  uint8_t Release(uint16_t segment);
  uint32_t freeParagraphs() const;
  uint32_t largestFreeBlock() const;

  std::string GetEnv(std::string_view name) const;
  void SetEnv(std::string_view name, std::string_view value);

  // A name DOS accepts in the current directory: 1-8 characters, optionally a
  // dot and 1-3 more, no path separators, drive letters or wildcards.
  static bool ValidName(std::string_view name);
  // The host file a DOS name stands for, or empty when there is none. Of host
  // names that differ only in case, the one spelled as asked; otherwise the
  // first in byte order (upper case before lower case).
  std::filesystem::path Resolve(std::string_view name) const;
  int openFiles() const;
  void CloseAll();

 private:
  struct Block {
    uint16_t segment;
    uint16_t paragraphs;
    bool used;
  };
  static bool Preferred(std::string_view asked, std::string_view a, std::string_view b);
  Machine& machine_;
  std::filesystem::path dir_;
  std::string programName_;
  std::filesystem::path programPath_;
  std::vector<std::FILE*> files_;  // index = handle - 5
  std::vector<Block> blocks_;
  std::vector<std::pair<std::string, std::string>> env_;
};

}  // namespace pc
