#pragma once
// The first reading of many transcript lines at once: a large block (the first
// open of a long session) is split at line ends and its lines are read on several
// threads, the results kept in line order, so the turn reader can apply them one
// after the other exactly as it would one line at a time.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "transcripts/prepared_record.h"

namespace korvane {

class LineBatchReader {
 public:
  // Reads on `helpers` threads of its own (fewer when no more can be started);
  // with none, on the caller's thread in `wait`.
  explicit LineBatchReader(unsigned helpers);
  ~LineBatchReader();
  LineBatchReader(const LineBatchReader&) = delete;
  LineBatchReader& operator=(const LineBatchReader&) = delete;

  // Starts reading every line of `block`, which holds whole lines each ended by
  // '\n' and stays readable, for `transcript_line_padding` bytes past its end,
  // until `wait` returns.
  void start(std::string_view block);
  // The lines of the started block, made ready (see `prepare_transcript_line`):
  // one list a piece, pieces in order. Valid until the next `start`. Each thread
  // frees what it built, which keeps the allocator from moving memory between
  // threads.
  const std::vector<std::vector<PreparedRecord>>& wait();

 private:
  void work(std::size_t piece);
  void serve(std::size_t piece);

  std::mutex mutex_;
  std::condition_variable start_, done_;
  std::uint64_t round_ = 0;
  std::size_t busy_ = 0;
  bool stop_ = false;
  std::vector<std::string_view> pieces_;
  std::vector<std::vector<PreparedRecord>> read_;
  std::vector<std::exception_ptr> failed_;
  std::vector<std::thread> helpers_;
};

// Helper threads worth using for `bytes` still to read: smaller reads (every
// append of a live session) are done on the calling thread alone.
unsigned line_batch_helpers(std::uint64_t bytes);

}  // namespace korvane
