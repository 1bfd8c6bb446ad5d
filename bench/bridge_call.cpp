// One call over the browser host's bridge, timed from its send to the last byte
// of its answer: what a page waits for. Used by the transcript benchmark.
//
// Usage: bridge_call <port> <token> <cmd> <args JSON> [<cmd> <args JSON>]...
//   Runs the calls one after the other on one connection and prints one line
//   {"seconds","bytes"} a call.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ws_client.h"

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 3) % 2 != 0) {
    std::fprintf(stderr, "usage: bridge_call <port> <token> <cmd> <args JSON> [<cmd> <args JSON>]...\n");
    return 2;
  }
  bench::Client client(std::atoi(argv[1]), argv[2]);
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string out;
    client.call(out, argv[i], argv[i + 1]);
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    client.send_all(out);
    while (client.read_answers(&bytes) == 0) {
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"seconds\":%.4f,\"bytes\":%zu}\n", seconds, bytes);
  }
  return 0;
}
