// Reads one transcript file the way a pane opening it does and reports the time
// and memory: `transcript_read FILE [CYCLES]`. With CYCLES > 1 the file is opened
// and closed that many times, printing the resident memory after each close, to
// show whether freed memory goes back to the system. `transcript_read FILE
// --update` writes the update a pane would receive instead, to compare readers
// byte for byte.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "transcripts/reader.h"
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
  const int cycles = argc > 2 ? std::stoi(argv[2]) : 1;
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t turns = 0;
    long open_kib = 0;
    {
      korvane::TranscriptState state;
      korvane::read_transcript(state, argv[1]);
      turns = state.turns.size();
      open_kib = resident_kib();
    }
    malloc_trim(0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("cycle %d: %zu turns in %.3f s, resident while open %ld KiB, after close %ld KiB\n", cycle, turns,
                seconds, open_kib, resident_kib());
  }
  return 0;
}
