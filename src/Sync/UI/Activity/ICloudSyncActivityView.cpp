// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Activity/ICloudSyncActivityView.h"

#include "Browser/Selection/SelectionManager.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/ThumbnailImage.h"
#include "Platform/Foundation/ByteCountFormatter.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SpokeSpinner.h"
#include "Sync/Activity/SyncActivityTexts.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/UI/Activity/SyncActivityRows.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace vt {

using namespace syncactivity;

namespace {

// Shows the state of library sync as one scrolling page, built from small label and row helpers.
// The page is thrown away and built anew whenever a subscribed value, the activity model or the
// source of requested originals reports a change, so no section updates its widgets in place. Live
// values come from the observables in the services, while queue, thumbnail, storage and photo
// details come from the model, which is told when the view appears and disappears. Approvals and
// denials go back to the request source, whose changes then lead to the next rebuild.
QString q(const std::string& text) { return QString::fromStdString(text); }

QLabel* text(const QString& s, double size, const QColor& colour, QFont::Weight weight = QFont::Normal) {
    return logpanel::makeLabel(s, logpanel::font(size, weight), colour);
}

QLabel* mono(const QString& s, double size, const QColor& colour) {
    return logpanel::makeLabel(s, logpanel::monospaced(size), colour);
}

// The colour goes into the label's own palette copy, under the WindowText role, so neither the
// parent's palette nor other labels change.
platform::ElidedLabel* elided(const QString& s, const QFont& font, const QColor& colour, Qt::TextElideMode mode) {
    auto* label = new platform::ElidedLabel(s);
    label->setElideMode(mode);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

// Adds a box to the page and returns the layout inside it, so each section spaces its rows on its
// own while the page column keeps a spacing of 0. The column gives the box its parent, and
// everything added to the returned layout is deleted along with the page.
QVBoxLayout* stack(QVBoxLayout* column, int spacing) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    column->addWidget(box);
    return layout;
}

// The result is a QAbstractButton, which is what `rebuild` looks for when it checks for a press in
// progress and what `shownTexts` reads the titles from.
QToolButton* smallButton(const QString& title) {
    auto* button = new QToolButton;
    button->setText(title);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFont(logpanel::font(11));
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: none; border-radius: 4px;"
                                         " padding: 1px 7px; } QToolButton:pressed { background: %3; }")
                              .arg(logpanel::css(logpanel::label()), logpanel::css(logpanel::whiteAt(0.14)),
                                   logpanel::css(logpanel::whiteAt(0.24))));
    return button;
}

// Blocks until the user answers, but `exec` runs its own event loop, so sync values can change and
// the page behind the box can be rebuilt meanwhile. Cancel is the default button, so Return does
// not approve by accident, and the result is true just for a click on Approve.
bool askApproveAll(QWidget* parent, std::size_t count) {
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Question);
    box.setText(q(approveAllQuestion(count)));
    box.setInformativeText(kApproveAllInformative);
    box.addButton(QMessageBox::Cancel);
    auto* approve = box.addButton(QStringLiteral("Approve"), QMessageBox::AcceptRole);
    box.setDefaultButton(QMessageBox::Cancel);
    box.exec();
    return box.clickedButton() == approve;
}

}  // namespace

// Collects addresses of the program-wide observables, not their present values, so they must
// outlive the view that subscribes to them. For requests it takes the slot a source is installed
// in, which may still be empty here. The model's `computeStorage` is not set here;
// `installICloudActivityTab` fills it in afterwards.
ICloudSyncActivityView::Services ICloudSyncActivityView::Services::shared() {
    Services s;
    auto& sync = LibrarySyncManager::shared();
    s.status = &sync.status;
    s.lastError = &sync.lastError;
    s.lastSyncDate = &sync.lastSyncDate;
    s.accountStatus = &sync.accountStatus;
    s.selectedImage = &SelectionManager::shared().selectedImageURL();
    s.requests = &OriginalRequestSource::installed();
    return s;
}

