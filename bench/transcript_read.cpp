// Reads one transcript file the way a pane opening it does and reports the time
// and memory: `transcript_read FILE [CYCLES]`. With CYCLES > 1 the file is opened
// and closed that many times, printing the resident memory after each close, to
// show whether freed memory goes back to the system. `transcript_read FILE
// --update` writes the update a pane would receive instead, to compare readers
// byte for byte. `transcript_read FILE --tail N` times reading the last N turns
// from the file's end, as the first open of a long session does.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "transcripts/reader.h"
#include "transcripts/tail.h"
#include "transcripts/transcript.h"

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// CPU seconds of the whole process so far, all its threads.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: transcript_read FILE [CYCLES]\n");
    return 2;
  }
  if (argc > 2 && std::string(argv[2]) == "--update") {
    korvane::TranscriptState state;
    korvane::read_transcript(state, argv[1]);
    const std::string update = korvane::write_transcript_update(korvane::transcript_update("s", state, argv[1], 0));
    std::fwrite(update.data(), 1, update.size(), stdout);
    return 0;
  }
  if (argc > 3 && std::string(argv[2]) == "--tail") {
    for (int round = 0; round < 5; ++round) {
      const double cpu_before = cpu_seconds();
      const auto start = std::chrono::steady_clock::now();
      const auto tail = korvane::read_transcript_tail(argv[1], std::stoul(argv[3]));
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!tail) return 1;
      std::printf("last %zu of %zu turns in %.3f s (%.3f s of CPU)\n", tail->state.turns.held(),
                  tail->state.turns.size(), took, cpu_seconds() - cpu_before);
    }
    return 0;
  }
  const int cycles = argc > 2 ? std::stoi(argv[2]) : 1;
  const auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    std::size_t turns = 0;
    long open_kib = 0;
    double read_seconds = 0;
    auto state = std::make_unique<korvane::TranscriptState>();
    korvane::read_transcript(*state, argv[1]);
    read_seconds = since(start);
    turns = state->turns.size();
    open_kib = resident_kib();
    const auto closing = std::chrono::steady_clock::now();
    state.reset();
    malloc_trim(0);
    const double close_seconds = since(closing);
    std::printf(
        "cycle %d: %zu turns read in %.3f s (%.3f s of CPU), closed in %.3f s; resident while open %ld KiB, "
        "after close %ld KiB\n",
        cycle, turns, read_seconds, cpu_seconds() - cpu_before, close_seconds, open_kib, resident_kib());
  }
  return 0;
}
