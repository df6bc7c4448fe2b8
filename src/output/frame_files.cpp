/*
 * Writes pictures as PNG files on worker threads. A job circulates: Take pops it from free_, the
 * caller fills it, Submit numbers and queues it, and Work writes it and puts it back on free_. One
 * mutex guards the queue, the free list and the failure record, but encoding and writing run with
 * it released.
 */
#include "output/frame_files.h"

#include <sched.h>

#include <algorithm>
#include <cstring>

namespace output {

namespace fs = std::filesystem;

FrameFileWriter::FrameFileWriter(int threads, int jobs, PngSettings settings) : settings_(settings) {
  threads = std::max(1, threads);
  for (int i = 0; i < std::max(jobs, threads); ++i) free_.push_back(std::make_unique<Job>());
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

// Workers leave only once the queue is empty, so jobs already queued are still handled before the
// join.
FrameFileWriter::~FrameFileWriter() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int FrameFileWriter::DefaultThreads() {
  int n = int(std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  // One core gives clamp(0, 1, 8) = 1 thread, 16 cores give 8.
  return std::clamp(n - 1, 1, 8);
}

std::unique_ptr<FrameFileWriter::Job> FrameFileWriter::Take() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return !free_.empty(); });
  std::unique_ptr<Job> job = std::move(free_.back());
  free_.pop_back();
  // Only the file list is cleared; the picture, its size and `indexed` keep the previous job's
  // values until the caller sets them.
  job->files.clear();
  return job;
}

void FrameFileWriter::Submit(std::unique_ptr<Job> job) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({submitted_++, std::move(job)});
  }
  queued_.notify_one();
}

bool FrameFileWriter::Finish() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
  return !failed_;
}

void FrameFileWriter::Failure(std::string& file, std::string& reason) const {
  std::lock_guard lock(mutex_);
  file = failedFile_;
  reason = failedReason_;
}

void FrameFileWriter::Work() {
  PngEncoder encoder(settings_);
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return !queue_.empty() || ending_; });
    if (queue_.empty()) return;
    Queued q = std::move(queue_.front());
    queue_.pop_front();
    const bool skip = failed_ && q.number > failedNumber_;
    // Counted under the same lock as the pop, or Finish could see an empty queue while this job is
    // still unwritten.
    ++busy_;
    lock.unlock();
    std::string file, reason;
    const bool ok = skip || WriteJob(encoder, *q.job, file, reason);
    lock.lock();
    --busy_;
    // Jobs overlap, so an earlier one may fail later: if 7 fails and then 5, 5 becomes the
    // recorded failure.
    if (!ok && (!failed_ || q.number < failedNumber_)) {
      failed_ = true;
      failedNumber_ = q.number;
      failedFile_ = file;
      failedReason_ = reason;
    }
    free_.push_back(std::move(q.job));
    // Take and Finish wait on the same condition, so waking just one could pick the wrong waiter.
    done_.notify_all();
  }
}

bool FrameFileWriter::WriteJob(PngEncoder& encoder, const Job& job, std::string& file, std::string& reason) {
  if (job.files.empty()) return true;
  const bool encoded = job.indexed ? encoder.Encode(job.picture, job.width, job.height, &reason)
                                   : encoder.Encode(job.rgb, &reason);
  std::error_code ec;
  const fs::path& first = job.files.front();
  for (const fs::path& f : job.files) {
    file = f.string();
    // symlink_status does not follow links, so a symbolic link is not a regular file here and is
    // not removed.
    if (fs::is_regular_file(fs::symlink_status(f, ec))) fs::remove(f, ec);
    if (&f == &first) {
      // An encoding error is reported only here, once `file` is set, so the failure has a file
      // name to go with its reason.
      if (!encoded || !WriteFileBytes(f, encoder.bytes(), &reason)) return false;
      continue;
    }
    fs::create_hard_link(first, f, ec);
    if (ec && !fs::copy_file(first, f, fs::copy_options::overwrite_existing, ec) &&
        !WriteFileBytes(f, encoder.bytes(), &reason))
      return false;
  }
  return true;
}

bool SamePicture(const pc::IndexedFrame& a, const pc::IndexedFrame& b) {
  if (a.width != b.width || a.height != b.height || a.pixels != b.pixels) return false;
  if (std::memcmp(a.palette, b.palette, sizeof a.palette) == 0) return true;
  // A palette change shows only where a pixel uses the entries it changed.
  bool used[256] = {};
  for (uint8_t p : a.pixels) used[p] = true;
  for (int i = 0; i < 256; ++i)
    if (used[i] && std::memcmp(a.palette + 3 * i, b.palette + 3 * i, 3) != 0) return false;
  return true;
}

}  // namespace output