// Missing services are filled in before the model is made from them, and the model exists before
// the first subscription, because `rebuild` reads it. `status`, `lastError`, `lastSyncDate` and
// `accountStatus` must not be null; `selectedImage` and `requests` may be, and then their parts of
// the page stay empty or are left out.
ICloudSyncActivityView::ICloudSyncActivityView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    if (!services_.confirmApproveAll) services_.confirmApproveAll = askApproveAll;
    if (!services_.model.selectedImage && services_.selectedImage) {
        // The closure captures the observable's pointer and not the view, so the model can ask for
        // the selection without depending on the view's lifetime.
        auto* selection = services_.selectedImage;
        services_.model.selectedImage = [selection] { return selection->get(); };
    }
    model_ = SyncActivityModel::make(services_.model);
    // This callback holds a bare `this`, which is why the destructor clears it.
    model_->changed = [this] { rebuild(); };

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, logpanel::windowBackground());
    setPalette(pal);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    // Takes a value of whatever type the observable carries and ignores it: `rebuild` reads all
    // values afresh, so one handler serves them all.
    auto redraw = [this](const auto&) { rebuild(); };
    subscriptions_.push_back(services_.status->subscribe(redraw));
    subscriptions_.push_back(services_.lastError->subscribe(redraw));
    subscriptions_.push_back(services_.lastSyncDate->subscribe(redraw));
    subscriptions_.push_back(services_.accountStatus->subscribe(redraw));
    // The file name follows the selection at once; its state comes with the next refresh.
    if (services_.selectedImage) subscriptions_.push_back(services_.selectedImage->subscribe(redraw));
    // The originals exchange installs its source during the launch, after this tab is made
    // when the log panel opens on it.
    if (services_.requests) {
        // A newly installed source needs its own subscriptions before the redraw; without them the
        // page would show its first list and then miss later changes to `pending` and
        // `busyAssetIDs`.
        subscriptions_.push_back(services_.requests->subscribe([this](const auto&) {
            followRequestSource();
            rebuild();
        }));
    }
    followRequestSource();
    rebuild();
}

// Null means either that the services have no slot or that nothing is installed in it yet. The
// returned shared pointer keeps the source alive while the caller works with it, even if another
// one is installed meanwhile.
std::shared_ptr<OriginalRequestSource> ICloudSyncActivityView::requestSource() const {
    return services_.requests ? services_.requests->get() : nullptr;
}

void ICloudSyncActivityView::followRequestSource() {
    // Dropped before the null check, so that a removed or replaced source no longer triggers
    // rebuilds, even when there is no successor.
    requestSubscriptions_.clear();
    const auto source = requestSource();
    if (!source) return;
    auto redraw = [this](const auto&) { rebuild(); };
    requestSubscriptions_.push_back(source->pending.subscribe(redraw));
    requestSubscriptions_.push_back(source->busyAssetIDs.subscribe(redraw));
}

// The callback is cleared first, so a change reported during `disappear` cannot rebuild a view
// that is being destroyed. `disappear` is called here as well because a view destroyed while
// visible no longer gets its own `hideEvent`: once the base destructor runs, this class's override
// is gone.
ICloudSyncActivityView::~ICloudSyncActivityView() {
    model_->changed = nullptr;
    model_->disappear();
}

// Tells the model that the page is visible; `hideEvent` and the destructor are the counterparts.
void ICloudSyncActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->appear();
}

void ICloudSyncActivityView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_->disappear();
}

