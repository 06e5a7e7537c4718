// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/Result.h"

#include <cstring>

namespace vt {

Error Error::fromErrno(int err, std::string context) {
    char buffer[256];
    // GNU strerror_r: returns the text, which may or may not live in `buffer`.
    const char* text = ::strerror_r(err, buffer, sizeof buffer);
    std::string message = std::move(context);
    if (!message.empty()) message += ": ";
    message += text;
    return Error{err, std::move(message)};
}

}  // namespace vt
