#include "platform/dos.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "platform/dos_codes.h"
#include "platform/machine.h"

namespace pc {

namespace {
constexpr int kMaxFiles = 15;  // 20 handles less the five standard ones
constexpr uint16_t kFirstHandle = 5;

std::string Upper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool NameChar(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (std::isalnum(u)) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

// DOS wildcard match of an 8.3 pattern against an upper-case name.
bool WildMatch(std::string_view pat, std::string_view name) {
  // Without a dot the extension is empty, so "*" matches names that have no extension, while "*.*"
  // matches names with or without one.
  auto split = [](std::string_view s) {
    size_t dot = s.find('.');
    return dot == std::string_view::npos ? std::pair{s, std::string_view{}}
                                         : std::pair{s.substr(0, dot), s.substr(dot + 1)};
  };
  // Both sides are padded with spaces to the field width, so "A?" matches "A": the '?' consumes a
  // pad.
  auto part = [](std::string_view p, std::string_view n, size_t width) {
    for (size_t i = 0; i < width; ++i) {
      char pc = i < p.size() ? p[i] : ' ';
      char nc = i < n.size() ? n[i] : ' ';
      if (pc == '*') return true;
      if (pc == '?') continue;
      if (pc != nc) return false;
    }
    return true;
  };
  auto [pb, pe] = split(pat);
  auto [nb, ne] = split(name);
  return part(pb, nb, 8) && part(pe, ne, 3);
}
}  // namespace

Dos::~Dos() { CloseAll(); }

void Dos::PowerOn(const MachineConfig& config) {
  CloseAll();
  dir_ = config.dataDir;
  programName_ = Upper(config.programFileName);
  programPath_ = config.programFilePath;
  env_ = config.environment;
  blocks_.clear();
  // A kilobyte is 64 paragraphs. The pool ends at segment A000h and the cap keeps its start at
  // 1000h or above: 512 KB gives 8000h paragraphs from 2000h.
  uint32_t paragraphs = uint32_t(config.freeMemoryKB) * 64;
  if (paragraphs > 0x9000) paragraphs = 0x9000;
  blocks_.push_back({uint16_t(0xA000 - paragraphs), uint16_t(paragraphs), false});
}

bool Dos::ValidName(std::string_view name) {
  size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  // A trailing dot is refused here. A second dot lands in ext and fails NameChar, so "A.B.C" is
  // refused too.
  if (dot != std::string_view::npos && ext.empty()) return false;
  for (char c : base)
    if (!NameChar(c)) return false;
  for (char c : ext)
    if (!NameChar(c)) return false;
  return true;
}

// Among host names that differ only in case, the spelling asked for wins;
// otherwise the first in byte order, which puts upper case before lower case.
bool Dos::Preferred(std::string_view asked, std::string_view a, std::string_view b) {
  // Yields false when both equal the asked name, as std::sort needs from a strict ordering.
  if (a == asked || b == asked) return a == asked && b != asked;
  return a < b;
}

std::filesystem::path Dos::Resolve(std::string_view name) const {
  if (!ValidName(name)) return {};
  std::string upper = Upper(name);
  // The program's own file is tested first and hides a file of the same name in the data
  // directory.
  if (!programPath_.empty() && upper == programName_) return programPath_;
  std::error_code ec;
  std::filesystem::path best;
  std::string bestName;
  // With ec given, a directory that can't be opened yields an empty range, and the name counts as
  // not found.
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string host = entry.path().filename().string();
    if (Upper(host) != upper) continue;
    // The host lists entries in no fixed order, so the whole directory is scanned and the best
    // spelling kept.
    if (best.empty() || Preferred(name, host, bestName)) {
      best = entry.path();
      bestName = std::move(host);
    }
  }
  return best;
}

uint8_t Dos::Open(std::string_view name, uint8_t mode, uint16_t& handle) {
  handle = 0;
  // Tested ahead of ValidName, which would also refuse these characters but lead to a different
  // error code.
  if (name.find_first_of("/\\:") != std::string_view::npos) return dos::kPathNotFound;
  if (!ValidName(name)) return dos::kFileNotFound;
  if ((mode & 7) != dos::kOpenRead) return dos::kAccessDenied;  // the data directory is read-only
  std::filesystem::path path = Resolve(name);
  if (path.empty()) return dos::kFileNotFound;
  // The lowest free slot is reused, so a closed handle's number comes back with the next
  // successful Open. Slots 0 to 14 give handles 5 to 19.
  size_t slot = 0;
  while (slot < files_.size() && files_[slot]) ++slot;
  if (slot >= kMaxFiles) return dos::kTooManyOpenFiles;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return dos::kAccessDenied;
  // The table grows only once fopen has succeeded, so a failed Open leaves it as it was.
  if (slot == files_.size()) files_.push_back(nullptr);
  files_[slot] = f;
  handle = uint16_t(kFirstHandle + slot);
  machine_.SpendInstructions(2000);
  return dos::kOk;
}

uint8_t Dos::Close(uint16_t handle) {
  // A handle below 5 wraps to a huge slot number; the range tests on the next line reject it
  // before files_ is indexed.
  size_t slot = size_t(handle) - kFirstHandle;
  if (handle < kFirstHandle || slot >= files_.size() || !files_[slot]) return dos::kInvalidHandle;
  std::fclose(files_[slot]);
  // The slot is emptied, not erased, because erasing would shift the slots behind it and change
  // what their handles mean.
  files_[slot] = nullptr;
  machine_.SpendInstructions(500);
  return dos::kOk;
}

uint8_t Dos::Read(uint16_t handle, void* buffer, uint16_t count, uint16_t& got) {
  got = 0;
  size_t slot = size_t(handle) - kFirstHandle;
  if (handle < kFirstHandle || slot >= files_.size() || !files_[slot]) return dos::kInvalidHandle;
  // Reaching the end of the file is no error: the call returns kOk with got below count, or 0 when
  // nothing is left.
  got = uint16_t(std::fread(buffer, 1, count, files_[slot]));
  // A DOS call plus the copy; disk time is not modelled (the cache holds the files).
  machine_.SpendInstructions(300 + count / 2u);
  return dos::kOk;
}

uint8_t Dos::Seek(uint16_t handle, int32_t offset, uint8_t whence, uint64_t& position) {
  position = 0;
  size_t slot = size_t(handle) - kFirstHandle;
  if (handle < kFirstHandle || slot >= files_.size() || !files_[slot]) return dos::kInvalidHandle;
  if (whence > dos::kSeekEnd) return dos::kInvalidFunction;
  std::FILE* f = files_[slot];
  off_t base = 0;
  if (whence == dos::kSeekCur) base = ftello(f);
  if (whence == dos::kSeekEnd) {
    fseeko(f, 0, SEEK_END);
    base = ftello(f);
  }
  // Done in off_t so a negative offset works from any base: -100 from the end of a 1000-byte file
  // gives 900. A target past the end is accepted.
  off_t target = base + offset;
  if (target < 0) return dos::kInvalidFunction;  // before the start of the file
  fseeko(f, target, SEEK_SET);
  position = uint64_t(target);
  machine_.SpendInstructions(300);
  return dos::kOk;
}

uint8_t Dos::Seek(uint16_t handle, int32_t offset, uint8_t whence, uint32_t& position) {
  uint64_t wide = 0;
  // The 64-bit argument selects the other overload, so this does not call itself. On failure wide
  // stays 0 and so does position.
  uint8_t rc = Seek(handle, offset, whence, wide);
  position = uint32_t(std::min<uint64_t>(wide, UINT32_MAX));
  return rc;
}

uint8_t Dos::FindFirst(std::string_view name, uint8_t attribute, DosFindData& found) {
  found = {};
  if (name.find_first_of("/\\:") != std::string_view::npos) return dos::kPathNotFound;
  std::string pat = Upper(name);
  machine_.SpendInstructions(3000);
  struct Candidate {
    std::string dosName, hostName;  // the program's own file has no host name
    std::filesystem::path path;
  };
  // Candidates are collected and sorted before matching, so the answer does not depend on the
  // host's directory order.
  std::vector<Candidate> candidates;
  std::error_code ec;
  if (!programPath_.empty()) candidates.push_back({programName_, "", programPath_});
  for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
    if (!entry.is_regular_file(ec)) continue;  // directories and devices are not listed
    std::string host = entry.path().filename().string();
    std::string n = Upper(host);
    if (ValidName(n)) candidates.push_back({n, host, entry.path()});
  }
  // By DOS name; of names differing only in case, the one Open would take first.
  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    if (a.dosName != b.dosName) return a.dosName < b.dosName;
    // The program's file sorts ahead of a host file with the same DOS name, in line with Resolve.
    if (a.hostName.empty() || b.hostName.empty()) return a.hostName.empty() && !b.hostName.empty();
    return Preferred(name, a.hostName, b.hostName);
  });
  for (const Candidate& c : candidates) {
    if (!WildMatch(pat, c.dosName)) continue;
    // The requested attribute doesn't filter files; it only decides whether the archive bit is
    // reported.
    found.attribute = dos::kAttrArchive & attribute ? dos::kAttrArchive : 0;
    found.size = uint32_t(std::min<uintmax_t>(std::filesystem::file_size(c.path, ec), UINT32_MAX));
    // Twelve characters hold 8 + dot + 3. The limit matters for programName_, which has not been
    // through ValidName.
    std::copy_n(c.dosName.c_str(), std::min<size_t>(c.dosName.size(), 12), found.name);
    return dos::kOk;
  }
  return dos::kNoMoreFiles;
}

