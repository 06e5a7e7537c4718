// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vt {

// The edit view's one status text: progress and failures the user sees. Every change bumps
// a token, so a delayed clear only clears the text it was set for. Main thread only.
class RawStatusLine {
public:
    // How long a transient status stays.
    static constexpr double kTransientSeconds = 1.4;

    explicit RawStatusLine(std::function<void()> setNeedsRender);

    const std::string& status() const { return status_; }
    std::uint64_t token() const { return token_; }

    void setStatus(const std::string& text);
    // Shows the text and clears it 1.4 s later unless the status changed meanwhile (on the
    // process clock and the main queue). Does nothing while a copy is being saved.
    void showTransientStatus(const std::string& text);

    bool saving() const { return saving_; }
    void setSaving(bool saving) { saving_ = saving; }

private:
    std::function<void()> setNeedsRender_;
    std::string status_ = "Opening…";
    std::uint64_t token_ = 0;
    bool saving_ = false;
    // Timers hold this weakly, so a timer that fires after the view is gone does nothing.
    std::shared_ptr<RawStatusLine*> self_;
};

}  // namespace vt