// Builds a complete new page, then swaps it for the old one, carrying over the scroll position. It
// may be called at any time and as often as needed: the values are read during the build, so a
// postponed call loses nothing and shows the latest state.
void ICloudSyncActivityView::rebuild() {
    // A click is a press and a release on one button: a page rebuilt between the two (the
    // model refreshes every few seconds) would swallow it, so the rebuild waits for the release.
    if (content_)
        for (auto* held : content_->findChildren<QAbstractButton*>())
            if (held->isDown()) {
                // Several changes can arrive during one press. The flag lets just the first of
                // them connect to the release, so they end in one rebuild.
                if (!rebuildOnRelease_) {
                    rebuildOnRelease_ = true;
                    // Qt emits `released` before `clicked`. The queued connection puts the rebuild
                    // after both, so the button's click handler runs while its page is still in
                    // place. The single-shot flag ends the connection after that one release.
                    connect(held, &QAbstractButton::released, this, [this] {
                        rebuildOnRelease_ = false;
                        rebuild();
                    }, static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
                }
                return;
            }
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);
    // Emptied on each build, so when the new page has no requests section, `approveAllShown` finds
    // nothing left over from an earlier one.
    shownRequests_.clear();

    // With sync disabled the page is just this line and a hint; the sections below are not built,
    // whatever the model or the request source still holds.
    if (services_.status->get().kind == LibrarySyncStatus::Kind::disabled) {
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(makeDot(Dot::grey));
        h->addWidget(text(QStringLiteral("Sync off"), 12, logpanel::label(), QFont::DemiBold));
        h->addStretch(1);
        column->addWidget(line);
        auto* hint = text(QStringLiteral("The library is not synced with the cloud store. Turn it on in Settings ▸ Cloud."), 11,
                          logpanel::secondary());
        hint->setWordWrap(true);
        hint->setContentsMargins(0, 4, 0, 0);
        column->addWidget(hint);
    } else {
        addStatusHeader(column);
        // `addRequestedOriginals` uses the source without a null check and relies on this
        // condition. With an empty list the section heading is left out as well.
        if (const auto source = requestSource(); source && !source->pending.get().empty()) {
            column->addWidget(logpanel::panelSectionHeader(QStringLiteral("Requested Originals")));
            addRequestedOriginals(column);
        }
        column->addWidget(logpanel::panelSectionHeader(QStringLiteral("Upload ↑")));
        addUpload(column);
        column->addWidget(logpanel::panelSectionHeader(QStringLiteral("Download ↓")));
        addDownload(column);
        column->addWidget(logpanel::panelSectionHeader(QStringLiteral("This Photo")));
        addThisPhoto(column);
        column->addWidget(logpanel::panelSectionHeader(QStringLiteral("Errors")));
        addErrors(column);
    }
    column->addStretch(1);
    scroll->setWidget(page);

    if (content_) {
        // Every refresh rebuilds the page: keep the reader's place.
        const int offset = static_cast<QScrollArea*>(content_)->verticalScrollBar()->value();
        if (offset > 0) {
            // The new page is not laid out yet, so its scroll bar has no range: setting 240 now
            // would be clamped to 0. The zero timer waits for the event loop. If the page turns
            // out shorter than the old offset, the scroll bar stops at its new maximum, and if
            // another rebuild deletes this area first, the timer goes with it.
            QPointer<QScrollArea> fresh = scroll;
            QTimer::singleShot(0, scroll, [fresh, offset] {
                if (fresh) fresh->verticalScrollBar()->setValue(offset);
            });
        }
        outer_->removeWidget(content_);
        // Deletion is deferred because a rebuild can be started from a button on this very page,
        // for example when Deny changes the pending list, and that button must survive its own
        // signal. Hiding it removes the old page from sight until then.
        content_->hide();
        content_->deleteLater();
    }
    content_ = scroll;
    outer_->addWidget(content_);
    // Shown now rather than at the next event loop turn, so the page never lags its values.
    content_->show();
}

// The status line joins two sources: the kind of status comes from the sync manager's observable,
// the number of waiting photos from the model.
void ICloudSyncActivityView::addStatusHeader(QVBoxLayout* column) {
    auto* rows = stack(column, 6);
    rows->addWidget(dotTextRow(QStringLiteral("Status"), statusLine(services_.status->get(), model_->pendingPhotoCount()),
                               logpanel::label(), 12, true));
    rows->addWidget(dotTextRow(QStringLiteral("Account"), accountLine(services_.accountStatus->get()), logpanel::label()));
    rows->addWidget(labeledRow(QStringLiteral("Last sync"),
                               {text(q(clockText(services_.lastSyncDate->get())), 12, logpanel::secondary())}));
}

