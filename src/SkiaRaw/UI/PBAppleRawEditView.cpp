// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/PBAppleRawEditView.h"

namespace vt {

// Both constructors end in the PBSkiaRawEditView constructor with this class's name, an empty
// optional and the platform engine; without decoders from the caller, a null pointer goes there.
PBAppleRawEditView::PBAppleRawEditView(const std::filesystem::path& url, QWidget* parent)
    : PBAppleRawEditView(url, nullptr, parent) {}

PBAppleRawEditView::PBAppleRawEditView(const std::filesystem::path& url, std::shared_ptr<RawDecodeBackend> decoders,
                                       QWidget* parent)
    : PBSkiaRawEditView(kClassName, url, std::nullopt, std::move(decoders), RawDecodeEngine::platform, parent) {}

}  // namespace vt
