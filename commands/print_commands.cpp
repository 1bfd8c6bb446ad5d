// Writes the declared commands, their argument and result shapes, the named
// shapes they refer to and the event names as JSON, for the page: its generated
// command types come from this list and its contract test compares with it:
// {"commands":[{"name","run","args":[{"key","type","shape","optional"}],"result"}],
//  "shapes":{name: shape},"events":[names]}.
#include <cstdio>
#include <fstream>

#include "app/events.h"
#include "base/json.h"
#include "commands/registry.h"
#include "commands/shapes.h"

int main(int argc, char** argv) {
  using namespace korvane;
  ordered_json commands = ordered_json::array();
  for (const CommandSpec& command : command_registry().commands()) {
    ordered_json args = ordered_json::array();
    for (const ArgSpec& arg : command.args) {
      args.push_back({{"key", std::string(arg.key)},
                      {"type", std::string(arg_type_name(arg.type))},
                      {"shape", shape_json(arg_shape(arg.type))},
                      {"optional", is_optional(arg.type)}});
    }
    commands.push_back({{"name", std::string(command.name)},
                        {"run", command.run == Run::kSync ? "sync" : "async"},
                        {"args", args},
                        {"result", shape_json(command.result)}});
  }
  ordered_json shapes = ordered_json::object();
  for (const auto& [name, shape] : named_shapes()) shapes[name] = shape_json(shape);
  ordered_json names = ordered_json::array();
  for (std::string_view name : events::kAll) names.push_back(std::string(name));
  const ordered_json out = {{"commands", commands}, {"shapes", shapes}, {"events", names}};
  const std::string text = dump_pretty(out) + "\n";
  if (argc < 2) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << text;
  return file.good() ? 0 : 1;
}
