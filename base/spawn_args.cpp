#include "base/spawn_args.h"

namespace korvane {

SpawnArgs::SpawnArgs(const std::string& program, const std::vector<std::string>& args, const Environment& env)
    : env_text_(env.entries()) {
  argv_text_.reserve(args.size() + 1);
  argv_text_.push_back(program);
  argv_text_.insert(argv_text_.end(), args.begin(), args.end());
  for (auto& arg : argv_text_) argv_.push_back(arg.data());
  argv_.push_back(nullptr);
  for (auto& entry : env_text_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

}  // namespace korvane
