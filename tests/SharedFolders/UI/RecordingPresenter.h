// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Flows/ShareAlertPresenter.h"

#include <deque>
#include <string>
#include <vector>

namespace vt::test {

// Records every alert, beep and copy, and answers alerts from a script (else the first button).
class RecordingPresenter final : public ShareAlertPresenter {
public:
    std::size_t runModal(const ShareAlert& alert) override {
        alerts.push_back(alert);
        events.push_back("alert " + alert.title);
        if (answers.empty()) return 0;
        const auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void beep() override { events.push_back("beep"); }
    void copyText(const std::string& text) override { copied.push_back(text); }

    std::vector<ShareAlert> alerts;
    std::vector<std::string> events;
    std::vector<std::string> copied;
    std::deque<std::size_t> answers;
};

}  // namespace vt::test
