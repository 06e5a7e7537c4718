// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/MimeDropProviders.h"

#include <QMimeData>
#include <QUrl>

namespace vt {

namespace {

// Turns the data of a drop into providers, one for each URL or, when there is no URL, a single one
// for plain text. The internal drag marker is looked up once for the whole drop and added to every
// provider's types.
std::vector<std::string> typeIdentifiers(const char* type, bool internal) {
    std::vector<std::string> types{std::string(type)};
    if (internal) types.emplace_back(DropTargetModifier::kInternalDragType);
    return types;
}

}  // namespace

std::vector<DropItemProvider> dropProviders(const QMimeData& mime) {
    std::vector<DropItemProvider> providers;
    const bool internal = mime.hasFormat(QString::fromLatin1(DropTargetModifier::kInternalDragType));
    for (const QUrl& url : mime.urls()) {
        DropItemProvider provider;
        provider.registeredTypeIdentifiers = typeIdentifiers(DropTargetModifier::kFileURLType, internal);
        const std::string encoded = url.toEncoded().toStdString();
        // Holds the encoded text by value, not the URL or the mime data. The completion is called
        // before the loader returns, with either an item or an error.
        provider.loadFileURL = [encoded](std::function<void(DropLoadResult)> completion) {
            DropLoadResult result;
            if (const std::optional<DroppedURL> parsed = DroppedURL::parse(encoded))
                result.item = *parsed;
            else
                result.error = "The dragged item is empty.";
            completion(std::move(result));
        };
        providers.push_back(std::move(provider));
    }
    // This provider only states its type: loadFileURL stays empty here, so it has to be checked
    // before it is called.
    if (providers.empty() && mime.hasText()) {
        DropItemProvider provider;
        provider.registeredTypeIdentifiers = typeIdentifiers("public.utf8-plain-text", internal);
        providers.push_back(std::move(provider));
    }
    return providers;
}

}  // namespace vt
