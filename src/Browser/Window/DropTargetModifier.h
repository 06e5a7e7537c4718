// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Window/DroppedURL.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vt {

// What loading a provider's file-URL item gave: an error text, or the item as a URL, as raw
// bytes, as text, or as something else (monostate).
struct DroppedData {
    std::string bytes;
};
struct DroppedText {
    std::string text;
};
struct DropLoadResult {
    std::optional<std::string> error;
    std::variant<std::monostate, DroppedURL, DroppedData, DroppedText> item;
};

// One dragged item as the drop offers it: the type identifiers it is registered under and
// a loader for its file-URL item, which answers on any thread.
struct DropItemProvider {
    std::vector<std::string> registeredTypeIdentifiers;
    std::function<void(std::function<void(DropLoadResult)>)> loadFileURL;

    bool hasItemConformingTo(const std::string& type) const;
};

// Makes a view a drop target for files dragged in from outside: the first provider's file
// URL reaches `onDrop` on the main queue. Drags the grid itself started carry the internal
// marker and are refused unless `acceptInternalDrags`. Every step writes a diagnostic line.
class DropTargetModifier {
public:
    static constexpr const char* kFileURLType = "public.file-url";
    static constexpr const char* kInternalDragType = "com.plumbrook.dragSource";

    DropTargetModifier(std::function<void(const std::filesystem::path&)> onDrop, bool acceptInternalDrags);

    // True when the drop is taken. Main thread; the URL arrives later.
    bool handleDrop(const std::vector<DropItemProvider>& providers) const;

    bool acceptInternalDrags() const { return acceptInternalDrags_; }

private:
    static void deliver(const std::function<void(const std::filesystem::path&)>& onDrop, const DropLoadResult& result);

    std::function<void(const std::filesystem::path&)> onDrop_;
    bool acceptInternalDrags_;
};

}  // namespace vt
