// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Undo/BrowserUndoServices.h"
#include "Browser/Window/MainWindowCommands.h"
#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"
#include "Presets/EditHistory/RawEditHistoryVersion.h"
#include "SkiaGrid/Host/GridMenu.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

class SidecarUndoTransaction;
class XMPRatingService;

// A modal alert the grid's commands show.
struct GridAlert {
    enum class Style { warning, informational };
    Style style = Style::warning;
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;  // empty: one "OK"
    // The button Return chooses; the last one is always the one Esc chooses.
    std::size_t defaultButton = 0;
};

// The rename sheet: a text field under the message, the file name without its extension
// in it, and the buttons "Rename" then "Cancel".
struct GridRenamePrompt {
    std::string message = "Rename File";
    std::string informative;
    std::string text;
    std::string placeholder = "Name";
    std::vector<std::string> buttons{"Rename", "Cancel"};
};

// What the grid's menu and key commands call outside the grid. Each entry is optional:
// unset ones fall back to the shared service named beside them, or, for services this build
// does not have, to nothing or a beep.
struct GridCommandServices {
    using URL = std::filesystem::path;
    using URLs = std::vector<URL>;

    // Index of the button chosen; unset: no alert is shown and no button chosen (−1).
    std::function<int(const GridAlert&)> runAlert;
    std::function<void()> beep;

    // True after showing the read-only alert when any URL lies in a folder shared with the
    // user as read-only; `action` describes the attempt ("rating"). Unset: the sidecar
    // write guard's roots.
    std::function<bool(const URLs&, const std::string& action)> blockedByReadOnlyShare;
    // Unset: the shared rating service.
    XMPRatingService* ratingService = nullptr;
    // Whether a command issued for these files may still act on the open folder. Unset: the
    // browser's folder command scope.
    std::function<bool(const std::string& action, const URLs&)> commandScopeIsValid;
    // Writes the turn into the sidecar inside the transaction (may be null) and turns the
    // cached levels; `done` runs on the main queue with the error's text on failure.
    // Unset: the thumbnail cache, on its rotation queue.
    std::function<void(const URL&, std::int64_t quarterTurns, std::shared_ptr<SidecarUndoTransaction>,
                       std::function<void(std::optional<std::string> error)> done)>
        writeRotation;
    // Unset: the settings clipboard's apply.
    std::function<void(const RawDevelopClipboard::Payload&, const URLs&, const std::string& operationCode,
                       const std::string& detail)>
        applyDevelop;
    // Unset: the thumbnail scheduler's interaction window of two seconds.
    std::function<void()> noteInteraction;

    // Edit history. Unset: the edit-history store and the open-editor registry.
    std::function<void(const RawEditHistory::StoredVersion&, const URL&, const platform::Picture&)> revertHistory;
    std::function<bool(const URL&)> isOpenInEditor;
    // The image's 256-pixel cached thumbnail. Unset: the thumbnail cache.
    std::function<std::optional<platform::Picture>(const URL&)> cachedTinyThumbnail;

    // Unset: the desktop's file manager.
    std::function<void(const URL&)> revealInFileManager;

    // Shared folders and the originals exchange; unset: no shared folders, no originals.
    std::function<std::vector<GridMenuItem>(const URL& folder)> folderShareMenuItems;
    std::function<bool(const URL&)> canRequestOriginal;
    std::function<bool(const URLs&)> anyInSharedFolder;
    std::function<void(const URLs&)> requestOriginals;
    std::function<void(const URLs&)> sendOriginalsToShare;

    // Publishing; unset: a beep.
    std::function<void(const URLs&, PublishDestination)> showPublish;
    std::function<void(const URL&)> openPhotoWebPage;
    std::function<void(const URL&)> copyPhotoWebLink;

    // Opens the photo in the develop editor window, or with `appleEngine` in the editor on
    // the platform RAW engine. Unset: a beep.
    std::function<void(const URL&, bool appleEngine)> editImage;
    // Unset: the grid's own commands.
    std::function<void(const URL&)> openInRetouchAtelier;
    std::function<void(const URL&)> openInPhotoshop;
    std::function<void(const URL&)> renameImage;
    std::function<void()> moveSelectionToTrash;

    // The rename sheet; `answer` gets the typed text after "Rename", nothing otherwise, and
    // may be called later. Unset: a beep and no rename.
    std::function<void(const GridRenamePrompt&, std::function<void(std::optional<std::string>)> answer)> askForName;
    // Unset: the freedesktop Trash.
    std::function<Result<URL>(const URL&)> trashItem;
    // Unset: the alias copies' own.
    std::function<Result<URL>(const URL&)> createAliasCopy;
    // Unset: the browser undo.
    std::function<void(const URLs&, const std::string& actionName)> registerCreatedFiles;
    // Files moved to the Trash, each with where the Trash put it. Unset: the browser undo.
    std::function<void(const std::vector<std::pair<URL, URL>>&, const std::string& actionName)> registerTrashedFiles;
    // Where the Trash moves and alias copies run. Unset: the global user-initiated queue.
    platform::QueuePtr fileQueue;
    // Library sync and shared folders, told about reset sidecars. Unset: the browser undo's.
    std::optional<BrowserUndoServices> sync;
};

}  // namespace vt