uint8_t Dos::Allocate(uint16_t paragraphs, uint16_t& segment) {
  segment = 0;
  // A zero request takes one paragraph, so each used block has a segment of its own.
  if (paragraphs == 0) paragraphs = 1;
  for (size_t i = 0; i < blocks_.size(); ++i) {
    // A copy, because the insert below may move the vector's storage while b is still needed.
    Block b = blocks_[i];
    if (b.used || b.paragraphs < paragraphs) continue;
    blocks_[i] = {b.segment, paragraphs, true};
    // First fit, with the rest kept as a free block right behind: 100h paragraphs from 8000h at
    // 2000h leave 7F00h at 2100h.
    if (b.paragraphs > paragraphs)
      blocks_.insert(blocks_.begin() + i + 1,
                     {uint16_t(b.segment + paragraphs), uint16_t(b.paragraphs - paragraphs), false});
    segment = b.segment;
    machine_.SpendInstructions(500);
    return dos::kOk;
  }
  return dos::kInsufficientMemory;
}

uint8_t Dos::Release(uint16_t segment) {
  for (size_t i = 0; i < blocks_.size(); ++i) {
    // Only the exact start of a used block matches, so releasing it twice ends in kInvalidBlock.
    if (blocks_[i].segment != segment || !blocks_[i].used) continue;
    blocks_[i].used = false;
    // The following block is merged first, while index i still holds, then the result goes into
    // the preceding one. No two free blocks stay adjacent, which largestFreeBlock and Allocate
    // rely on.
    if (i + 1 < blocks_.size() && !blocks_[i + 1].used) {
      blocks_[i].paragraphs = uint16_t(blocks_[i].paragraphs + blocks_[i + 1].paragraphs);
      blocks_.erase(blocks_.begin() + i + 1);
    }
    if (i > 0 && !blocks_[i - 1].used) {
      blocks_[i - 1].paragraphs = uint16_t(blocks_[i - 1].paragraphs + blocks_[i].paragraphs);
      blocks_.erase(blocks_.begin() + i);
    }
    machine_.SpendInstructions(300);
    return dos::kOk;
  }
  return dos::kInvalidBlock;
}

