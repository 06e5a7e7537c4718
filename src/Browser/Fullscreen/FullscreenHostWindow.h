// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// The window the full-screen image view takes over: only its level is touched.
class FullscreenHostWindow {
public:
    // The screen-saver level, above every ordinary window.
    static constexpr int kScreenSaverLevel = 1000;
    static constexpr int kNormalLevel = 0;

    virtual ~FullscreenHostWindow() = default;
    virtual int level() const = 0;
    virtual void setLevel(int level) = 0;
};

}  // namespace vt
