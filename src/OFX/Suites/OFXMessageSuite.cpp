// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Suites/OFXMessageSuite.h"

#include "Utils/Logging/Log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace vt {

namespace {

// Turns plug-in messages into log lines: the two variadic entry points format their arguments into
// a buffer of this size, log the text with its type and answer OK. Persistent messages are only
// logged, not stored, so clearing one merely checks the handle.
constexpr std::size_t kMessageBufferSize = 1024;

std::string formatted(const char* format, va_list args) {
    if (!format) return {};
    char buffer[kMessageBufferSize];
    // Longer text is cut to 1023 characters plus the terminator. That still returns a positive
    // count, so only a formatting error yields an empty string.
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    return written < 0 ? std::string() : std::string(buffer);
}

// Type "abc" with the persistent tag gives "[OFX abc persistent] text"; a null type shows as "?".
void logMessage(const char* type, const std::string& tag, const std::string& text) {
    VT_LOG("[OFX " + std::string(type ? type : "?") + tag + "] " + text);
}

OfxStatus message(void*, const char* messageType, const char*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    logMessage(messageType, "", text);
    return kOfxStatOK;
}

OfxStatus setPersistentMessage(void*, const char* messageType, const char*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatted(format, args);
    va_end(args);
    logMessage(messageType, " persistent", text);
    return kOfxStatOK;
}

OfxStatus clearPersistentMessage(void* handle) { return handle ? kOfxStatOK : kOfxStatErrBadHandle; }

constexpr OfxMessageSuiteV2 kMessageSuite{message, setPersistentMessage, clearPersistentMessage};

}  // namespace

const OfxMessageSuiteV2& ofxMessageSuite() { return kMessageSuite; }

}  // namespace vt
