#pragma once
// The declared shape of a JSON value a command answers or reads, in a small type
// language that reads as the page's TypeScript: primitives, literals, arrays,
// tuples, string-keyed maps, objects, unions and named shapes. The build lists
// every command's shapes in commands.json, the page's types are generated from
// that list, and the command tests check each answer against its declaration.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace korvane {

struct ShapeField;

struct Shape {
  enum class Kind {
    kUndeclared,  // the default of a declaration that states none; the registry test rejects it
    kAny,         // any JSON value (`unknown`)
    kNull,
    kBool,
    kNumber,
    kText,
    kLiteral,  // the one string `text`
    kArray,    // of items[0]
    kTuple,    // of items, in order
    kMap,      // an object whose every member is items[0] (`Record<string, T>`)
    kObject,   // fields; other members only when `open`
    kUnion,    // one of items
    kNamed,    // the named shape `text`
  };
  Kind kind = Kind::kUndeclared;
  std::string text;
  std::vector<Shape> items;
  std::vector<ShapeField> fields;
  bool open = false;
};

struct ShapeField {
  std::string key;
  Shape shape;
  bool optional = false;  // the member may be absent (null only when the shape allows it)
};

// Named shapes by name, each defined once (commands/shapes.cpp).
using NamedShapes = std::map<std::string, Shape, std::less<>>;

// Builders, written as the TypeScript they stand for.
namespace shape {
Shape any();
Shape null();
Shape boolean();
Shape number();
Shape text();
Shape literal(std::string_view value);
Shape array(Shape item);
Shape tuple(std::vector<Shape> items);
Shape map(Shape value);
Shape object(std::vector<ShapeField> fields);
// An object that may carry members besides its fields (records written by
// other programs and passed on as they stand).
Shape open_object(std::vector<ShapeField> fields);
Shape one_of(std::vector<Shape> items);
Shape nullable(Shape inner);
Shape named(std::string_view name);
// One literal string of several.
Shape literals(std::vector<std::string_view> values);
ShapeField field(std::string_view key, Shape shape);
ShapeField opt(std::string_view key, Shape shape);  // may be absent
}  // namespace shape

// The shape as the build writes it to commands.json: "string", "number",
// "boolean", "null", "unknown", or {"literal"}, {"array"}, {"tuple"}, {"record"},
// {"oneOf"}, {"ref"}, {"object": [{"key","shape","optional"}], "open"}.
ordered_json shape_json(const Shape& shape);

// Where `value` departs from `shape` ("$.sessions[0].cwd: expected string, got
// number"), or nothing when it conforms. A name `named` lacks is a departure.
std::optional<std::string> shape_mismatch(const json& value, const Shape& shape, const NamedShapes& named);
std::optional<std::string> shape_mismatch(const ordered_json& value, const Shape& shape, const NamedShapes& named);

// Every named shape `shape` refers to, directly or through its parts.
void collect_names(const Shape& shape, std::vector<std::string>& out);

}  // namespace korvane
