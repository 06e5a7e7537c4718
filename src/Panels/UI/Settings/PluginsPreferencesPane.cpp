// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/PluginsPreferencesPane.h"

#include "Panels/Settings/PluginScan.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/Settings/SettingsStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vt {

namespace {

// Starts a plugin scan from a button and shows its report in a scrolling area below. The button
// only calls start(); results come back through two subscriptions, to the scanning flag and to the
// report. Both lead to showState(), which reads the two values from the scan itself and updates
// the button, the text and the area's height together.
constexpr int kReportMaxHeight = 220;

}  // namespace

PluginsPreferencesPane::PluginsPreferencesPane(PluginScan& scan, QWidget* parent) : QWidget(parent), scan_(scan) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* section = new settings::FormSection({}, this);
    section_ = section;
    column->addWidget(section);

    button_ = new QPushButton;
    button_->setFont(logpanel::font(settings::kFormText));
    connect(button_, &QPushButton::clicked, this, [this] { scan_.start(); });
    auto* buttonRow = new QWidget;
    auto* line = new QHBoxLayout(buttonRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(button_);
    line->addStretch(1);
    section->addRow(buttonRow);

    reportArea_ = new QScrollArea;
    reportArea_->setFrameShape(QFrame::NoFrame);
    reportArea_->setWidgetResizable(true);
    reportArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reportArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reportArea_->setMaximumHeight(kReportMaxHeight);
    // As high as the report, up to the maximum: never stretched to fill the pane.
    reportArea_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    reportText_ = logpanel::makeLabel({}, logpanel::monospaced(11), logpanel::label(), nullptr, true);
    reportText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reportArea_->setWidget(reportText_);
    reportArea_->viewport()->setAutoFillBackground(false);
    reportText_->setAutoFillBackground(false);
    section->addRow(reportArea_);

    section->addRow(settings::makeNote(QString::fromStdString(PluginScan::note())));

    // Subscribing comes after all widgets are built, since showState() touches the button, the
    // label and the area. The direct call that follows shows the present state, which matters when
    // the pane opens during a scan or after one.
    subscriptions_.push_back(scan_.scanning().subscribe([this](const bool&) { showState(); }));
    subscriptions_.push_back(scan_.report().subscribe([this](const std::string&) { showState(); }));
    showState();
}

void PluginsPreferencesPane::showState() {
    const bool scanning = scan_.scanning().get();
    button_->setText(scanning ? QStringLiteral("Scanning\u2026") : QStringLiteral("Scan OFX plugins"));
    // Disabled for the length of a scan, so a second click cannot start another.
    button_->setEnabled(!scanning);
    const std::string& report = scan_.report().get();
    reportText_->setText(QString::fromStdString(report));
    // No empty box before the first report.
    reportArea_->setVisible(!report.empty());
    if (!report.empty()) {
        // Measured after the new text is set, so the hint belongs to this report. A label of 100
        // pixels gives an area of 104; one of 300 would need 304, is held at 220 and scrolls.
        const int wanted = reportText_->sizeHint().height() + 4;
        reportArea_->setFixedHeight(std::min(wanted, kReportMaxHeight));
    }
}

}  // namespace vt
