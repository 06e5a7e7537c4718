// SPDX-License-Identifier: GPL-3.0-or-later
// Per-device directories under "From My Devices": their names, and moving local copies when
// a device's name changes.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Text/WhitespaceTrimming.h"
#include "SharedFolders/Catalog/FolderNote.h"
#include "SharedFolders/Catalog/LocalNames.h"
#include "VTLibraryKit/SyncState/VTDevicePath.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// Keeps one name for all entries of a device. An entry that has a name hands it to the others with
// the same key, overwriting theirs; an entry without one takes the first non-empty name found
// among them. An index out of range or an entry not from a device changes nothing.
void SharedFolderParticipantService::shareDeviceName(std::size_t index) {
    if (index >= catalog_.folders.size()) return;
    SharedFolderEntry& entry = catalog_.folders[index];
    if (!entry.isFromDevice()) return;
    const std::string key = entry.deviceKey();
    if (entry.deviceName && !entry.deviceName->empty()) {
        // A copy, since the loop below also assigns to the entry the name came from.
        const std::string name = *entry.deviceName;
        for (auto& other : catalog_.folders)
            if (other.isFromDevice() && other.deviceKey() == key) other.deviceName = name;
        return;
    }
    for (const auto& other : catalog_.folders) {
        if (other.isFromDevice() && other.deviceKey() == key && other.deviceName && !other.deviceName->empty()) {
            entry.deviceName = other.deviceName;
            return;
        }
    }
}

// Maps each device key to the directory name it should have. One device called “Laptop” keeps that
// name; two of them whose IDs begin 1A2B3C4D and 5E6F7A8B become “Laptop 1A2B3C4D” and “Laptop
// 5E6F7A8B”. The result can therefore change for an existing device when another one of the same
// name turns up.
std::map<std::string, std::string> SharedFolderParticipantService::deviceDirectoryNames() const {
    struct Device {
        std::string shortID;
        std::optional<std::string> name;
    };
    std::map<std::string, Device> devices;
    for (const auto& entry : catalog_.folders) {
        if (!entry.isFromDevice()) continue;
        const std::string key = entry.deviceKey();
        auto [it, inserted] = devices.try_emplace(key);
        // The first entry of a device settles its short ID: the device ID if there is one, else
        // the root ID parsed from the device path, else the folder's own ID.
        if (inserted) {
            std::string id;
            if (entry.deviceID && !entry.deviceID->empty()) id = *entry.deviceID;
            else if (auto parsed = entry.devicePath ? VTDevicePath::parse(*entry.devicePath) : std::nullopt)
                id = parsed->rootID.string();
            else id = entry.folderID.string();
            it->second.shortID = id.substr(0, 8);
        }
        // The first name that is not blank after trimming wins. It is sanitized here, before
        // counting, so two names that become equal only through sanitizing are still told apart by
        // suffix.
        if (!it->second.name && entry.deviceName) {
            const std::string trimmed = platform::trimmingWhitespaceAndNewlines(*entry.deviceName);
            if (!trimmed.empty()) it->second.name = LocalNames::sanitizedLocalName(trimmed);
        }
    }
    std::map<std::string, std::string> bases;
    std::map<std::string, int> counts;
    for (const auto& [key, device] : devices) {
        // A device without a usable name gets one from its short ID, such as “Device 1A2B3C4D”.
        const std::string base = device.name ? *device.name : "Device " + device.shortID;
        bases[key] = base;
        ++counts[base];
    }
    std::map<std::string, std::string> out;
    for (const auto& [key, base] : bases) {
        std::string name = counts[base] < 2 ? base : LocalNames::withSuffix(base, " " + devices[key].shortID);
        // A suffixed name could still be long: keep it one safe component.
        out[key] = LocalNames::sanitizedLocalName(name);
    }
    return out;
}

// Tells whether a folder may use this directory: nothing is there, it is empty, or its note names
// this very folder. A file is refused, and so is a symbolic link, even one to a directory, because
// symlink_status does not follow it.
bool SharedFolderParticipantService::isAdoptable(const fs::path& directory, const UUID& folderID) const {
    std::error_code error;
    const auto status = fs::symlink_status(directory, error);
    if (error || status.type() == fs::file_type::not_found) return true;
    if (status.type() != fs::file_type::directory) return false;
    if (fs::is_empty(directory, error) && !error) return true;
    auto owner = FolderNote::folderIDIn(directory);
    return owner && *owner == folderID;
}

std::string SharedFolderParticipantService::freeDirectoryName(const SharedFolderEntry& entry,
                                                              const std::string& deviceDirectory) const {
    const std::string suffix = "-" + entry.folderID.string().substr(0, 8);
    // A scratch copy, so that localDirectory can work out the path for each candidate without
    // touching the catalogue.
    SharedFolderEntry probe = entry;
    probe.deviceDirectory = deviceDirectory;
    for (int attempt = 0;; ++attempt) {
        std::string tail = suffix;
        // For a folder ID beginning 1A2B3C4D the first try ends in “-1A2B3C4D”, the second in
        // “-1A2B3C4D-2”, the third in “-1A2B3C4D-3”. The count stops at attempt 999, which keeps
        // the loop finite.
        if (attempt > 0) tail.append("-").append(std::to_string(attempt + 1));
        std::string candidate = LocalNames::withSuffix(entry.directoryName, tail);
        probe.directoryName = candidate;
        if (isAdoptable(probe.localDirectory(context_.roots), entry.folderID) || attempt >= 999) return candidate;
    }
}

