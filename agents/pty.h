#pragma once
// Terminal sessions driven by the page.
namespace korvane {

// The managed state of terminal sessions: a map from terminal key to session.
class Ptys {
 public:
  Ptys() = default;
};

}  // namespace korvane
