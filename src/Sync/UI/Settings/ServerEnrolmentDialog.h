// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Remote/DeviceEnrolment.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vt {

// "Connect to a server…": the server's address and the administrator's enrolment code (and the
// authority file that signs the server's certificate, when the code does not carry its
// fingerprint). On success the token, the authority and cloud.json are written and the dialog
// closes; otherwise it says plainly what went wrong and writes nothing.
class ServerEnrolmentDialog : public QDialog {
    Q_OBJECT
public:
    struct Request {
        std::string address;
        std::filesystem::path authority;
        std::string code;
    };
    using Outcome = cloud::remote::DeviceEnrolment::Outcome;
    // Exchanges the code off the main thread; `done` runs on the main queue. Unset: the real
    // enrolment on a worker queue.
    using Enrol = std::function<void(Request, std::function<void(Outcome)> done)>;

    explicit ServerEnrolmentDialog(Enrol enrol = {}, QWidget* parent = nullptr);
    ~ServerEnrolmentDialog() override;

    // What the dialog says went wrong (empty while nothing did).
    QString problem() const;

private:
    void connectToServer();
    void finish(const Request& request, const Outcome& outcome);
    void showProblem(const QString& text);
    void updateButton();

    Enrol enrol_;
    QLineEdit* address_ = nullptr;
    QLineEdit* authority_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* connect_ = nullptr;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vt
