// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/DropTargetModifier.h"

#include "Platform/Text/UTF8Validity.h"

#include "Browser/Window/WindowTrace.h"
#include "Platform/Dispatch/MainQueue.h"

#include <algorithm>
#include <cstdint>

namespace vt {

namespace {

// Takes a drop in two stages. handleDrop decides at once whether to accept it and starts the first
// provider's loader; deliver later turns the loaded item into a path and passes it to the callback
// on the main queue. The item may come as a URL, bytes or text, and all three end up as a
// DroppedURL before the path is taken.
std::string typeListText(const std::vector<std::string>& types) {
    std::string text = "[";
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (i) text += ", ";
        text += "\"" + types[i] + "\"";
    }
    return text + "]";
}


}  // namespace

bool DropItemProvider::hasItemConformingTo(const std::string& type) const {
    // Identifiers are compared as exact strings; a type related to the wanted one does not match.
    return std::find(registeredTypeIdentifiers.begin(), registeredTypeIdentifiers.end(), type) !=
           registeredTypeIdentifiers.end();
}

DropTargetModifier::DropTargetModifier(std::function<void(const std::filesystem::path&)> onDrop,
                                       bool acceptInternalDrags)
    : onDrop_(std::move(onDrop)), acceptInternalDrags_(acceptInternalDrags) {}

bool DropTargetModifier::handleDrop(const std::vector<DropItemProvider>& providers) const {
    window_trace::line("🔍 Drop: handleDrop called with " + std::to_string(providers.size()) +
                       " provider(s), acceptInternalDrags=" + (acceptInternalDrags_ ? "true" : "false"));
    if (providers.empty()) {
        window_trace::line("⚠️ Drop: No provider found");
        return false;
    }
    const DropItemProvider& first = providers.front();
    window_trace::line("📋 Available types: " + typeListText(first.registeredTypeIdentifiers));

    if (!acceptInternalDrags_) {
        // Every provider is searched for the marker, although only the first one is loaded, so one
        // internal item refuses the whole drop.
        for (const DropItemProvider& provider : providers) {
            if (provider.hasItemConformingTo(kInternalDragType)) {
                window_trace::line("🔎 Found internal drag marker in provider");
                window_trace::line("❌ Drop: Ignoring internal drag from MetalView (acceptInternalDrags=false)");
                return false;
            }
        }
        window_trace::line("✅ Drop: No internal marker found, accepting drop");
    }

    // The loader is tested as well because calling an empty std::function throws.
    if (!first.hasItemConformingTo(kFileURLType) || !first.loadFileURL) {
        window_trace::line("❌ Provider doesn't have fileURL type");
        return true;
    }
    window_trace::line("📁 Provider has fileURL type");
    // The lambda owns a copy of the callback and does not capture `this`, so the answer may arrive
    // after the modifier has been destroyed.
    first.loadFileURL([onDrop = onDrop_](DropLoadResult result) { deliver(onDrop, result); });
    return true;
}

void DropTargetModifier::deliver(const std::function<void(const std::filesystem::path&)>& onDrop,
                                 const DropLoadResult& result) {
    if (result.error) {
        window_trace::line("❌ Drop error loading fileURL: " + *result.error);
        return;
    }
    std::optional<DroppedURL> url;
    if (const auto* direct = std::get_if<DroppedURL>(&result.item)) {
        window_trace::line("✅ Got URL directly: " + direct->absoluteString);
        url = *direct;
    } else if (const auto* data = std::get_if<DroppedData>(&result.item)) {
        // Bytes that are not valid UTF-8 leave `url` empty, and the check after this chain reports
        // the failure.
        if (platform::isValidUTF8(data->bytes)) {
            window_trace::line("📝 Got URL string from data: " + data->bytes);
            url = DroppedURL::fromDroppedText(data->bytes);
        }
    } else if (const auto* text = std::get_if<DroppedText>(&result.item)) {
        window_trace::line("📝 Got URL string: " + text->text);
        url = DroppedURL::fromDroppedText(text->text);
    } else {
        window_trace::line("⚠️ Unknown item type");
    }
    if (!url) {
        window_trace::line("❌ Failed to extract URL from item");
        return;
    }
    const DroppedURL normal = url->normalised();
    window_trace::line("✅ Drop succeeded: " + normal.path.string());
    window_trace::line("   URL scheme: " + normal.scheme.value_or("none"));
    window_trace::line("   URL absoluteString: " + normal.absoluteString);
    // The loader may answer on any thread, hence the hop. Callback and path are captured by value
    // because `result` and `onDrop` are references that need not last until the block runs.
    platform::DispatchQueue::main()->async([onDrop, path = normal.path] {
        if (onDrop) onDrop(path);
    });
}

}  // namespace vt
