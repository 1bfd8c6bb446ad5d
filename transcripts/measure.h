#pragma once
// Turn durations of past turns.
namespace korvane {

// The managed state: a per-transcript cache of turn durations.
class History {
 public:
  History() = default;
};

}  // namespace korvane
