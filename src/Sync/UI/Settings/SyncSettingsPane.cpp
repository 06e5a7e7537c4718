// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Settings/SyncSettingsPane.h"

#include "Cloud/Client/CloudSettings.h"
#include "Platform/UI/FoldersPanel.h"
#include "Platform/UI/SpokeSpinner.h"
#include "Platform/UI/SystemFont.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Status/SyncSettingsTexts.h"
#include "Sync/Status/SyncStatusFacts.h"
#include "Sync/Status/SyncStatusPresentation.h"
#include "Sync/UI/Settings/ServerEnrolmentDialog.h"
#include "Sync/UI/Settings/SyncEnableConfirmation.h"
#include "Sync/UI/Status/SyncSymbol.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// Creates the widgets of the pane once and afterwards keeps rewriting them in place. build() lays
// them out, refresh() copies the state of model_ and manager_ into them, and rebuildExcluded()
// replaces the folder rows and ends with a refresh(). The subscriptions taken in the constructor
// call one of these two when a value changes, so a click is passed to model_ and its result comes
// back as a redraw. Since a redraw also sets the check boxes whose toggled signal changes
// settings, refresh() blocks their signals while it does so.
constexpr double captionSize = 10;

QString toQString(const std::string& text) { return QString::fromStdString(text); }

// The label is returned without a parent; the layout it is added to provides one. `palette` serves
// just to look up the tint, because the new label is not yet part of the pane.
QLabel* caption(const QString& text, QWidget* palette) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    l->setFont(platform::systemFont(captionSize));
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, syncTintColor(SyncTint::secondary, palette));
    l->setPalette(p);
    return l;
}

// Replaces one role in a copy of the label's palette, so its other colours stay as they were.
void setColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// The home folder as a tilde, the way paths are shown to the user.
QString abbreviated(const std::string& path) {
    const QString text = toQString(path);
    const QString home = QDir::homePath();
    if (text == home) return "~";
    // The slash is part of the comparison so that a sibling with a longer name is left alone. With
    // the home folder "/home/ann", "/home/ann/Pictures" becomes "~/Pictures", while "/home/annex"
    // stays whole.
    if (text.startsWith(home + "/")) return "~" + text.mid(home.size());
    return text;
}

}  // namespace

// The order matters: build() must come first because refresh() and rebuildExcluded() write through
// widget pointers that are null until then. appear() comes last, so that a value it publishes
// finds the subscriptions in place. The manager is held by reference and has to outlive the pane.
SyncSettingsPane::SyncSettingsPane(LibrarySyncManager& manager, SyncSettingsPaneModel::Services services,
                                   SheetPresenter presentSheet, QWidget* parent)
    : QWidget(parent), manager_(manager),
      model_(std::make_unique<SyncSettingsPaneModel>(manager, std::move(services))),
      presentSheet_(std::move(presentSheet)) {
    setObjectName("syncSettingsPane");
    build();
    // Generic because the watched values have different types. The new value is ignored; refresh()
    // reads the whole state again.
    auto redraw = [this](const auto&) { refresh(); };
    subscriptions_.push_back(manager_.status.subscribe(redraw));
    subscriptions_.push_back(manager_.lastError.subscribe(redraw));
    subscriptions_.push_back(manager_.isEnabled.subscribe(redraw));
    subscriptions_.push_back(manager_.isPaused.subscribe(redraw));
    subscriptions_.push_back(model_->account.subscribe(redraw));
    subscriptions_.push_back(model_->estimate.subscribe(redraw));
    subscriptions_.push_back(model_->estimateRefreshing.subscribe(redraw));
    subscriptions_.push_back(model_->excluded.subscribe([this](const auto&) { rebuildExcluded(); }));
    refresh();
    rebuildExcluded();
    model_->appear();
}

// subscriptions_ is the last member declared and so the first destroyed, ahead of model_, whose
// values some of them watch.
SyncSettingsPane::~SyncSettingsPane() = default;

