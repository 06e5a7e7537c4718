// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"
#include "Platform/System/BootID.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt {

// An append-only record, in the cache folder, of the images whose levels changed: every level
// the cache writes is noted there, by whichever process writes it. A reader keeps the position
// it read to and later learns which images changed since, without listing each image's folder.
//
// On disk: ".level-changes" starts with a line naming its generation (random), the one it
// follows and the boot of the machine it was written in (platform::bootID); each further line
// is "<image folder name> <level size>[,<level size>…]". Past rotateAtBytes it becomes
// ".level-changes.1" and a new generation begins. Writers and readers take
// ".level-changes.lock" (flock), so two processes never interleave or rotate under each other.
// Whenever the record cannot vouch for a span (no position, a generation it no longer keeps, a
// line that does not parse, a torn last line), the reader is told that anything may have
// changed; a note that cannot be written removes the record, with the same effect.
//
// Notes are not synced to the disk one by one: every process reads them from the same page
// cache, and only a machine that stops without writing it out (a crash, a power cut) can lose
// them, the levels they name kept or not. A record written in an earlier boot vouches for
// nothing: the first writer or reader of a boot starts a generation that follows none.
class LevelChangeLog {
public:
    struct Position {
        std::string generation;
        std::int64_t offset = 0;

        std::string text() const;
        static std::optional<Position> parse(std::string_view text);
        bool operator==(const Position&) const = default;
    };
    // The levels noted per image folder name.
    using Changes = std::unordered_map<std::string, std::vector<Resolution>>;
    struct Reading {
        // Where the next reading starts; nothing when the record cannot be read at all.
        std::optional<Position> end;
        // What changed since the position given; nothing when the record cannot tell, and then
        // every image may have changed.
        std::optional<Changes> changes;
    };

    static constexpr std::int64_t kRotateAtBytes = 1 << 20;
    static constexpr const char* fileName = ".level-changes";

    // `boot`: the machine's boot as platform::bootID gives it (tests give others); when it is
    // unknown, each note is synced to the disk before the record's lock is let go.
    explicit LevelChangeLog(std::filesystem::path folder, std::int64_t rotateAtBytes = kRotateAtBytes,
                            std::string boot = platform::bootID());

    void noteChanged(const std::string& imageFolderName, const std::vector<Resolution>& levels) const;
    // Starts a record where there is none, so that the next reading from `end` can vouch for
    // what follows.
    Reading readSince(const std::optional<Position>& from) const;

    // The record's own files, which clearing the cache leaves in place.
    static bool isOwnFile(const std::string& name);

private:
    std::filesystem::path current_, previous_, lock_;
    std::int64_t rotateAt_;
    // "-" when the boot is unknown, and then every note is on the disk before the lock is let go.
    std::string boot_;
    bool syncEachNote_;
};

}  // namespace vt
