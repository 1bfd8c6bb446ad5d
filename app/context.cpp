#include "app/context.h"

namespace korvane {

std::expected<Context, std::string> build_context() { return Context{}; }

}  // namespace korvane
