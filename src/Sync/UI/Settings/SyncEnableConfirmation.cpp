// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Settings/SyncEnableConfirmation.h"

#include "Cloud/Client/CloudSettings.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/UI/SystemFont.h"
#include "Sync/Status/SidecarBytes.h"
#include "Sync/Status/SyncSettingsPaneModel.h"
#include "Sync/Status/SyncStatusFacts.h"
#include "Sync/UI/Status/SyncSymbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {
// Shows a confirmation before cloud sync is turned on, with a bulleted list of what it will mean.
// inputsFor collects the facts from the settings model; the constructor builds the dialog, draws
// the rows at once, and then starts up to two slower lookups, the sidecar size and the earlier
// storage estimate. Each answer is kept in a member and the whole list is drawn again, so the
// answers may come in either order. The callbacks touch widgets and so belong on the main thread,
// and they check alive_ first because the dialog may have gone.
QString qs(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

SyncEnableConfirmation::Inputs SyncEnableConfirmation::inputsFor(const SyncSettingsPaneModel& model,
                                                                  std::function<void()> onConfirm) {
    Inputs inputs;
    inputs.scope = model.openFolderScope();
    const auto& services = model.services();
    // Without a folder scope the image list stays empty, and the constructor then starts no
    // measurement either.
    if (inputs.scope && services.currentImages) inputs.images = services.currentImages();
    // Read once here; a later change of account does not reach a dialog that is already open.
    inputs.account = model.account.get();
    // The estimate is offered only if the library database already exists. Each callable is tested
    // before it is used, as it may be unset.
    if (services.libraryDatabaseExists && services.libraryDatabaseExists() && services.computeStorageEstimate)
        inputs.previousEstimate = services.computeStorageEstimate;
    inputs.onConfirm = std::move(onConfirm);
    return inputs;
}

SyncEnableConfirmation::SyncEnableConfirmation(Inputs inputs, QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)) {
    setWindowModality(Qt::WindowModal);
    setObjectName("syncEnableConfirmation");
    // rebuildRows works out wrapped heights from this width and the column's margins, so both have
    // to be set before its first call.
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* symbol = new QLabel;
    symbol->setPixmap(syncSymbolPixmap("icloud.and.arrow.up", 40, syncTintColor(SyncTint::accent, this),
                                       devicePixelRatioF()));
    header->addWidget(symbol);
    auto* title = new QLabel(tr("Turn on Cloud Sync?"));
    title->setFont(platform::systemFont(17, QFont::Bold));
    header->addWidget(title);
    header->addStretch();
    column->addLayout(header);

    auto* rowsBox = new QWidget;
    rows_ = new QVBoxLayout(rowsBox);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(8);
    column->addWidget(rowsBox);

    // A missing account status is warned about just like any value other than 1. This is decided
    // once, and later rebuilds leave the warning as it is.
    if (!inputs_.account || *inputs_.account != 1) {
        auto* warning = new QLabel(qs(sync_texts::accountWarning()));
        warning->setObjectName("warning.account");
        warning->setWordWrap(true);
        warning->setFont(platform::systemFont(10));
        QPalette p = warning->palette();
        p.setColor(QPalette::WindowText, syncTintColor(SyncTint::orange, this));
        warning->setPalette(p);
        column->addWidget(warning);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName("button.cancel");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* turnOn = new QPushButton(tr("Turn On"));
    turnOn->setObjectName("button.turnOn");
    turnOn->setDefault(true);
    connect(turnOn, &QPushButton::clicked, this, &SyncEnableConfirmation::confirm);
    buttons->addWidget(turnOn);
    column->addLayout(buttons);

    // Drawn before the lookups start, so the dialog is complete without waiting for them.
    rebuildRows();

    // No measurement is started without a scope, for an excluded folder, or when the count of
    // photos with a sidecar is zero.
    if (inputs_.scope && !inputs_.scope->excluded && inputs_.scope->photosWithSidecar != 0) {
        auto measure = inputs_.measureSidecars;
        // A measuring function given in the inputs takes precedence; otherwise the files are
        // measured on a worker queue and the total is handed back on the main queue.
        if (!measure)
            measure = [](std::vector<std::filesystem::path> images, std::function<void(std::int64_t)> done) {
                platform::DispatchQueue::global(platform::QoS::userInitiated)->async([images, done] {
                    const std::int64_t bytes = measureSidecarBytes(images);
                    platform::onMain([done, bytes] { done(bytes); });
                });
            };
        // The flag is captured by shared pointer, so it outlives the dialog and can be read before
        // any member is touched.
        measure(inputs_.images, [this, alive = alive_](std::int64_t bytes) {
            if (!*alive) return;
            sidecarBytes_ = bytes;
            rebuildRows();
        });
    }
    if (inputs_.previousEstimate)
        inputs_.previousEstimate([this, alive = alive_](std::optional<StorageEstimate> estimate) {
            if (!*alive) return;
            // An empty estimate is stored too, and simply leaves its row out.
            previous_ = estimate;
            rebuildRows();
        });
}

SyncEnableConfirmation::~SyncEnableConfirmation() { *alive_ = false; }

void SyncEnableConfirmation::confirm() {
    // Runs before accept, so the callback has finished by the time the dialog reports its result.
    if (inputs_.onConfirm) inputs_.onConfirm();
    accept();
}

QStringList SyncEnableConfirmation::rowTexts() const {
    QStringList texts;
    // Finds the paragraphs by object name, so the bullets, the title and the warning are not
    // included.
    for (const QLabel* label : findChildren<QLabel*>("bullet.text")) texts << label->text();
    return texts;
}

void SyncEnableConfirmation::rebuildRows() {
    // takeAt hands over the layout item, which has to be deleted here; deleting it does not delete
    // its widget.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // deleteLater waits for the event loop, so without this detachment rowTexts would
            // still find the old paragraphs beside the new ones.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    auto scope = inputs_.scope;
    // Brings in the latest measurement before the scope sentence is made from it.
    if (scope) scope->sidecarBytes = sidecarBytes_;
    // Loaded again on every rebuild, so the account row follows the settings as stored at that
    // moment.
    const cloud::CloudSettings settings = cloud::CloudSettings::load();
    std::vector<std::string> texts = {
        sync_texts::scopeSentence(scope), sync_texts::whatGoesUpRow(), sync_texts::largeSidecarRow(),
        sync_texts::accountStorageRow(
            SyncStatusFacts::accountText(inputs_.account, settings.storeDescription(), settings.signInAdvice()))};
    // This row needs both an estimate and a text for its counts, and it goes in ahead of the pause
    // row, which stays last.
    if (previous_)
        if (auto row = sync_texts::earlierDatabaseRow(previous_->folders, previous_->assets)) texts.push_back(*row);
    texts.push_back(sync_texts::pauseRow());

    for (const std::string& text : texts) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* bullet = new QLabel(QStringLiteral("\u2022"));
        layout->addWidget(bullet, 0, Qt::AlignTop);
        auto* paragraph = new QLabel(qs(text));
        paragraph->setObjectName("bullet.text");
        paragraph->setWordWrap(true);
        paragraph->setFont(platform::systemFont(12));
        layout->addWidget(paragraph, 1);
        // A dialog sizes itself from its layout's plain size hints, which count a wrapped
        // paragraph as one line: each row asks for its wrapped height at the sheet's fixed
        // width, so the rows neither overlap nor clip.
        const QMargins margins = this->layout()->contentsMargins();
        // With a width of 480, margins of 20 on each side, a bullet 6 wide and spacing 8, the text
        // gets 480 - 40 - 6 - 8 = 426.
        const int textWidth = width() - margins.left() - margins.right() - bullet->sizeHint().width() - layout->spacing();
        paragraph->setMinimumHeight(paragraph->heightForWidth(textWidth));
        rows_->addWidget(row);
    }
    // Refits the height after the rows have changed; the width is fixed and stays.
    adjustSize();
}

}  // namespace vt
