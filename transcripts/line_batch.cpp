#include "transcripts/line_batch.h"

#include <algorithm>

#include "base/threads.h"

namespace korvane {
namespace {

constexpr std::uint64_t kParallelFrom = 4 << 20;
// Two readers take turns (one reads a block while the lines of the one before
// are applied), each with this many threads at most.
constexpr unsigned kMaxHelpers = 3;

}  // namespace

unsigned line_batch_helpers(std::uint64_t bytes) {
  if (bytes < kParallelFrom) return 0;
  return std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMaxHelpers);
}

LineBatchReader::LineBatchReader(unsigned helpers) {
  for (unsigned i = 0; i < helpers; ++i) {
    auto helper = start_thread([this, i] { serve(i); });
    if (!helper) break;  // the pieces are fewer, that is all
    helpers_.push_back(std::move(*helper));
  }
  read_.resize(std::max<std::size_t>(helpers_.size(), 1));
  failed_.resize(read_.size());
}

LineBatchReader::~LineBatchReader() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void LineBatchReader::work(std::size_t piece) {
  std::vector<PreparedRecord>& out = read_[piece];
  out.clear();
  failed_[piece] = nullptr;
  if (piece >= pieces_.size()) return;
  try {
    const std::string_view text = pieces_[piece];
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
      out.push_back(prepare_transcript_line_padded(text.substr(start, nl - start)));
      start = nl + 1;
    }
  } catch (...) {
    failed_[piece] = std::current_exception();
  }
}

void LineBatchReader::serve(std::size_t piece) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stop_ || round_ != seen; });
    if (stop_) {
      lock.unlock();
      read_[piece].clear();
      return;
    }
    seen = round_;
    lock.unlock();
    work(piece);
    lock.lock();
    if (--busy_ == 0) done_.notify_one();
  }
}

void LineBatchReader::start(std::string_view block) {
  // Pieces end at line ends, so each holds whole lines.
  pieces_.clear();
  const std::size_t count = read_.size();
  std::size_t from = 0;
  for (std::size_t i = 1; i < count; ++i) {
    const std::size_t nl = block.find('\n', std::max(from, block.size() * i / count));
    if (nl == std::string_view::npos || nl + 1 >= block.size()) break;
    pieces_.push_back(block.substr(from, nl + 1 - from));
    from = nl + 1;
  }
  pieces_.push_back(block.substr(from));
  if (helpers_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    busy_ = helpers_.size();
    ++round_;
  }
  start_.notify_all();
}

const std::vector<std::vector<PreparedRecord>>& LineBatchReader::wait() {
  if (helpers_.empty()) {
    work(0);
  } else {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
  }
  for (const std::exception_ptr& e : failed_) {
    if (e) std::rethrow_exception(e);
  }
  return read_;
}

}  // namespace korvane
