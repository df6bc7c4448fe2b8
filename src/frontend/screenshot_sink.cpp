// --screenshot T:FILE: the frame shown at virtual time T.
#include "frontend/options.h"
#include "frontend/sinks.h"
#include "output/png_writer.h"

namespace frontend {

namespace {

class ScreenshotSink : public Sink {
 public:
  explicit ScreenshotSink(const Options& o) : shots_(o.screenshots), done_(o.screenshots.size(), false) {}

  std::vector<OutputFile> Files() const override {
    std::vector<OutputFile> files;
    for (const Screenshot& s : shots_) files.push_back({"--screenshot", s.file});
    return files;
  }

  bool Check(const Options& o, Problem& problem) override {
    for (const Screenshot& s : shots_)
      if (o.stopAt >= 0 && s.seconds > o.stopAt) {
        problem = {2, "--screenshot at " + TimeText(s.seconds) + " comes after --stop-at " +
                          TimeText(o.stopAt) + ": " + s.file + " would never be written"};
        return false;
      }
    return true;
  }

  Need Needs(const pc::Machine& m, bool) override {
    for (size_t i = 0; i < shots_.size(); ++i)
      if (Due(i, m)) return Need::kCopy;
    return Need::kNothing;
  }

  void OnRetrace(Retrace& r) override {
    for (size_t i = 0; i < shots_.size(); ++i)
      if (Due(i, r.machine)) Take(i, r.pictures);
  }

  // The last picture stays on the screen after the program ends: screenshots
  // asked for later show it.
  // A run cut short takes none of the shots still to come: each is named.
  void Finish(const RunEnd& end) override {
    std::string missed;
    for (size_t i = 0; i < shots_.size(); ++i) {
      if (done_[i]) continue;
      if (!end.cutShort) {
        Take(i, end.screen);
      } else {
        missed += (missed.empty() ? "" : ", ") + shots_[i].file + " (at " + TimeText(shots_[i].seconds) + ")";
      }
    }
    if (!missed.empty())
      Fail(missed, "the run ended at " + TimeText(end.machine.seconds()) + ", before its time");
  }

 private:
  // The picture on the screen at the shot's time: that of the last retrace
  // at or before it.
  bool Due(size_t i, const pc::Machine& m) const { return !done_[i] && OnScreenBy(m, shots_[i].seconds); }
  void Take(size_t i, Pictures& pictures) {
    std::string reason;
    if (!output::WritePng(shots_[i].file, pictures.Picture(), &reason)) Fail(shots_[i].file, reason);
    done_[i] = true;
  }

  std::vector<Screenshot> shots_;
  std::vector<bool> done_;
};

}  // namespace

std::unique_ptr<Sink> MakeScreenshotSink(const Options& o) { return std::make_unique<ScreenshotSink>(o); }

}  // namespace frontend
