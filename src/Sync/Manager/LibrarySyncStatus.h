// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace vt {

// What library sync is doing, as every sync view shows it. Two values are equal when they
// are of one kind with equal payloads.
struct LibrarySyncStatus {
    enum class Kind { scanning, uploading, error, disabled, idle, paused };

    Kind kind = Kind::disabled;
    std::string text;         // scanning: the folder's name; error: the message
    std::int64_t pending = 0;  // uploading: records waiting, at least 1

    static LibrarySyncStatus scanning(std::string folder) { return {Kind::scanning, std::move(folder), 0}; }
    static LibrarySyncStatus uploading(std::int64_t count) { return {Kind::uploading, {}, count}; }
    static LibrarySyncStatus error(std::string message) { return {Kind::error, std::move(message), 0}; }
    static LibrarySyncStatus disabled() { return {Kind::disabled, {}, 0}; }
    static LibrarySyncStatus idle() { return {Kind::idle, {}, 0}; }
    static LibrarySyncStatus paused() { return {Kind::paused, {}, 0}; }

    bool operator==(const LibrarySyncStatus& other) const {
        if (kind != other.kind) return false;
        switch (kind) {
        case Kind::scanning:
        case Kind::error: return text == other.text;
        case Kind::uploading: return pending == other.pending;
        default: return true;
        }
    }
};

}  // namespace vt
