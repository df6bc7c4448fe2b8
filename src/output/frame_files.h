// Numbered PNG frames written on a few threads while the show runs on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/png_writer.h"
#include "platform/vga_device.h"

namespace output {

// A job holds one picture and the files that show it: the first file is
// encoded and written, each further one becomes a hard link to it (a copy
// where the file system has no links). Every file is made new, so that a link
// left by an earlier run never carries the write into other files. Jobs are
// taken from a fixed set, so that at most that many pictures wait in memory;
// the files come out the same whatever the order the threads finish in.
class FrameFileWriter {
 public:
  struct Job {
    bool indexed = true;
    pc::IndexedFrame picture;  // when indexed, scaled to width x height (0 x 0: as it is)
    int width = 0, height = 0;
    pc::Frame rgb;  // otherwise, as it is
    std::vector<std::filesystem::path> files;
  };

  // threads >= 1; jobs >= threads.
  FrameFileWriter(int threads, int jobs, PngSettings settings = {});
  ~FrameFileWriter();
  FrameFileWriter(const FrameFileWriter&) = delete;
  FrameFileWriter& operator=(const FrameFileWriter&) = delete;

  // A job to fill; waits while all are in use.
  std::unique_ptr<Job> Take();
  void Submit(std::unique_ptr<Job> job);
  // Waits until every job submitted is done; false when a file could not be
  // written (failure() says which and why).
  bool Finish();
  // The first failure in the order the jobs were submitted: after it no file
  // is written.
  bool failed() const { return failed_; }
  void Failure(std::string& file, std::string& reason) const;

  // Threads for a pool on this machine: the cores this process may use, less
  // the one the show runs on, at most 8.
  static int DefaultThreads();

 private:
  struct Queued {
    uint64_t number;
    std::unique_ptr<Job> job;
  };
  void Work();
  bool WriteJob(PngEncoder& encoder, const Job& job, std::string& file, std::string& reason);

  PngSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable queued_, done_;
  std::deque<Queued> queue_;
  std::vector<std::unique_ptr<Job>> free_;
  int busy_ = 0;
  uint64_t submitted_ = 0;
  bool ending_ = false;
  std::atomic<bool> failed_{false};
  uint64_t failedNumber_ = 0;
  std::string failedFile_, failedReason_;
  std::vector<std::thread> threads_;
};

// True when `a` and `b` show the same pixels (each pixel's colour, whatever
// its index).
bool SamePicture(const pc::IndexedFrame& a, const pc::IndexedFrame& b);

}  // namespace output