uint32_t Dos::freeParagraphs() const {
  uint32_t n = 0;
  for (const Block& b : blocks_)
    if (!b.used) n += b.paragraphs;
  return n;
}

uint32_t Dos::largestFreeBlock() const {
  uint32_t n = 0;
  for (const Block& b : blocks_)
    if (!b.used) n = std::max<uint32_t>(n, b.paragraphs);
  return n;
}

std::string Dos::GetEnv(std::string_view name) const {
  std::string upper = Upper(name);
  for (const auto& [k, v] : env_)
    if (Upper(k) == upper) return v;
  // An unset variable and one set to an empty value look the same to the caller.
  return {};
}

void Dos::SetEnv(std::string_view name, std::string_view value) {
  std::string upper = Upper(name);
  for (auto& [k, v] : env_)
    if (Upper(k) == upper) {
      // An existing entry keeps its place and the spelling of its key; a new one is stored in
      // upper case.
      v = value;
      return;
    }
  env_.push_back({upper, std::string(value)});
}

int Dos::openFiles() const {
  return int(std::count_if(files_.begin(), files_.end(), [](std::FILE* f) { return f != nullptr; }));
}

void Dos::CloseAll() {
  // By reference, so the slot itself is cleared and a repeated call, as from the destructor,
  // closes nothing twice.
  for (std::FILE*& f : files_)
    if (f) {
      std::fclose(f);
      f = nullptr;
    }
}

}  // namespace pc
