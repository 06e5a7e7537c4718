// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// The publishing service's own failures; they reach users wrapped in PublishError::underlying.
struct PublishServiceError {
    enum class Kind { unknownParticipant, busy, nothingToPublish, shareWithoutURL, wrongGeneration, nothingToMigrate };
    Kind kind = Kind::busy;
    std::string address;  // unknownParticipant: the address as the user typed it

    static PublishServiceError unknownParticipant(std::string typed) { return {Kind::unknownParticipant, std::move(typed)}; }
    static PublishServiceError busy() { return {Kind::busy, {}}; }
    static PublishServiceError nothingToPublish() { return {Kind::nothingToPublish, {}}; }
    static PublishServiceError shareWithoutURL() { return {Kind::shareWithoutURL, {}}; }
    static PublishServiceError wrongGeneration() { return {Kind::wrongGeneration, {}}; }
    static PublishServiceError nothingToMigrate() { return {Kind::nothingToMigrate, {}}; }

    std::string errorDescription() const;
    bool operator==(const PublishServiceError&) const = default;
};

}  // namespace vt