// Runs once, from the constructor. Widgets that change later are kept in members, and texts that
// depend on state are left empty here for refresh() to fill.
void SyncSettingsPane::build() {
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(tr("Cloud Sync"));
    heading->setFont(platform::systemFont(13, QFont::DemiBold));
    column->addWidget(heading);

    syncSwitch_ = new QCheckBox(tr("Sync library with the cloud store"));
    syncSwitch_->setObjectName("switch.sync");
    // Runs for setChecked() calls from code as well as for clicks, unless signals are blocked; the
    // server connection below relies on that. Switching off takes effect at once, switching on has
    // to pass the sheet first.
    connect(syncSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) {
            model_->turnOff();
            refresh();
            return;
        }
        // The stored setting changes only when the sheet is confirmed.
        {
            // The box has already ticked itself when this signal arrives, so it is put back to the
            // stored value until the user confirms. Without the blocker, unticking it would emit
            // toggled(false) and run turnOff().
            const QSignalBlocker block(syncSwitch_);
            syncSwitch_->setChecked(model_->syncEnabled());
        }
        // Handed to whichever sheet is shown. Cancelling needs no counterpart, since the switch
        // already shows the stored value again; after a confirmation refresh() brings the tick
        // back.
        auto confirm = [this] {
            model_->confirmTurnOn();
            refresh();
        };
        if (presentSheet_) {
            presentSheet_(this, model_->account.get(), confirm);
            return;
        }
        // open() returns immediately, so the outcome arrives through `confirm` and not through a
        // result read here. The sheet deletes itself when it closes.
        auto* sheet = new SyncEnableConfirmation(SyncEnableConfirmation::inputsFor(*model_, confirm), window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
    column->addWidget(syncSwitch_);
    caption_ = caption({}, this);
    caption_->setObjectName("caption.sync");
    column->addWidget(caption_);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft);
    account_ = new QLabel;
    account_->setObjectName("value.account");
    account_->setWordWrap(true);
    form->addRow(tr("Cloud account"), account_);

    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    statusSpinner_ = new platform::SpokeSpinner(12, platform::SpokeSpinnerLook::compact);
    statusSymbol_ = new QLabel;
    statusTitle_ = new QLabel;
    statusTitle_->setObjectName("value.status");
    statusLayout->addWidget(statusSpinner_);
    statusLayout->addWidget(statusSymbol_);
    statusLayout->addWidget(statusTitle_);
    statusLayout->addStretch();
    form->addRow(tr("Status"), statusRow);
    column->addLayout(form);

    // Another computer's store, or one shared with others: enrolled once with a code.
    auto* serverRow = new QHBoxLayout;
    auto* connectServer = new QPushButton(tr("Connect to a server\u2026"));
    connectServer->setObjectName("button.connectServer");
    connect(connectServer, &QPushButton::clicked, this, [this] {
        auto* dialog = new ServerEnrolmentDialog({}, window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::accepted, this, [this] {
            // refresh() loads the cloud settings again and sets the switch to its stored value. If
            // sync is off, the switch is therefore unticked here, and ticking it next is a real
            // change that fires toggled and brings up the confirmation sheet.
            refresh();
            // Connecting is asking for sync with the server: turned on as the switch turns it on.
            if (!model_->syncEnabled()) syncSwitch_->setChecked(true);
        });
        dialog->open();
    });
    serverRow->addWidget(connectServer);
    serverRow->addStretch();
    column->addLayout(serverRow);

    lastError_ = caption({}, this);
    lastError_->setObjectName("value.lastError");
    // Overrides the secondary tint that caption() has just given the label.
    setColour(lastError_, syncTintColor(SyncTint::orange, this));
    column->addWidget(lastError_);

    auto* storageForm = new QFormLayout;
    auto* storageBox = new QWidget;
    auto* storageLayout = new QVBoxLayout(storageBox);
    storageLayout->setContentsMargins(0, 0, 0, 0);
    storageLayout->setSpacing(2);
    storage_ = caption({}, this);
    storage_->setObjectName("value.storage");
    storage_->setAlignment(Qt::AlignRight);
    storageLayout->addWidget(storage_);
    // Created without text: refresh() switches it between "Refresh" and "Measuring…".
    refresh_ = new QPushButton;
    refresh_->setObjectName("button.refresh");
    connect(refresh_, &QPushButton::clicked, this, [this] { model_->refreshEstimate(); });
    storageLayout->addWidget(refresh_, 0, Qt::AlignRight);
    storageForm->addRow(tr("Storage"), storageBox);
    column->addLayout(storageForm);

    pauseSwitch_ = new QCheckBox(tr("Pause uploads"));
    pauseSwitch_->setObjectName("switch.pause");
    connect(pauseSwitch_, &QCheckBox::toggled, this, [this](bool on) { model_->setPaused(on); });
    column->addWidget(pauseSwitch_);
    column->addWidget(caption(
        tr("Folders keep being scanned into the local database; nothing goes on the network until you resume."), this));

    column->addWidget(new QLabel(tr("Excluded folders")));
    excludedList_ = new QWidget;
    excludedLayout_ = new QVBoxLayout(excludedList_);
    excludedLayout_->setContentsMargins(0, 0, 0, 0);
    excludedLayout_->setSpacing(2);
    auto* scroll = new QScrollArea;
    scroll->setObjectName("excluded.scroll");
    // Lets the list follow the width of the viewport, while the maximum height makes a long list
    // scroll instead of stretching the pane.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(120);
    scroll->setWidget(excludedList_);
    column->addWidget(scroll);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(tr("Add Folder\u2026"));
    add->setObjectName("button.addFolder");
    connect(add, &QPushButton::clicked, this, [this] { chooseFoldersToExclude(); });
    buttons->addWidget(add);
    excludeCurrent_ = new QPushButton;
    excludeCurrent_->setObjectName("button.excludeCurrent");
    connect(excludeCurrent_, &QPushButton::clicked, this, [this] {
        // The folder is asked for at the moment of the click, as it may have changed since the
        // button's text was written. With no folder to exclude, the click just redraws the list.
        if (auto folder = model_->excludableCurrentFolder()) model_->excludeFolders({*folder});
        rebuildExcluded();
    });
    buttons->addWidget(excludeCurrent_);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addWidget(caption(tr("Excluded folders (and everything inside them) are skipped when you browse them. "
                                 "What they already sent to the cloud store stays there."),
                              this));
    column->addStretch();
}

