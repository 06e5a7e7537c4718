// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/ZUVEFeedbackEntry.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <cmath>
#include <vector>

namespace vt {

namespace {

// Medium date ("14 Dec 2026"), short time ("05:30"), in the user's locale.
std::string formattedMoment(double ms) {
    // ICU takes the time style before the date style. Its dates are milliseconds since 1970, the
    // unit of ts, so no conversion is needed. A failure at any step gives an empty string.
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format = udat_open(UDAT_SHORT, UDAT_MEDIUM, uloc_getDefault(), nullptr, -1, nullptr, -1, &status);
    if (U_FAILURE(status) || !format) return {};
    std::vector<UChar> buffer(128);
    int32_t length = udat_format(format, ms, buffer.data(), int32_t(buffer.size()), nullptr, &status);
    // On overflow udat_format returns the length it needs: for 200 units the buffer grows to 201,
    // with room for the terminator. status must be reset first, because ICU functions do nothing
    // when handed a failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        buffer.resize(std::size_t(length) + 1);
        length = udat_format(format, ms, buffer.data(), int32_t(buffer.size()), nullptr, &status);
    }
    // Closed before the status check, so the error return does not leak the formatter.
    udat_close(format);
    if (U_FAILURE(status)) return {};
    // A UTF-16 unit needs at most 3 bytes in UTF-8, and a surrogate pair 4 for its two units, so
    // 10 units fit in 31 bytes with the terminator.
    std::string out(std::size_t(length) * 3 + 1, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &written, buffer.data(), length, &status);
    if (U_FAILURE(status)) return {};
    out.resize(std::size_t(written));
    return out;
}

}  // namespace

// Unset optionals are left out rather than written as null; fromValue reads both as unset.
Value ZUVEFeedbackEntry::toValue() const {
    ValueMap map;
    map["text"] = Value(text);
    map["imageCount"] = Value(imageCount);
    map["ts"] = Value(ts);
    if (ok) map["ok"] = Value(*ok);
    if (err) map["err"] = Value(*err);
    if (queued) map["queued"] = Value(*queued);
    return Value(std::move(map));
}

// Strict on purpose of type: text, imageCount and ts must be present and readable, and an optional
// field of the wrong type rejects the entry too. The chat model then discards the whole stored
// history, so a new field should be optional here.
std::optional<ZUVEFeedbackEntry> ZUVEFeedbackEntry::fromValue(const Value& value) {
    const ValueMap* map = value.asMap();
    if (!map) return std::nullopt;
    auto member = [&](const char* key) -> const Value* {
        auto found = map->find(key);
        return found == map->end() ? nullptr : &found->second;
    };
    ZUVEFeedbackEntry entry;
    const Value* text = member("text");
    const Value* count = member("imageCount");
    const Value* ts = member("ts");
    if (!text || !text->asString() || !count || !ts) return std::nullopt;
    entry.text = *text->asString();
    const auto countNumber = count->asInt();
    const auto tsNumber = ts->asDouble();
    if (!countNumber || !tsNumber) return std::nullopt;
    entry.imageCount = *countNumber;
    entry.ts = *tsNumber;
    if (const Value* ok = member("ok"); ok && !ok->isNull()) {
        if (!ok->asBool()) return std::nullopt;
        entry.ok = *ok->asBool();
    }
    if (const Value* err = member("err"); err && !err->isNull()) {
        if (!err->asString()) return std::nullopt;
        entry.err = *err->asString();
    }
    if (const Value* queued = member("queued"); queued && !queued->isNull()) {
        if (!queued->asBool()) return std::nullopt;
        entry.queued = *queued->asBool();
    }
    return entry;
}

// ok outranks queued: an entry with ok false and queued true reads as failed.
std::string ZUVEFeedbackEntry::statusText() const {
    if (ok) return *ok ? "✓ sent" : "✗ failed";
    return queued.value_or(false) ? "⏳ queued" : "…";
}

// The paperclip appears from one attachment up, so 2 gives "📎2" before the date and 0 gives
// nothing.
std::string ZUVEFeedbackEntry::statusLine(const ZUVEFeedbackEntry& entry) {
    std::string line;
    if (entry.imageCount >= 1) line += "📎" + std::to_string(entry.imageCount) + "  ";
    return line + formattedMoment(entry.ts) + "  " + entry.statusText();
}

}  // namespace vt
