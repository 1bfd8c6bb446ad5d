#pragma once
// The fast JSON reader (simdjson) for texts read often and whole, giving the
// same values as the JSON library's tolerant parse.
#include <simdjson.h>

#include <string_view>

#include "base/json.h"

namespace korvane {

// Any value of the fast reader's document, in full, as the JSON library would
// have read it: integers from 0 up are unsigned, later duplicate keys win.
json to_json(simdjson::dom::element value);

// parse_json's value for `text`, read by the fast reader; whatever that reader
// refuses or reads otherwise than the JSON library gets the library's own verdict.
json parse_json_fast(std::string_view text);

}  // namespace korvane
