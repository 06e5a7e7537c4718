// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <string>
#include <string_view>

namespace vt::platform {

struct JSONWriteOptions {
    bool pretty = true;        // two-space indent, "key" : value, one member per line
    bool sortedKeys = true;    // maps are always ordered by key; false keeps that order too
    bool escapeSlashes = false;
};

// JSON text of a Value. Integers print as integers; doubles in the shortest form that reads
// back to the same double, an integral double without a fraction ("1"), always in the C
// locale. Dates print as ISO-8601 text and bytes as base64.
std::string toJSON(const Value& value, const JSONWriteOptions& options = {});

// Parses JSON text. Integers that fit int64 become integers, other numbers doubles.
Result<Value> parseJSON(std::string_view text);

std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace vt::platform
