#pragma once
// Process-wide state objects kept by type and handed to every command, hook and
// thread that asks for them. Each type is registered exactly once.
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace korvane {

class ManagedStates {
 public:
  // Registers `state` under its type. A second registration of the same type is a
  // programming error: it prints a line to stderr and ends the process with 101.
  template <class T>
  void manage(std::shared_ptr<T> state) {
    put(std::type_index(typeid(T)), std::static_pointer_cast<void>(std::move(state)), typeid(T).name());
  }
  // The registered state, or null.
  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(find(std::type_index(typeid(T))));
  }

 private:
  void put(std::type_index type, std::shared_ptr<void> state, const char* name);
  std::shared_ptr<void> find(std::type_index type) const;

  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace korvane
