// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace vt {

// The folder the browser shows: the open folder, or the folder of an image shown alone.
// Background work started for one folder reads the generation to see that the browser has
// moved on. Main thread, except the generation.
class ShownFolder {
public:
    using URL = std::filesystem::path;
    using Generation = std::shared_ptr<const std::atomic<std::uint64_t>>;

    struct Change {
        URL left;   // what was shown
        URL shown;  // what is shown now; empty when nothing is
    };

    // Notes the browser's current directory; the change when the shown folder is another.
    std::optional<Change> show(const std::optional<URL>& directory);

    Generation generation() const { return generation_; }
    static bool isCurrent(const Generation& generation, std::uint64_t value) { return generation->load() == value; }

private:
    std::optional<URL> folder_;
    std::shared_ptr<std::atomic<std::uint64_t>> generation_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace vt
