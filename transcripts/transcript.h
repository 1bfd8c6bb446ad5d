#pragma once
// Following Claude Code transcripts.
namespace korvane {

// The managed state of followed transcripts: one mutex over a map from session id
// to a followed transcript with its own lock (map first, entry second).
class Transcripts {
 public:
  Transcripts() = default;
};

}  // namespace korvane
