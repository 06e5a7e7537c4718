// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Layout/PBRawLayout.h"
#include "SkiaRaw/Model/OutputProfileColorSpace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The output colour profiles an edit view offers, the selected one, its colour space and the
// dropdown list's state and geometry. Profile files are read and parsed on a background
// queue; the selection shows no profile until its colour space arrives. Main thread only.
class RawOutputProfiles {
public:
    static constexpr const char* kDefaultName = "sRGB (default)";
    static constexpr float kRowHeight = 24;

    struct Hooks {
        std::function<void()> setNeedsRender;
        // Drops the off-screen surface the preview is drawn through a profile with.
        std::function<void()> dropProfileSurface;
    };

    explicit RawOutputProfiles(Hooks hooks);
    ~RawOutputProfiles();
    RawOutputProfiles(const RawOutputProfiles&) = delete;
    RawOutputProfiles& operator=(const RawOutputProfiles&) = delete;

    // Installs the first min(names, paths) entries and selects entry 0; no entries changes
    // nothing.
    void setColorProfileNames(const std::vector<std::string>& names, const std::vector<std::string>& paths);
    // Selects entry i and (re)loads its profile; an index outside the list changes nothing.
    void selectProfileIndex(int index);
    // Selects the entry whose name equals `name` byte for byte and returns true, else
    // entry 0 and false (also for no name).
    bool selectProfileNamed(const std::optional<std::string>& name);

    int count() const { return static_cast<int>(names_.size()); }
    int profileIndex() const { return index_; }
    bool isBad(int index) const;
    const std::vector<std::string>& names() const { return names_; }
    const std::vector<std::string>& paths() const { return paths_; }
    // Empty outside the list.
    std::string selectedProfileName() const;
    std::string selectedProfilePath() const;
    // The entry's name, with "  (invalid)" once its file failed; "sRGB" outside the list.
    std::string profileDisplayNameAt(int index) const;

    // None for plain sRGB output, while loading and after a failure.
    const std::shared_ptr<const OutputProfileColorSpace>& colorSpace() const { return colorSpace_; }
    // The selected file's bytes (for saved copies); empty whenever there is no colour space.
    const std::vector<std::uint8_t>& iccBytes() const { return iccBytes_; }
    // A profile file is being read for the current selection.
    bool isLoading() const { return loading_; }

    // The dropdown list.
    bool isDropdownOpen() const { return open_; }
    int hoverRow() const { return hover_; }
    float dropdownScroll() const { return scroll_; }
    void openDropdown();
    void setHoverRow(int row) { hover_ = open_ ? row : -1; }
    void setDropdownScroll(float scroll) { scroll_ = scroll; }
    void closeProfileDropdown();
    PBRawRect profileDropdownRectForLayout(const PBRawLayout& layout) const;
    float profileDropdownMaxScrollFor(const PBRawRect& drop) const;
    int profileIndexAtPoint(float x, float y, const PBRawRect& drop) const;

private:
    struct Loaded {
        std::shared_ptr<const OutputProfileColorSpace> colorSpace;
        std::vector<std::uint8_t> bytes;
    };
    static Loaded load(const std::string& path);
    void finishLoad(std::uint64_t request, int index, Loaded loaded);

    Hooks hooks_;
    std::vector<std::string> names_{kDefaultName};
    std::vector<std::string> paths_{std::string()};
    std::vector<std::uint8_t> bad_{0};
    int index_ = 0;
    std::shared_ptr<const OutputProfileColorSpace> colorSpace_;
    std::vector<std::uint8_t> iccBytes_;
    bool loading_ = false;
    std::uint64_t loadRequest_ = 0;
    bool open_ = false;
    int hover_ = -1;
    float scroll_ = 0;
    std::shared_ptr<RawOutputProfiles*> self_;
};

}  // namespace vt
