// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/RawOutputProfiles.h"

#include "Develop/LUT/ReadFileBytes.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Keeps the list of output profiles, loads the selected one and places the dropdown that shows
// them. A selection clears the old colour space at once, takes a new request number and reads the
// file in the background; the result is accepted on the main queue only if its number is still the
// latest. The background work holds a weak pointer to a shared cell with this object's address, so
// a result arriving after destruction is dropped.
RawOutputProfiles::RawOutputProfiles(Hooks hooks)
    : hooks_(std::move(hooks)), self_(std::make_shared<RawOutputProfiles*>(this)) {}

RawOutputProfiles::~RawOutputProfiles() = default;

void RawOutputProfiles::setColorProfileNames(const std::vector<std::string>& names,
                                             const std::vector<std::string>& paths) {
    const std::size_t n = std::min(names.size(), paths.size());
    // The list is never emptied, so the fallback to entry 0 has an entry to select.
    if (n == 0) return;
    names_.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(n));
    paths_.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(n));
    bad_.assign(n, 0);
    // This also raises the request number, so a read begun for the old list cannot mark an entry
    // of the new one.
    selectProfileIndex(0);
}

RawOutputProfiles::Loaded RawOutputProfiles::load(const std::string& path) {
    // Reads only a regular file, without blocking on a FIFO or device named as a profile.
    auto bytes = pbReadFileBytes(path);
    if (!bytes) return {};
    auto cs = OutputProfileColorSpace::fromICC(*bytes);
    if (!cs) return {};
    return {std::move(cs), std::move(bytes.value())};
}

void RawOutputProfiles::selectProfileIndex(int index) {
    if (index < 0 || index >= count()) return;
    index_ = index;
    colorSpace_.reset();
    iccBytes_.clear();
    // The number rises even for an entry without a path, which makes a read still running for the
    // previous entry stale.
    const std::uint64_t request = ++loadRequest_;
    const std::string path = paths_[static_cast<std::size_t>(index)];
    loading_ = !path.empty();
    // Until a colour space arrives the preview is drawn without one.
    if (hooks_.dropProfileSurface) hooks_.dropProfileSurface();
    if (loading_) {
        // The path comes from a sidecar or the profile folders: read it off the main thread.
        std::weak_ptr<RawOutputProfiles*> weak = self_;
        // The task works on copies and calls the static load, so it touches no member off the main
        // thread.
        platform::DispatchQueue::global(platform::QoS::userInitiated)->async([weak, request, index, path] {
            Loaded loaded = load(path);
            platform::onMain([weak, request, index, loaded = std::move(loaded)]() mutable {
                if (const auto self = weak.lock()) (*self)->finishLoad(request, index, std::move(loaded));
            });
        });
    }
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
}

void RawOutputProfiles::finishLoad(std::uint64_t request, int index, Loaded loaded) {
    if (request != loadRequest_) return;  // another selection or list came since
    loading_ = false;
    if (loaded.colorSpace) {
        colorSpace_ = std::move(loaded.colorSpace);
        iccBytes_ = std::move(loaded.bytes);
        bad_[static_cast<std::size_t>(index)] = 0;
    } else {
        // The failed entry stays selected, with the colour space and bytes that selectProfileIndex
        // cleared still empty.
        bad_[static_cast<std::size_t>(index)] = 1;
    }
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
}

bool RawOutputProfiles::selectProfileNamed(const std::optional<std::string>& name) {
    if (!name || name->empty()) {
        selectProfileIndex(0);
        return false;
    }
    // With duplicate names the first one wins. True means the name was found, not that its file
    // could be read.
    const auto it = std::find(names_.begin(), names_.end(), *name);
    if (it == names_.end()) {
        selectProfileIndex(0);
        return false;
    }
    selectProfileIndex(static_cast<int>(it - names_.begin()));
    return true;
}

bool RawOutputProfiles::isBad(int index) const {
    return index >= 0 && index < count() && bad_[static_cast<std::size_t>(index)] != 0;
}

std::string RawOutputProfiles::selectedProfileName() const {
    return index_ >= 0 && index_ < count() ? names_[static_cast<std::size_t>(index_)] : std::string();
}

std::string RawOutputProfiles::selectedProfilePath() const {
    return index_ >= 0 && index_ < count() ? paths_[static_cast<std::size_t>(index_)] : std::string();
}

std::string RawOutputProfiles::profileDisplayNameAt(int index) const {
    if (index < 0 || index >= count()) return "sRGB";
    const std::string& name = names_[static_cast<std::size_t>(index)];
    return isBad(index) ? name + "  (invalid)" : name;
}

void RawOutputProfiles::openDropdown() {
    open_ = true;
    hover_ = -1;
}

void RawOutputProfiles::closeProfileDropdown() {
    if (!open_) return;
    open_ = false;
    hover_ = -1;
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
}

PBRawRect RawOutputProfiles::profileDropdownRectForLayout(const PBRawLayout& layout) const {
    const int n = count();
    if (n == 0) return {};
    // Five rows give 24 * 5 + 8 = 128; thirteen would give 320 and are cut to 300, leaving the
    // rest to scrolling.
    const float h = std::min(kRowHeight * static_cast<float>(n) + 8, 300.0f);
    const PBRawRect& field = layout.profileField;
    const PBRawRect& panel = layout.panelRect;
    PBRawRect r{field.left, 0, field.right, 0};
    // Below the field when it fits, else above it, else pinned to the panel's bottom.
    r.top = field.bottom + 4;
    r.bottom = r.top + h;
    if (r.bottom <= panel.bottom - 8) return r;
    r.bottom = field.top - 4;
    r.top = r.bottom - h;
    if (r.top >= panel.top + 8) return r;
    r.bottom = panel.bottom - 8;
    // In a short panel the top stops 8 below the panel's top, so the list can end up lower than h.
    r.top = std::max(panel.top + 8, r.bottom - h);
    return r;
}

float RawOutputProfiles::profileDropdownMaxScrollFor(const PBRawRect& drop) const {
    // Twenty rows in a drop 300 high scroll by up to 480 - 292 = 188.
    return std::max(kRowHeight * static_cast<float>(count()) - (drop.height() - 8), 0.0f);
}

int RawOutputProfiles::profileIndexAtPoint(float x, float y, const PBRawRect& drop) const {
    if (!drop.contains(x, y)) return -1;
    // A point 50 below the top with a scroll of 30 gives 50 - 4 + 30 = 76, which is row 3.
    const float v = y - (drop.top + 4) + scroll_;
    if (v < 0) return -1;
    const int row = static_cast<int>(std::floor(v / kRowHeight));
    return row < count() ? row : -1;
}

}  // namespace vt