// The first part shows one of four things, and the order matters: a known queue head wins over the
// status, so queued photos stay listed even when the status is neither uploading nor scanning.
// Without a head, uploading shows the bare count, scanning shows the status text, and the rest
// reads "nothing queued". The totals below do not depend on that choice.
void ICloudSyncActivityView::addUpload(QVBoxLayout* column) {
    auto* rows = stack(column, 6);
    const auto& status = services_.status->get();
    if (const auto& head = model_->pendingHead()) {
        // A thumbnail that has not arrived gives a null image; the row is built all the same, with
        // the dark fill passed for the thumb.
        const QImage image = model_->pendingThumb() ? logpanel::thumbnailImage(*model_->pendingThumb()) : QImage();
        rows->addWidget(labeledRow(QStringLiteral("queued"),
                                   {makeRoundedThumb(image, 28, 5, logpanel::blackAt(0.28)),
                                    elided(q(head->url.filename().string()), logpanel::monospaced(11), logpanel::label(),
                                           Qt::ElideRight)}));
        const auto lines = pendingListLines(model_->pendingList());
        if (!lines.lines.empty()) {
            auto* list = new QWidget;
            auto* v = new QVBoxLayout(list);
            v->setContentsMargins(8, 0, 0, 0);
            v->setSpacing(2);
            for (const auto& entry : lines.lines) {
                auto* line = new QWidget;
                auto* h = new QHBoxLayout(line);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(6);
                // The name takes the stretch and is elided in the middle, so a long file name
                // gives way to the parts text and keeps its beginning and its extension.
                h->addWidget(elided(q(entry.name), logpanel::monospaced(10), logpanel::label(), Qt::ElideMiddle), 1);
                h->addSpacing(4);
                if (!entry.parts.empty()) h->addWidget(text(q(entry.parts), 9, logpanel::secondary()));
                v->addWidget(line);
            }
            if (lines.more) v->addWidget(text(q(*lines.more), 10, logpanel::secondary()));
            rows->addWidget(list);
        }
    } else if (status.kind == LibrarySyncStatus::Kind::uploading) {
        const auto count = model_->pendingPhotoCount();
        rows->addWidget(labeledRow(QStringLiteral("queue"), {mono(QString::number(count), 12, logpanel::label()),
                                                             text(q(queueCountUnit(count)), 12, logpanel::secondary())}));
    } else if (status.kind == LibrarySyncStatus::Kind::scanning) {
        rows->addWidget(valueRow(QStringLiteral("scan"), q(status.text)));
    } else {
        rows->addWidget(messageRow(QString(), QStringLiteral("nothing queued")));
    }

    // These figures are optional. While one is unknown its rows are left out, so an estimate still
    // being computed is not mistaken for zero.
    if (const auto& sent = model_->sentCounts())
        rows->addWidget(labeledRow(QStringLiteral("thumbnails"), {mono(QString::number(sent->sent), 12, logpanel::label()),
                                                                  text(q(sentOfTotalText(sent->total)), 12,
                                                                       logpanel::secondary())}));
    if (const auto& storage = model_->storage()) {
        rows->addWidget(labeledRow(QStringLiteral("uploaded"),
                                   {mono(q(platform::fileStyleByteCount(storage->estimatedCloudBytes)), 12, logpanel::label()),
                                    text(QStringLiteral("in the cloud store"), 12, logpanel::secondary())}));
        rows->addWidget(labeledRow(QStringLiteral("to upload"), {mono(q(toUploadBytesText(*storage)), 12, logpanel::label()),
                                                                 text(q(totalBytesText(*storage)), 11,
                                                                      logpanel::secondary())}));
    }
    rows->addWidget(messageRow(QString(), QString::fromUtf8(kUploadNote), 10));
}

// Without a delta there is a single message and an early return, so the code after it can use
// `delta` freely.
void ICloudSyncActivityView::addDownload(QVBoxLayout* column) {
    auto* rows = stack(column, 6);
    const auto& delta = model_->lastDelta();
    if (!delta) {
        rows->addWidget(messageRow(QString(), QStringLiteral("no delta received in this session")));
        return;
    }
    auto* summary = text(q(delta->summary), 12, logpanel::label());
    summary->setWordWrap(true);
    // Caps the wrapped summary at two lines: with a line spacing of 15 the label gets at most 30
    // pixels, and longer text is cut off there.
    summary->setMaximumHeight(summary->fontMetrics().lineSpacing() * 2);
    rows->addWidget(labeledRow(QStringLiteral("last delta"), {summary}));
    rows->addWidget(labeledRow(QString(), {text(q(deltaFolderTimeText(*delta)), 11, logpanel::secondary())}));
}

// The file name is read straight from the selection, whereas the state rows come from the model,
// which may still be working on the photo selected before. Until the model's URL matches the
// selection, the name stands alone.
void ICloudSyncActivityView::addThisPhoto(QVBoxLayout* column) {
    auto* rows = stack(column, 6);
    // A missing selection service and an empty selection end up the same, as "no photo selected".
    const std::optional<std::filesystem::path> selected =
        services_.selectedImage ? services_.selectedImage->get() : std::nullopt;
    if (!selected) {
        rows->addWidget(messageRow(QString(), QStringLiteral("no photo selected")));
        return;
    }
    rows->addWidget(labeledRow(QString(), {elided(q(selected->filename().string()), logpanel::monospaced(11),
                                                  logpanel::secondary(), Qt::ElideRight)}));
    // A state computed for the previous photo is never shown under the new name.
    if (!model_->photoState() || model_->photoStateURL() != selected) return;
    // Rows without a label take the secondary colour, which sets them apart from the labelled
    // ones.
    for (const auto& row : photoStateRows(model_->photoState()))
        rows->addWidget(dotTextRow(q(row.label), row.value, row.label.empty() ? logpanel::secondary() : logpanel::label()));
}

