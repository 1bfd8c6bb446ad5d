/*
 * Describes JSON values as trees of `Shape` nodes, writes such a tree out as JSON and checks
 * parsed values against one. The builders fill just the members a node's kind uses, and the writer
 * and the checker read them back by the same convention, so a kind has to change in all three
 * together. A named shape holds no more than its name, which the checker looks up in the table
 * passed to it. The checker walks value and shape side by side and gives the path and reason of a
 * disagreement, or none when the value fits.
 */
#include "app/shape.h"

#include <fmt/format.h>

#include <utility>

namespace korvane {
namespace shape {

namespace {
Shape of(Shape::Kind kind) {
  Shape s;
  s.kind = kind;
  return s;
}
}  // namespace

Shape any() { return of(Shape::Kind::kAny); }
Shape null() { return of(Shape::Kind::kNull); }
Shape boolean() { return of(Shape::Kind::kBool); }
Shape number() { return of(Shape::Kind::kNumber); }
Shape text() { return of(Shape::Kind::kText); }

Shape literal(std::string_view value) {
  Shape s = of(Shape::Kind::kLiteral);
  s.text = value;
  return s;
}

// The item shape goes to `items[0]`, where the writer and the checker look for it; `map` uses the
// same slot for the shape its members share.
Shape array(Shape item) {
  Shape s = of(Shape::Kind::kArray);
  s.items.push_back(std::move(item));
  return s;
}

Shape tuple(std::vector<Shape> items) {
  Shape s = of(Shape::Kind::kTuple);
  s.items = std::move(items);
  return s;
}

Shape map(Shape value) {
  Shape s = of(Shape::Kind::kMap);
  s.items.push_back(std::move(value));
  return s;
}

Shape object(std::vector<ShapeField> fields) {
  Shape s = of(Shape::Kind::kObject);
  s.fields = std::move(fields);
  return s;
}

// Members that `fields` does not name are let through, while the named ones are still checked.
Shape open_object(std::vector<ShapeField> fields) {
  Shape s = object(std::move(fields));
  s.open = true;
  return s;
}

Shape one_of(std::vector<Shape> items) {
  Shape s = of(Shape::Kind::kUnion);
  s.items = std::move(items);
  return s;
}

// `null()` comes second because a failed union reports its first alternative: `nullable(number())`
// against "x" says a number was expected, not null.
Shape nullable(Shape inner) { return one_of({std::move(inner), null()}); }

Shape named(std::string_view name) {
  Shape s = of(Shape::Kind::kNamed);
  s.text = name;
  return s;
}

// An empty list gives a union without alternatives, which no value fits.
Shape literals(std::vector<std::string_view> values) {
  std::vector<Shape> items;
  for (std::string_view v : values) items.push_back(literal(v));
  return one_of(std::move(items));
}

ShapeField field(std::string_view key, Shape shape) { return {std::string(key), std::move(shape), false}; }
// The member may be absent, but one that is present has to fit, so an explicit null fails unless
// the shape takes null.
ShapeField opt(std::string_view key, Shape shape) { return {std::string(key), std::move(shape), true}; }

}  // namespace shape

ordered_json shape_json(const Shape& shape) {
  using K = Shape::Kind;
  auto list = [](const std::vector<Shape>& items) {
    ordered_json out = ordered_json::array();
    for (const Shape& item : items) out.push_back(shape_json(item));
    return out;
  };
  switch (shape.kind) {
    case K::kUndeclared:
      return "undeclared";
    case K::kAny:
      return "unknown";
    case K::kNull:
      return "null";
    case K::kBool:
      return "boolean";
    case K::kNumber:
      return "number";
    case K::kText:
      return "string";
    case K::kLiteral:
      // A braced list of pairs that each begin with a string becomes an object, so the literal `a`
      // is written as {"literal":"a"}.
      return {{"literal", shape.text}};
    case K::kArray:
      return {{"array", shape_json(shape.items.at(0))}};
    case K::kTuple:
      return {{"tuple", list(shape.items)}};
    case K::kMap:
      return {{"record", shape_json(shape.items.at(0))}};
    case K::kUnion:
      return {{"oneOf", list(shape.items)}};
    case K::kNamed:
      return {{"ref", shape.text}};
    case K::kObject: {
      ordered_json fields = ordered_json::array();
      for (const ShapeField& f : shape.fields) {
        fields.push_back({{"key", f.key}, {"shape", shape_json(f.shape)}, {"optional", f.optional}});
      }
      return {{"object", fields}, {"open", shape.open}};
    }
  }
  return "undeclared";
}

// Appends to `out` without clearing it, and a name used twice appears twice. Names are not
// followed, so shapes that refer to each other cause no endless walk.
void collect_names(const Shape& shape, std::vector<std::string>& out) {
  if (shape.kind == Shape::Kind::kNamed) out.push_back(shape.text);
  for (const Shape& item : shape.items) collect_names(item, out);
  for (const ShapeField& f : shape.fields) collect_names(f.shape, out);
}

namespace {

// The key is not escaped: a member `a.b` of the root reads `$.a.b`, just like `b` inside `a`.
// Paths are for people to read.
std::string child_path(const std::string& path, std::string_view key) { return fmt::format("{}.{}", path, key); }

template <class J>
std::string got(const J& value) {
  // Otherwise the type name and the text would give "null null".
  if (value.is_null()) return "null";
  std::string text = value.dump();
  // 37 bytes and three dots make 40, so a text of exactly 40 stays whole and one of 41 is cut.
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return fmt::format("{} {}", value.type_name(), text);
}

// Recursion extends `path` by one step per level: {"a":[1,"x"]} against an object whose `a` is an
// array of numbers gives `$.a[1]: expected number, got string "x"`.
template <class J>
std::optional<std::string> mismatch(const J& value, const Shape& shape, const NamedShapes& named,
                                    const std::string& path) {
  using K = Shape::Kind;
  // Returns an optional rather than a string, so that it can stand opposite `std::nullopt` in the
  // conditional expressions below.
  auto expected = [&](std::string_view what) {
    return std::optional<std::string>(fmt::format("{}: expected {}, got {}", path, what, got(value)));
  };
  switch (shape.kind) {
    case K::kUndeclared:
      return fmt::format("{}: no shape is declared", path);
    case K::kAny:
      return std::nullopt;
    case K::kNull:
      return value.is_null() ? std::nullopt : expected("null");
    case K::kBool:
      return value.is_boolean() ? std::nullopt : expected("boolean");
    case K::kNumber:
      return value.is_number() ? std::nullopt : expected("number");
    case K::kText:
      return value.is_string() ? std::nullopt : expected("string");
    case K::kLiteral:
      // The type test has to come first, as `get_ref` throws for a value that is not a string.
      return value.is_string() && value.template get_ref<const std::string&>() == shape.text
                 ? std::nullopt
                 : expected(fmt::format("\"{}\"", shape.text));
    case K::kArray: {
      if (!value.is_array()) return expected("array");
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto m = mismatch(value[i], shape.items[0], named, fmt::format("{}[{}]", path, i))) return m;
      }
      return std::nullopt;
    }
    case K::kTuple: {
      // The length must match exactly, which also keeps `items[i]` in range below.
      if (!value.is_array() || value.size() != shape.items.size()) {
        return expected(fmt::format("array of {}", shape.items.size()));
      }
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto m = mismatch(value[i], shape.items[i], named, fmt::format("{}[{}]", path, i))) return m;
      }
      return std::nullopt;
    }
    case K::kMap: {
      if (!value.is_object()) return expected("object");
      for (const auto& [key, member] : value.items()) {
        if (auto m = mismatch(member, shape.items[0], named, child_path(path, key))) return m;
      }
      return std::nullopt;
    }
    case K::kObject: {
      if (!value.is_object()) return expected("object");
      // Declared members are checked first, in declared order, so a missing or unfit one is
      // reported before an undeclared one.
      for (const ShapeField& f : shape.fields) {
        auto it = value.find(f.key);
        if (it == value.end()) {
          if (f.optional) continue;
          return fmt::format("{}: member {} is missing", path, f.key);
        }
        if (auto m = mismatch(*it, f.shape, named, child_path(path, f.key))) return m;
      }
      if (shape.open) return std::nullopt;
      for (const auto& [key, member] : value.items()) {
        bool declared = false;
        for (const ShapeField& f : shape.fields) declared = declared || f.key == key;
        if (!declared) return fmt::format("{}: member {} is not declared", path, key);
      }
      return std::nullopt;
    }
    case K::kUnion: {
      std::optional<std::string> first;
      for (const Shape& item : shape.items) {
        auto m = mismatch(value, item, named, path);
        if (!m) return std::nullopt;
        // Later reasons are dropped, but later alternatives are still tried, since one that fits
        // makes the whole union fit.
        if (!first) first = std::move(m);
      }
      // The first alternative's reason reads best for the usual `T | null`.
      return first ? first : expected("one of no shapes");
    }
    case K::kNamed: {
      auto it = named.find(shape.text);
      // An unknown name is reported like a mismatch instead of throwing. A known one keeps `path`,
      // as a reference adds no level to the value.
      if (it == named.end()) return fmt::format("{}: no shape is named {}", path, shape.text);
      return mismatch(value, it->second, named, path);
    }
  }
  return fmt::format("{}: no shape is declared", path);
}

}  // namespace

std::optional<std::string> shape_mismatch(const json& value, const Shape& shape, const NamedShapes& named) {
  return mismatch(value, shape, named, "$");
}

// With several unfit members in a map, the one reported may differ from the `json` overload's:
// that type iterates by sorted key, this one in insertion order.
std::optional<std::string> shape_mismatch(const ordered_json& value, const Shape& shape, const NamedShapes& named) {
  return mismatch(value, shape, named, "$");
}

}  // namespace korvane