// Rewrites existing widgets and creates none, so it can be called repeatedly and from any of the
// subscriptions, but not before build().
void SyncSettingsPane::refresh() {
    const bool enabled = model_->syncEnabled();
    {
        // Blocked because this tick reports a stored setting and is no request. If sync had been
        // enabled elsewhere, an unblocked setChecked(true) would present the confirmation sheet
        // for a setting that is already on.
        const QSignalBlocker block(syncSwitch_);
        syncSwitch_->setChecked(enabled);
    }
    caption_->setText(toQString(sync_texts::paneCaption(enabled)));

    const std::optional<int> account = model_->account.get();
    // Loaded anew on each refresh, since no subscription here reports a change of store; this is
    // how a newly connected server gets into the account text.
    const cloud::CloudSettings settings = cloud::CloudSettings::load();
    account_->setText(
        toQString(SyncStatusFacts::accountText(account, settings.storeDescription(), settings.signInAdvice())));
    // An account not yet known is drawn like status 1, in the normal text colour, so the pane does
    // not warn before there is an answer. Other values, 0 included, turn orange.
    setColour(account_, !account || *account == 1 ? syncTintColor(SyncTint::primary, this)
                                                  : syncTintColor(SyncTint::orange, this));

    const SyncStatusPresentation presentation(manager_.status.get());
    // Spinner and symbol share one place in the row, so exactly one of them is meant to be
    // visible.
    statusSpinner_->setVisible(presentation.isBusy);
    statusSymbol_->setVisible(!presentation.isBusy);
    statusSymbol_->setPixmap(syncSymbolPixmap(toQString(presentation.symbol), 16, syncTintColor(presentation.tint, this),
                                              devicePixelRatioF()));
    statusTitle_->setText(toQString(presentation.title));

    const auto& error = manager_.lastError.get();
    lastError_->setVisible(error.has_value());
    // Cleared as well as hidden, so that an old message does not linger in the label.
    lastError_->setText(error ? toQString(*error) : QString());

    if (const auto& estimate = model_->estimate.get()) {
        QStringList lines;
        for (const auto& line : storageEstimateLines(*estimate)) lines << toQString(line);
        storage_->setText(lines.join('\n'));
    } else {
        storage_->setText(toQString(model_->estimatePlaceholder()));
    }
    refresh_->setText(model_->estimateRefreshing.get() ? tr("Measuring\u2026") : tr("Refresh"));
    refresh_->setEnabled(model_->canRefreshEstimate());

    {
        // An unblocked setChecked() would send the value straight back to the model through
        // setPaused().
        const QSignalBlocker block(pauseSwitch_);
        pauseSwitch_->setChecked(model_->isPaused());
    }
    // With sync off the box keeps its tick but cannot be changed.
    pauseSwitch_->setEnabled(enabled);

    if (const auto folder = model_->excludableCurrentFolder()) {
        // The button has room for the last path component alone, and two folders can share it:
        // "/a/2024" and "/b/2024" both read “2024”. The tooltip tells them apart.
        excludeCurrent_->setText(tr("Exclude \u201c%1\u201d").arg(toQString(folder->filename().string())));
        excludeCurrent_->setToolTip(toQString(folder->string()));
        excludeCurrent_->setVisible(true);
    } else {
        excludeCurrent_->setVisible(false);
    }
}

