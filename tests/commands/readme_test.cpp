// Every command line in the README's code blocks runs, in a scratch copy of
// the checkout's build folder, and must exit 0 and write what it names.
//
// The rules, as the README states them:
// - Commands sit in fenced blocks marked `sh`, one per line; other fenced
//   blocks (`text`) are not run. An indented or unmarked code block is an
//   error, so that no command escapes the test.
// - Each block starts in the checkout's root; a `cd DIR` line moves the
//   following lines of the block there.
// - Not run, and listed in the test's output: scripts under scripts/ (`bash
//   scripts/...`; they build the whole checkout, run every suite or write into
//   the source tree: they are the test command itself or its peers) and the
//   benchmarks (build/kiv_bench_*: minutes of measuring that a test must not
//   time). Everything else runs.
// - The show (kiv) runs without a display, so headless, and stops 4 virtual
//   seconds after its start point unless the line gives its own --stop-at.
// - Outputs: kiv's --record, --wav, --trace, --screenshot files and --frames
//   folder; for the other commands every argument that did not exist before
//   and ends in '/' or in .png, .wav, .mp4, .trace, .txt, .csv or .md. Each
//   must exist afterwards, not empty.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "frontend/options.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

struct Line {
  int number;
  std::string text;
};
struct Block {
  int line = 0;  // of the opening fence
  std::string language;
  std::vector<Line> lines;
};

void PrintTo(const Block& b, std::ostream* os) {
  *os << "the " << b.language << " block at README.md:" << b.line;
}

fs::path Readme() { return fs::path(KIV_SOURCE_DIR) / "README.md"; }

// The fenced blocks, and an error for each code block that is not one.
std::vector<Block> ReadBlocks(const fs::path& file, std::vector<std::string>* errors = nullptr) {
  std::ifstream f(file);
  std::vector<Block> blocks;
  std::string text;
  bool inFence = false, previousBlank = true;
  for (int n = 1; std::getline(f, text); ++n) {
    if (text.starts_with("```")) {
      if (!inFence) {
        blocks.push_back({n, text.substr(3), {}});
        if (errors && blocks.back().language.empty())
          errors->push_back("line " + std::to_string(n) + ": a code block without a language (sh or text)");
      }
      inFence = !inFence;
    } else if (inFence) {
      blocks.back().lines.push_back({n, text});
    } else if (errors && previousBlank && (text.starts_with("    ") || text.starts_with("\t")) &&
               text.find_first_not_of(" \t") != std::string::npos) {
      errors->push_back("line " + std::to_string(n) + ": an indented code block (fence it as sh or text)");
    }
    if (!inFence) previousBlank = text.find_first_not_of(" \t") == std::string::npos;
  }
  return blocks;
}

// Words as the shell splits them (quotes kept out), up to a comment.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        word += c;
    } else if (c == '\'' || c == '"') {
      quote = c;
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '#' && !inWord) {
      break;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Why a command is not run, or "" when it runs.
std::string Skipped(const std::vector<std::string>& words) {
  const std::string& program = words[0];
  if ((program == "bash" || program == "sh") && words.size() > 1 && words[1].starts_with("scripts/"))
    return "a top-level script (builds the checkout, runs the suites or writes into the source tree)";
  if (program.starts_with("scripts/")) return "a top-level script";
  if (fs::path(program).filename().string().starts_with("kiv_bench_")) return "a benchmark (it measures)";
  return "";
}

// The scratch checkout: build/ holds links to the built programs and a copy
// of the data, so that every output lands in the scratch folder.
fs::path MakeScratch() {
  const fs::path root = kivtest::FreshTestDir("commands") / "checkout";
  fs::create_directories(root / "build" / "data");
  for (const auto& e : fs::directory_iterator(KIV_BINARY_DIR)) {
    struct stat st {};
    if (e.is_regular_file() && ::stat(e.path().c_str(), &st) == 0 && (st.st_mode & S_IXUSR))
      fs::create_symlink(e.path(), root / "build" / e.path().filename());
  }
  for (const auto& e : fs::directory_iterator(kivtest::DataDir()))
    if (e.is_regular_file()) fs::copy_file(e.path(), root / "build" / "data" / e.path().filename());
  return root;
}

const std::string kShowEnv = "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy ";

// When each scene starts, from one headless run's trace (only when a line
// starts the show at a scene).
double SceneStart(const fs::path& scratch, const std::string& scene) {
  static std::map<std::string, double> starts;
  if (starts.empty()) {
    const fs::path trace = scratch / "scene-starts.trace";
    kivtest::Shell("cd " + Quoted((scratch / "build" / "data").string()) + " && " + kShowEnv +
                   "../kiv --headless --no-progress --stop-at 10:00 --trace " + Quoted(trace.string()) +
                   " >/dev/null");
    for (const kivtest::TraceEvent& e : kivtest::ReadTrace(trace))
      if (e.category == "scene" && e.text.ends_with(" start"))
        starts.emplace(e.text.substr(0, e.text.size() - 6), e.t);
  }
  auto it = starts.find(scene);
  return it == starts.end() ? -1 : it->second;
}

// The files and folders a command promises, relative to where it runs.
std::vector<std::string> Outputs(const std::vector<std::string>& words, bool show, const fs::path& cwd) {
  std::vector<std::string> out;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool hasValue = i + 1 < words.size();
    if (show) {
      if (hasValue && (w == "--record" || w == "--wav" || w == "--trace" || w == "--frames"))
        out.push_back(words[i + 1]);
      frontend::Screenshot s;
      if (hasValue && w == "--screenshot" && frontend::ParseScreenshot(words[i + 1], s))
        out.push_back(s.file);
      continue;
    }
    std::error_code ec;
    if (fs::exists(cwd / w, ec)) continue;
    for (const char* suffix : {"/", ".png", ".wav", ".mp4", ".trace", ".txt", ".csv", ".md"})
      if (w.ends_with(suffix)) out.push_back(w);
  }
  return out;
}

