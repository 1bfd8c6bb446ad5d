#pragma once
// Work over many items split into pieces run side by side, for a first reading
// of many small files that would otherwise wait on one thread.
#include <cstddef>
#include <functional>

namespace korvane {

// Runs `fn(from, to)` over [0, count) in pieces of at least `per_thread` items,
// one piece a thread (the caller's among them, at most one a processor), and
// returns when all are done. A piece whose thread cannot start runs on the
// caller's; an exception of a piece is thrown here once all have ended.
void for_each_piece(std::size_t count, std::size_t per_thread,
                    const std::function<void(std::size_t from, std::size_t to)>& fn);

}  // namespace korvane
