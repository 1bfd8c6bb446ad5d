// Throughput of the transcript reader on a large generated transcript, shaped like
// a long Claude Code session: prompts, replies, tool calls with sizeable inputs and
// results, thinking blocks, sub-agent lines and task tools. Reports MB/s.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/json.h"
#include "transcripts/reader.h"

namespace {

using korvane::dump_compact;
using korvane::json;

json record(const std::string& type, std::size_t n, json message, bool sidechain = false) {
  return {{"parentUuid", "p-" + std::to_string(n)},
          {"isSidechain", sidechain},
          {"userType", "external"},
          {"cwd", "/home/dana/work/atlas"},
          {"sessionId", "7f3c2a10-5b7e-4c1d-9a2f-0e8d6c4b2a91"},
          {"version", "2.0.31"},
          {"type", type},
          {"message", std::move(message)},
          {"uuid", "u-" + std::to_string(n)},
          {"timestamp", "2025-11-03T09:14:02.101Z"}};
}

json assistant(json item) {
  return {{"model", "claude-sonnet-4-5-20250929"},
          {"role", "assistant"},
          {"content", json::array({std::move(item)})},
          {"usage", {{"input_tokens", 4}, {"output_tokens", 120}}}};
}

// One turn of about 12 KB.
std::string turn(std::size_t n) {
  const std::string body(4000, 'x');
  const std::string id = "toolu_" + std::to_string(n);
  std::string out;
  auto add = [&](const json& line) { out += dump_compact(line) + "\n"; };
  add(record("user", n,
             {{"role", "user"}, {"content", "Please look at module " + std::to_string(n) + " and fix it."}}));
  add(record("assistant", n,
             assistant({{"type", "thinking"}, {"thinking", body.substr(0, 800)}, {"signature", "Eq"}})));
  add(record("assistant", n,
             assistant({{"type", "text"}, {"text", "Reading the module first. " + body.substr(0, 300)}})));
  add(record(
      "assistant", n,
      assistant({{"type", "tool_use"}, {"id", id}, {"name", "Read"}, {"input", {{"file_path", "/src/m.cpp"}}}})));
  add(record("user", n,
             {{"role", "user"},
              {"content", json::array({{{"type", "tool_result"}, {"tool_use_id", id}, {"content", body}}})}}));
  add(record("assistant", n,
             assistant({{"type", "tool_use"},
                        {"id", id + "e"},
                        {"name", "Edit"},
                        {"input",
                         {{"file_path", "/src/m.cpp"},
                          {"old_string", body.substr(0, 1500)},
                          {"new_string", body.substr(0, 1600)}}}})));
  add(record("assistant", n, assistant({{"type", "text"}, {"text", "Working in a sub-agent."}}), true));
  add(record("assistant", n,
             assistant({{"type", "tool_use"},
                        {"id", id + "t"},
                        {"name", "TodoWrite"},
                        {"input", {{"todos", json::array({{{"content", "Fix"}, {"status", "in_progress"}}})}}}})));
  add(record("assistant", n, assistant({{"type", "text"}, {"text", "Done with module " + std::to_string(n) + "."}})));
  return out;
}

class LargeTranscript {
 public:
  LargeTranscript() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvane-bench-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
    path_ = dir_ / "session.jsonl";
    std::ofstream out(path_, std::ios::binary);
    for (std::size_t n = 0; bytes_ < (64u << 20); ++n) {
      const std::string text = turn(n);
      out << text;
      bytes_ += text.size();
    }
  }
  ~LargeTranscript() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::size_t bytes() const { return bytes_; }

 private:
  std::filesystem::path dir_, path_;
  std::size_t bytes_ = 0;
};

void BM_ReadWholeTranscript(benchmark::State& state) {
  static LargeTranscript transcript;
  for (auto _ : state) {
    korvane::TranscriptState reader;
    const auto outcome = korvane::read_transcript(reader, transcript.path());
    benchmark::DoNotOptimize(outcome);
    benchmark::DoNotOptimize(reader.turns.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript.bytes()));
}
BENCHMARK(BM_ReadWholeTranscript)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
