// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/RawStatusLine.h"

#include "Platform/Dispatch/MainQueue.h"

namespace vt {

// Every new text goes through setStatus, which raises the token and asks for a redraw. A transient
// text notes the token it was given, and its delayed clear acts only while that token is still the
// current one.
RawStatusLine::RawStatusLine(std::function<void()> setNeedsRender)
    : setNeedsRender_(std::move(setNeedsRender)), self_(std::make_shared<RawStatusLine*>(this)) {}

void RawStatusLine::setStatus(const std::string& text) {
    status_ = text;
    ++token_;
    if (setNeedsRender_) setNeedsRender_();
}

void RawStatusLine::showTransientStatus(const std::string& text) {
    if (saving_) return;
    setStatus(text);
    // Read after setStatus, since that call has just raised the token.
    const std::uint64_t mine = token_;
    std::weak_ptr<RawStatusLine*> weak = self_;
    platform::onMainAfter(platform::Duration(kTransientSeconds), [weak, mine] {
        const auto self = weak.lock();
        if (!self || (*self)->token_ != mine) return;
        (*self)->status_.clear();
        if ((*self)->setNeedsRender_) (*self)->setNeedsRender_();
    });
}

}  // namespace vt