void ICloudSyncActivityView::addErrors(QVBoxLayout* column) {
    auto* rows = stack(column, 6);
    // No error and an empty error text both count as "none", so a cleared message does not leave a
    // red dot with nothing beside it.
    const auto& error = services_.lastError->get();
    if (error && !error->empty())
        rows->addWidget(dotTextRow(QString(), DotText{Dot::red, *error}, logpanel::red(), 12, false, 3));
    else
        rows->addWidget(messageRow(QString(), QStringLiteral("none")));
}

// Call it only with a source installed, as `rebuild` does. `pending` and `busy` refer to values
// inside the source, which the local shared pointer keeps alive during the build.
void ICloudSyncActivityView::addRequestedOriginals(QVBoxLayout* column) {
    auto* rows = stack(column, 8);
    const auto source = requestSource();
    const auto& pending = source->pending.get();
    const auto& busy = source->busyAssetIDs.get();
    // Records exactly the requests drawn on this page, as a copy, for Approve All to work from.
    shownRequests_ = pending;

    auto* header = new QWidget;
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    h->addWidget(text(q(requestCountText(pending.size())), 11, logpanel::secondary()));
    h->addStretch(1);
    auto* all = smallButton(QStringLiteral("Approve All"));
    connect(all, &QToolButton::clicked, this, [this] { approveAllShown(); });
    h->addWidget(all);
    rows->addWidget(header);

    for (const auto& request : pending) {
        auto* row = new QWidget;
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 0, 0, 0);
        r->setSpacing(8);
        const auto thumb = model_->requestThumbs().find(request.assetID);
        if (thumb != model_->requestThumbs().end()) {
            r->addWidget(makeRoundedThumb(logpanel::thumbnailImage(thumb->second), 32, 3, QColor()));
        } else {
            // The placeholder's fill is 0.55 × 0.15 = 0.0825, passed to `whiteAt`, so it stays
            // much fainter than a button's 0.14. The thumb is requested here and used by a later
            // rebuild that finds it in `requestThumbs`; each rebuild until then asks again.
            r->addWidget(makeRoundedThumb(QImage(), 32, 3, logpanel::whiteAt(0.55 * 0.15), logpanel::symbolGlyph("photo")));
            model_->loadRequestThumb(request.assetID);
        }
        auto* texts = new QWidget;
        auto* v = new QVBoxLayout(texts);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(1);
        v->addWidget(elided(q(request.fileName), logpanel::font(11, QFont::Medium), logpanel::label(), Qt::ElideMiddle));
        v->addWidget(elided(q(requesterLine(request.requesterName, request.folderName)), logpanel::font(10),
                            logpanel::secondary(), Qt::ElideMiddle));
        r->addWidget(texts, 1);
        // While a request is being handled, the spinner replaces both buttons, so the row offers
        // no second approval or a denial on top of it.
        if (busy.count(request.assetID)) {
            auto* spinner = new platform::SpokeSpinner(16, platform::SpokeSpinnerLook::compact);
            spinner->setObjectName(QStringLiteral("requestBusy"));
            r->addWidget(spinner);
        } else {
            auto* approve = smallButton(QStringLiteral("Approve"));
            auto* deny = smallButton(QStringLiteral("Deny"));
            // The handlers hold the source and their own copy of the request. A click therefore
            // reaches the source this row was drawn from, and the request stays valid even when
            // the call changes the pending list the row came from.
            connect(approve, &QToolButton::clicked, this, [source, request] { source->approve({request}); });
            connect(deny, &QToolButton::clicked, this, [source, request] { source->deny(request); });
            r->addWidget(approve);
            r->addWidget(deny);
        }
        rows->addWidget(row);
    }
}

void ICloudSyncActivityView::approveAllShown() {
    const auto source = requestSource();
    if (!source || shownRequests_.empty()) return;
    // Only what the user saw is approved, and only after they said so.
    const auto shown = shownRequests_;
    if (!services_.confirmApproveAll(this, shown.size())) return;
    source->approve(shown);
}

// Reads the texts back from the widgets of the current page, not from the values behind them, so
// it also reflects a rebuild that is still waiting for a button's release. Empty labels are
// skipped, and before the first page the list is empty.
QStringList ICloudSyncActivityView::shownTexts() const {
    QStringList out;
    if (!content_) return out;
    for (QWidget* w : content_->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->text().isEmpty()) out << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            out << button->text();
        }
    }
    return out;
}

}  // namespace vt