// Empties the list and fills it again from model_->excluded, without comparing old and new rows.
void SyncSettingsPane::rebuildExcluded() {
    // takeAt() hands over the layout item, which has to be deleted here, but deleting it does not
    // delete the widget it held. The closing stretch is an item without a widget, hence the null
    // check.
    while (QLayoutItem* item = excludedLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion is deferred because this can run inside the click of a row's own remove
            // button: stopExcluding() changes the list, the subscription calls this method, and
            // the button is still emitting. Hiding it makes the row vanish at once.
            w->deleteLater();
        }
        delete item;
    }
    const auto& paths = model_->excluded.get();
    if (paths.empty()) {
        auto* none = caption(tr("None \u2014 every folder you browse is enrolled."), this);
        none->setObjectName("excluded.none");
        excludedLayout_->addWidget(none);
    }
    for (const std::string& path : paths) {
        auto* row = new QWidget;
        row->setObjectName("excluded.row");
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* icon = new QLabel;
        icon->setPixmap(syncSymbolPixmap("folder", 14, syncTintColor(SyncTint::secondary, this), devicePixelRatioF()));
        layout->addWidget(icon);
        // Cutting in the middle keeps the start of the path and the folder's own name readable;
        // the tooltip has the full path.
        auto* text = new QLabel(fontMetrics().elidedText(abbreviated(path), Qt::ElideMiddle, 360));
        text->setFont(platform::systemFont(captionSize));
        text->setToolTip(toQString(path));
        layout->addWidget(text);
        layout->addStretch();
        auto* remove = new QToolButton;
        remove->setObjectName("excluded.remove");
        remove->setAutoRaise(true);
        remove->setIcon(QIcon(syncSymbolPixmap("minus.circle", 14, syncTintColor(SyncTint::secondary, this),
                                               devicePixelRatioF())));
        remove->setToolTip(tr("Stop excluding this folder"));
        // `path` is captured by copy, since the loop variable refers into a list that this very
        // call is about to change. The redraw is left to the subscription on model_->excluded.
        connect(remove, &QToolButton::clicked, this, [this, path] { model_->stopExcluding(path); });
        layout->addWidget(remove);
        excludedLayout_->addWidget(row);
    }
    excludedLayout_->addStretch();
    // Whether the button for the current folder is offered can depend on the exclusions, so the
    // rest of the pane is redrawn too.
    refresh();
}

// Returns while the panel is still open. The choice arrives in the accepted handler, and a
// cancelled panel changes nothing.
void SyncSettingsPane::chooseFoldersToExclude() {
    auto* dialog = platform::makeFoldersPanel(this);
    dialog->setWindowTitle(tr("Folders to leave out of the cloud library"));
    dialog->setLabelText(QFileDialog::Accept, tr("Exclude"));
    connect(dialog, &QFileDialog::accepted, this, [this, dialog] {
        std::vector<std::filesystem::path> folders;
        for (const QString& file : dialog->selectedFiles()) folders.emplace_back(file.toStdString());
        model_->excludeFolders(folders);
    });
    // Has to be set before show(), as Qt does not apply a change of modality to a visible window.
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

}  // namespace vt
