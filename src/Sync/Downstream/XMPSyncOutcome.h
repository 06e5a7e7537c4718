// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vt {

// What applying one received document did.
struct XMPSyncOutcome {
    // The received document is the sidecar now. The asset ID is there when the photo has a
    // sync-store row; the copy when the local version was set aside.
    struct Wrote {
        std::filesystem::path imageURL;
        int rating = 0;
        std::optional<UUID> assetID;
        std::optional<std::filesystem::path> conflictCopy;
        bool operator==(const Wrote&) const = default;
    };
    // The local sidecar stays; the copy holds the received document when one was made.
    struct KeptLocal {
        std::string fileName;
        std::optional<std::filesystem::path> conflictCopy;
        bool operator==(const KeptLocal&) const = default;
    };
    struct Skipped {
        std::string reason;
        bool operator==(const Skipped&) const = default;
    };
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    // Local and received documents already agree.
    struct Identical {
        bool operator==(const Identical&) const = default;
    };

    std::variant<Wrote, KeptLocal, Skipped, Failed, Identical> value;

    XMPSyncOutcome() : value(Identical{}) {}
    template <class Case>
    XMPSyncOutcome(Case outcome) : value(std::move(outcome)) {}

    template <class T>
    const T* get() const { return std::get_if<T>(&value); }
    bool operator==(const XMPSyncOutcome&) const = default;
};

}  // namespace vt
