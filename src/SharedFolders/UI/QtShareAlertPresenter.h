// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Flows/ShareAlertPresenter.h"

namespace vt {

// The sharing alerts as application-modal message boxes with plain-text contents, the
// system beep and the clipboard.
class QtShareAlertPresenter final : public ShareAlertPresenter {
public:
    std::size_t runModal(const ShareAlert& alert) override;
    void beep() override;
    void copyText(const std::string& text) override;
};

}  // namespace vt
