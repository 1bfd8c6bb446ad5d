#include "base/pieces.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

#include "base/threads.h"

namespace korvane {

namespace {

// The processors this process may run on (a process kept to a few of them has
// nothing to gain from more threads), else every processor of the machine.
std::size_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

void for_each_piece(std::size_t count, std::size_t per_thread,
                    const std::function<void(std::size_t, std::size_t)>& fn) {
  const std::size_t processors = usable_processors();
  const std::size_t pieces = std::clamp<std::size_t>(count / std::max<std::size_t>(per_thread, 1), 1, processors);
  std::vector<std::exception_ptr> failed(pieces);
  auto run = [&](std::size_t piece) {
    try {
      fn(count * piece / pieces, count * (piece + 1) / pieces);
    } catch (...) {
      failed[piece] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  std::vector<std::size_t> here{0};
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    auto helper = start_thread([&run, piece] { run(piece); });
    if (helper) {
      helpers.push_back(std::move(*helper));
    } else {
      here.push_back(piece);
    }
  }
  for (std::size_t piece : here) run(piece);
  for (std::thread& t : helpers) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

}  // namespace korvane