// Moves each device copy whose stored directory differs from the name deviceDirectoryNames now
// gives, and brings its entry into line. It changes catalog_ in memory without saving it; the
// caller learns from changed that there is something to save, and from renamedRoots which device
// directories got a new name.
SharedFolderParticipantService::Reconciliation SharedFolderParticipantService::reconcileDeviceDirectories() {
    Reconciliation result;
    const auto names = deviceDirectoryNames();
    std::map<std::size_t, std::string> renames;
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i) {
        const auto& entry = catalog_.folders[i];
        if (!entry.isFromDevice()) continue;
        auto it = names.find(entry.deviceKey());
        if (it != names.end() && (!entry.deviceDirectory || *entry.deviceDirectory != it->second)) renames[i] = it->second;
    }
    if (renames.empty()) return result;

    std::vector<std::size_t> indices;
    for (const auto& [i, name] : renames) indices.push_back(i);
    const fs::path& root = context_.roots.devices();
    // Depth matters because moving a directory carries everything nested in it along.
    for (std::size_t i : sortIndicesByDirectoryDepth(indices)) {
        SharedFolderEntry& entry = catalog_.folders[i];
        const std::string& target = renames[i];
        const fs::path oldDirectory = entry.localDirectory(context_.roots);
        // The target is tried out on a copy. The real entry is updated further down, after the
        // move, so the skips in this loop leave its own directory fields naming the old place and
        // a later run can try again.
        SharedFolderEntry moved = entry;
        moved.deviceDirectory = target;
        fs::path newDirectory = moved.localDirectory(context_.roots);
        const bool oldInside = SharedFolderRoots::isStrictlyInside(oldDirectory, root);
        if (!SharedFolderRoots::isStrictlyInside(newDirectory, root)) {
            log("⚠️ From device: “" + entry.displayName + "” would end up outside “" + root.string() + "” → " +
                newDirectory.string() + " — skipped");
            continue;
        }
        std::error_code ignored;
        // When both paths come out the same there is nothing to move, and just the entry and its
        // note are brought up to date.
        if (platform::standardizedPath(oldDirectory) != platform::standardizedPath(newDirectory)) {
            // Another folder's copy (or a file) at the target is never taken over: the entry
            // moves to a name of its own instead, so no copy is orphaned or mixed into another.
            if (!isAdoptable(newDirectory, entry.folderID)) {
                const std::string previousName = entry.directoryName;
                moved.directoryName = freeDirectoryName(entry, target);
                newDirectory = moved.localDirectory(context_.roots);
                log("⚠️ From device: “" + entry.displayName + "” — “" + previousName + "” is taken already, using “" +
                    moved.directoryName + "”");
                // Folders nested in this one follow its new name.
                const std::string prefix = previousName + "/";
                for (auto& other : catalog_.folders)
                    if (&other != &entry && other.isFromDevice() && other.deviceKey() == entry.deviceKey() &&
                        other.directoryName.rfind(prefix, 0) == 0)
                        other.directoryName = moved.directoryName + "/" + other.directoryName.substr(prefix.size());
            }
            fs::create_directories(newDirectory.parent_path(), ignored);
            // A recorded directory outside the devices root is treated as absent, so nothing is
            // moved from there.
            const bool oldExists = oldInside && platform::entryExists(oldDirectory);
            // An empty directory at the target makes way for the copy, which would otherwise
            // be left behind.
            if (oldExists && fs::is_directory(newDirectory, ignored) && fs::is_empty(newDirectory, ignored))
                fs::remove(newDirectory, ignored);
            // Nothing is moved when the old copy is absent, for instance because a parent's move
            // took it along, or when the target is still occupied. A missing target is created
            // empty.
            if (!oldExists || platform::entryExists(newDirectory)) {
                if (!platform::entryExists(newDirectory)) fs::create_directories(newDirectory, ignored);
            } else {
                std::error_code error;
                fs::rename(oldDirectory, newDirectory, error);
                if (error) {
                    log("⚠️ From device: “" + entry.displayName + "” not moved under “" + target + "” — " +
                        error.message());
                    continue;
                }
                followMovedFolderOnMain(oldDirectory, newDirectory);
            }
        }
        const std::optional<std::string> previous = entry.deviceDirectory;
        entry.deviceDirectory = target;
        entry.directoryName = moved.directoryName;
        // Has to follow the two assignments above, because the note's directory is worked out from
        // the entry.
        writeFolderNote(entry);
        if (previous && !previous->empty() && *previous != target) {
            MovedRoot pair{root / *previous, root / target};
            bool known = false;
            // Several folders of one device share the same old root, so the pair is recorded once:
            // five folders moved from “Old” to “New” give one entry.
            for (const auto& existing : result.renamedRoots)
                if (existing.first == pair.first) known = true;
            if (!known) result.renamedRoots.push_back(std::move(pair));
        }
        log("📱 From device: “" + entry.displayName + "” under “" + target + "” → " + newDirectory.string());
        result.changed = true;
    }

    for (const auto& [from, to] : result.renamedRoots) {
        // The old name comes from the stored catalogue, so it is checked again before anything is
        // removed. A directory that still holds something stays.
        if (!SharedFolderRoots::isStrictlyInside(from, root)) continue;
        std::error_code error;
        // A root that cannot be listed may still hold files: it stays.
        const bool empty = fs::is_empty(from, error);
        if (!error && empty) fs::remove(from, error);
    }
    return result;
}

}  // namespace vt
