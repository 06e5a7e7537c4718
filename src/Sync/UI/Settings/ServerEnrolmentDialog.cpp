// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Settings/ServerEnrolmentDialog.h"

#include "Cloud/Client/CloudSettings.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vt {

namespace {

// Asks for a server address, an optional authority file and an enrolment code, exchanges the code,
// and stores the server when that succeeds. connectToServer packs the fields into a Request and
// passes it to enrol_; the answer comes back to finish, which either shows a problem and leaves
// the dialog open for another try, or saves and accepts. The answer has to arrive on the main
// thread, because it touches widgets. busy_ and the field texts together decide whether the
// connect button can be pressed, and alive_ tells a late answer that the dialog is gone.
ServerEnrolmentDialog::Enrol realEnrolment() {
    return [](ServerEnrolmentDialog::Request request, std::function<void(ServerEnrolmentDialog::Outcome)> done) {
        // The job holds its own copies of the request and the callback, so it needs nothing from
        // the dialog while it runs.
        platform::DispatchQueue::global(platform::QoS::userInitiated)->async([request, done] {
            auto outcome = std::make_shared<ServerEnrolmentDialog::Outcome>(cloud::remote::DeviceEnrolment::enrol(
                request.address, request.authority, request.code, cloud::remote::DeviceEnrolment::thisDeviceName()));
            // Hops back to the main queue, since done changes widgets and reads the alive flag,
            // which has no lock.
            platform::onMain([done, outcome] { done(*outcome); });
        });
    };
}

// Used both for enabling the button and for building the request, so a field holding only spaces
// counts as empty in both places.
QString trimmed(const QLineEdit* field) { return field->text().trimmed(); }

}  // namespace

ServerEnrolmentDialog::ServerEnrolmentDialog(Enrol enrol, QWidget* parent)
    : QDialog(parent), enrol_(enrol ? std::move(enrol) : realEnrolment()) {
    setObjectName("serverEnrolment");
    setWindowTitle(tr("Connect to a server"));
    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Your administrator gives you the server's address and a one-time enrolment code for "
                                "this computer. A code that carries the server's fingerprint needs no authority file."));
    intro->setWordWrap(true);
    column->addWidget(intro);

    auto* form = new QFormLayout;
    address_ = new QLineEdit;
    address_->setObjectName("field.address");
    address_->setPlaceholderText("photos.example.com:8443");
    form->addRow(tr("Server address"), address_);
    auto* authorityRow = new QWidget;
    auto* authorityLayout = new QHBoxLayout(authorityRow);
    authorityLayout->setContentsMargins(0, 0, 0, 0);
    authority_ = new QLineEdit;
    authority_->setObjectName("field.authority");
    authority_->setPlaceholderText(tr("Optional: ca.pem, when the code does not name the server's authority"));
    auto* choose = new QPushButton(tr("Choose\u2026"));
    choose->setObjectName("button.chooseAuthority");
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Authority File"), {}, tr("Certificates (*.pem *.crt);;All Files (*)"));
        // Cancelling the file chooser gives an empty name, which must not wipe a path already
        // entered.
        if (!file.isEmpty()) authority_->setText(file);
    });
    authorityLayout->addWidget(authority_);
    authorityLayout->addWidget(choose);
    form->addRow(tr("Authority file"), authorityRow);
    code_ = new QLineEdit;
    code_->setObjectName("field.code");
    // The whole code stays in sight, in letters that are told apart at a glance, so the person
    // can check it against the administrator's print.
    code_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int codeLength = cloud::remote::DeviceEnrolment::printedCodeLength();
    // Measured after the fixed-width font is set, or the width would belong to another font. A
    // printed code of 20 characters, for example, reserves 21 letter widths plus four frame
    // widths.
    code_->setMinimumWidth(code_->fontMetrics().horizontalAdvance(QString(codeLength + 1, QLatin1Char('W'))) +
                           code_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) * 4);
    form->addRow(tr("Enrolment code"), code_);
    column->addLayout(form);

    problem_ = new QLabel;
    problem_->setObjectName("value.problem");
    problem_->setWordWrap(true);
    QPalette palette = problem_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xD9, 0x6C, 0x00));
    problem_->setPalette(palette);
    problem_->setVisible(false);
    column->addWidget(problem_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName("button.cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    connect_ = new QPushButton(tr("Connect"));
    connect_->setObjectName("button.connect");
    connect_->setDefault(true);
    connect(connect_, &QPushButton::clicked, this, &ServerEnrolmentDialog::connectToServer);
    buttons->addWidget(connect_);
    column->addLayout(buttons);

    // The authority field is left out because it is optional and has no say in the button's state.
    // The call that follows starts the button disabled, as both fields are still empty.
    for (QLineEdit* field : {address_, code_}) connect(field, &QLineEdit::textChanged, this, [this] { updateButton(); });
    updateButton();
}

ServerEnrolmentDialog::~ServerEnrolmentDialog() { *alive_ = false; }

// isHidden looks only at the label's own state; isVisible would also be false while the dialog
// itself is not on screen, and the problem would be lost.
QString ServerEnrolmentDialog::problem() const { return problem_->isHidden() ? QString() : problem_->text(); }

void ServerEnrolmentDialog::updateButton() {
    connect_->setEnabled(!busy_ && !trimmed(address_).isEmpty() && !trimmed(code_).isEmpty());
}

void ServerEnrolmentDialog::connectToServer() {
    // A snapshot of the fields, which stay editable during the exchange; finish saves these values
    // and not later edits.
    Request request{trimmed(address_).toStdString(), trimmed(authority_).toStdString(), trimmed(code_).toStdString()};
    // Set before updateButton, which then disables the button so that a second exchange cannot be
    // started from it.
    busy_ = true;
    problem_->setVisible(false);
    connect_->setText(tr("Connecting\u2026"));
    updateButton();
    // The callback shares ownership of the flag, so it can still read it after the dialog is
    // destroyed, and it does so before using any member.
    enrol_(request, [this, alive = alive_, request](const Outcome& outcome) {
        if (*alive) finish(request, outcome);
    });
}

// The dialog grows to the problem's lines instead of squeezing the fields above it.
void ServerEnrolmentDialog::showProblem(const QString& text) {
    problem_->setText(text);
    problem_->setVisible(true);
    // The label has just been shown with new text, so the layout has to be recalculated before it
    // is asked for a height.
    layout()->activate();
    // Only ever grows: at a height of 300, a need of 340 resizes to 340, while a need of 260
    // leaves 300.
    resize(width(), qMax(height(), heightForWidth(width())));
}

void ServerEnrolmentDialog::finish(const Request& request, const Outcome& outcome) {
    // Cleared before updateButton, and for every outcome, so the button works again after a
    // failure.
    busy_ = false;
    connect_->setText(tr("Connect"));
    updateButton();
    if (const auto* failed = std::get_if<cloud::remote::DeviceEnrolment::Failed>(&outcome)) {
        showProblem(QString::fromStdString(failed->message));
        return;
    }
    // Failed has returned above; std::get throws if the outcome holds anything but Enrolled here.
    const auto& enrolled = std::get<cloud::remote::DeviceEnrolment::Enrolled>(outcome);
    // A returned value is the error text of a failed save. The dialog then stays open, so
    // acceptance means that the server was stored.
    if (auto failed = cloud::CloudSettings::rememberServer(request.address, request.authority, enrolled.deviceToken,
                                                           enrolled.authority)) {
        showProblem(QString::fromStdString(*failed));
        return;
    }
    accept();
}

}  // namespace vt
