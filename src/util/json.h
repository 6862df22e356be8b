// The launcher's JSON value: nlohmann's ordered_json, so a record is written with its keys in
// the order it declares them and a payload reaches the page in the order it was built.
#pragma once

#include <nlohmann/json.hpp>

namespace vl {

using Json = nlohmann::ordered_json;

}  // namespace vl