class ReadmeBlock : public ::testing::TestWithParam<Block> {};

TEST_P(ReadmeBlock, EveryCommandRunsAndWritesWhatItNames) {
  const Block& block = GetParam();
  const fs::path scratch = MakeScratch();
  fs::path cwd = scratch;
  for (const Line& line : block.lines) {
    const std::vector<std::string> words = Words(line.text);
    if (words.empty()) continue;
    const std::string where = "README.md:" + std::to_string(line.number) + ": " + line.text;
    if (words[0] == "cd") {
      ASSERT_EQ(words.size(), 2u) << where;
      cwd = cwd / words[1];
      ASSERT_TRUE(fs::is_directory(cwd)) << where;
      continue;
    }
    if (std::string why = Skipped(words); !why.empty()) {
      std::cout << "not run: " << where << " (" << why << ")\n";
      continue;
    }
    const bool show = fs::path(words[0]).filename() == "kiv";
    std::string command = line.text;
    if (show) {
      double start = 0, stop = -1;
      for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "--stop-at") frontend::ParseTime(words[i + 1], stop);
        if (words[i] == "--start-at" && !frontend::ParseTime(words[i + 1], start))
          start = SceneStart(scratch, words[i + 1]);
      }
      if (start < 0) {
        ADD_FAILURE() << where << ": no such scene in a headless run";
        continue;
      }
      // The extra option goes right after the program, before any comment.
      const size_t program = command.find(words[0]) + words[0].size();
      if (stop < 0) command.insert(program, " --stop-at " + std::to_string(start + 4));
      command = kShowEnv + command;
    }
    const std::vector<std::string> outputs = Outputs(words, show, cwd);
    kivtest::ShellResult r = kivtest::Shell("cd " + Quoted(cwd.string()) + " && " + command + " </dev/null");
    EXPECT_EQ(r.code, 0) << where << "\n" << r.out.substr(0, 2000);
    for (const std::string& o : outputs) {
      const fs::path p = cwd / o;
      std::error_code ec;
      const bool there = fs::is_directory(p, ec) ? !fs::is_empty(p, ec) : fs::file_size(p, ec) > 0 && !ec;
      EXPECT_TRUE(there) << where << ": " << o << " is missing or empty";
    }
  }
}

std::vector<Block> CommandBlocks() {
  std::vector<Block> blocks;
  for (Block& b : ReadBlocks(Readme()))
    if (b.language == "sh") blocks.push_back(std::move(b));
  return blocks;
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeBlock, ::testing::ValuesIn(CommandBlocks()),
                         [](const ::testing::TestParamInfo<Block>& info) {
                           return "line" + std::to_string(info.param.line);
                         });

// No command can slip past the test as an unmarked or indented block, and
// the README does show the show and the tool at work.
TEST(Readme, EveryCodeBlockIsFencedWithALanguage) {
  std::vector<std::string> errors;
  std::vector<Block> blocks = ReadBlocks(Readme(), &errors);
  for (const std::string& e : errors) ADD_FAILURE() << "README.md " << e;
  bool kiv = false, kivtool = false;
  for (const Block& b : blocks)
    for (const Line& l : b.lines) {
      std::vector<std::string> w = Words(l.text);
      if (b.language != "sh" || w.empty()) continue;
      kiv |= fs::path(w[0]).filename() == "kiv";
      kivtool |= fs::path(w[0]).filename() == "kivtool";
    }
  EXPECT_TRUE(kiv && kivtool) << "the README's sh blocks were not found";
}

// The rules above on a small README of our own: code blocks that would escape,
// the lines skipped, the words and the outputs expected.
TEST(Readme, TheRulesFindBlocksSkipsAndOutputs) {
  const fs::path dir = kivtest::FreshTestDir("commands");
  std::ofstream(dir / "README.md")
      << "text\n\n    indented\n\n```\nbare\n```\n\n```sh\nbash scripts/x.sh\n```\n";
  std::vector<std::string> errors;
  std::vector<Block> blocks = ReadBlocks(dir / "README.md", &errors);
  EXPECT_EQ(errors.size(), 2u);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_NE(Skipped(Words(blocks[1].lines[0].text)), "");
  EXPECT_EQ(Skipped(Words("build/kivtool archive x # bash scripts/y")), "");
  EXPECT_EQ(Words("a 'b c' \"d\" e#f # g"), (std::vector<std::string>{"a", "b c", "d", "e#f"}));
  EXPECT_EQ(Outputs(Words("t make out.png --x in.png dir/ # c.png"), false, dir),
            (std::vector<std::string>{"out.png", "in.png", "dir/"}));
  EXPECT_EQ(Outputs(Words("../kiv --wav a.wav --screenshot 1:30:b.png --frames f x.png"), true, dir),
            (std::vector<std::string>{"a.wav", "b.png", "f"}));
}

}  // namespace
