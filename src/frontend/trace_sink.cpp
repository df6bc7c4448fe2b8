// --trace FILE: one line per event with its virtual time.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frontend/options.h"
#include "frontend/sinks.h"

namespace frontend {

namespace {

class TraceSink : public Sink {
 public:
  explicit TraceSink(const Options& o) : file_(o.trace) {}
  ~TraceSink() override {
    if (out_) std::fclose(out_);
  }

  std::vector<OutputFile> Files() const override { return {{"--trace", file_}}; }

  bool Open(Problem& problem) override {
    out_ = std::fopen(file_.c_str(), "w");
    if (!out_) {
      problem = {1, "cannot write " + file_ + ": " + std::strerror(errno)};
      return false;
    }
    return true;
  }

  void OnTrace(const pc::TraceEvent& e, const pc::Machine& m) override {
    if (!out_ || failed()) return;
    std::fprintf(out_, "%.6f %s %s\n", m.seconds(), pc::TraceCategory(e.kind), pc::TraceText(e).c_str());
    if (std::ferror(out_)) Fail(file_, std::strerror(errno));
  }

  void Finish(const RunEnd&) override {
    if (!out_) return;
    const bool ok = !std::ferror(out_);
    const int err = errno;
    if (std::fclose(out_) != 0 || !ok) Fail(file_, std::strerror(ok ? errno : err));
    out_ = nullptr;
  }

 private:
  std::string file_;
  std::FILE* out_ = nullptr;
};

}  // namespace

std::unique_ptr<Sink> MakeTraceSink(const Options& o) { return std::make_unique<TraceSink>(o); }

}  // namespace frontend
