// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Status/SyncStatusPopover.h"

#include "Cloud/Client/CloudSettings.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Text/RelativeTimeText.h"
#include "Platform/UI/SystemFont.h"
#include "Platform/Workspace/Workspace.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Status/FetchICloudAccountStatus.h"
#include "Sync/Status/SyncQueuePeak.h"
#include "Sync/Status/SyncStatusFacts.h"
#include "Sync/Status/SyncStatusPresentation.h"
#include "Sync/UI/Status/SyncSymbol.h"

#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <mutex>

namespace vt {

namespace {

// Shows the sync state in a popup by throwing away its content and building it again whenever
// something changes. Changes of the manager's values, the activity feed, the queue peak and the
// account status fetched on showing lead to rebuild(), which reads the current values instead of
// patching widgets. account_ and queuePeak_ are kept between rebuilds, because they come from
// outside or must survive an unknown answer. The buttons call the manager, and what they change
// comes back through the subscriptions.
constexpr int popoverWidth = 340;
constexpr double popoverCaptionSize = 10;
constexpr double caption2Size = 9.5;

// Guards the process-wide function below. It is held while that function is stored, copied or
// tested but not while it is called, so opening the settings may itself use setOpenSettings()
// without a deadlock.
std::mutex openSettingsMutex;
// Being local to the function, the object is constructed on first use, whatever order other static
// objects are initialised in. It returns a bare reference, so callers must hold the mutex for as
// long as they use it.
std::function<void()>& installedOpenSettings() {
    static std::function<void()> open;
    return open;
}

QString popoverQString(const std::string& text) { return QString::fromStdString(text); }

// Returned without a parent, which the layout supplies later. A null `name` leaves the object name
// unset.
QLabel* label(const QString& text, double size, const QColor& colour, const char* name = nullptr,
              QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text);
    l->setFont(platform::systemFont(size, weight));
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    if (name) l->setObjectName(name);
    return l;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setObjectName("divider");
    return line;
}

}  // namespace

// Affects popovers constructed afterwards; an existing one keeps the copy it took in its
// constructor. An empty function removes the installed one.
void SyncStatusPopover::setOpenSettings(std::function<void()> open) {
    std::lock_guard lock(openSettingsMutex);
    installedOpenSettings() = std::move(open);
}

bool SyncStatusPopover::hasOpenSettings() {
    std::lock_guard lock(openSettingsMutex);
    return bool(installedOpenSettings());
}

// Missing services are filled in first and outer_ is created before the subscriptions, because
// rebuild() adds its content to that layout. The manager is held by reference and must outlive the
// popover.
SyncStatusPopover::SyncStatusPopover(LibrarySyncManager& manager, SyncActivityFeed activity, std::int64_t queuePeak,
                                     Services services, QWidget* parent)
    : QFrame(parent, Qt::Popup), manager_(manager), activity_(std::move(activity)), queuePeak_(queuePeak),
      services_(std::move(services)) {
    // From here on fetchAccountStatus and reveal are set and are called without a check.
    // openSettings can remain empty if none was installed, so its click handler tests it.
    if (!services_.fetchAccountStatus) services_.fetchAccountStatus = fetchICloudAccountStatus;
    if (!services_.reveal)
        services_.reveal = [](const std::filesystem::path& file) { (void)platform::Workspace::activateFileViewerSelecting({file}); };
    if (!services_.openSettings) {
        std::lock_guard lock(openSettingsMutex);
        services_.openSettings = installedOpenSettings();
    }
    // A click on the toolbar item that closes the popover must not open it again.
    setAttribute(Qt::WA_NoMouseReplay);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);

    auto redraw = [this](const auto&) { rebuild(); };
    subscriptions_.push_back(manager_.status.subscribe(redraw));
    subscriptions_.push_back(manager_.lastError.subscribe(redraw));
    subscriptions_.push_back(manager_.lastSyncDate.subscribe(redraw));
    subscriptions_.push_back(manager_.isEnabled.subscribe(redraw));
    subscriptions_.push_back(manager_.isPaused.subscribe(redraw));
    subscriptions_.push_back(manager_.excludedFolders.subscribe(redraw));
    // Later answers of the manager replace the account shown, except "could not be
    // determined", which would hide the last status that was known.
    subscriptions_.push_back(manager_.accountStatus.subscribe([this](int value) {
        if (value == 0) return;
        account_ = value;
        rebuild();
    }));
    subscriptions_.push_back(activity_.subscribe([this] { rebuild(); }));
    rebuild();
}

// An account request may still be pending. Its callback holds the same flag and finds out from it
// that the popover is gone.
SyncStatusPopover::~SyncStatusPopover() { *alive_ = false; }

void SyncStatusPopover::setQueuePeak(std::int64_t peak) {
    // An unchanged peak would cost a complete rebuild for the same picture.
    if (peak == queuePeak_) return;
    queuePeak_ = peak;
    rebuild();
}

// Places the popover centred under the anchor, 4 pixels below it. The size is settled first
// because the centring needs the final width.
void SyncStatusPopover::popUp(const QPoint& anchorBottomCentre) {
    adjustSize();
    QPoint topLeft(anchorBottomCentre.x() - width() / 2, anchorBottomCentre.y() + 4);
    if (const QScreen* screen = QGuiApplication::screenAt(anchorBottomCentre)) {
        const QRect area = screen->availableGeometry();
        // Keeps the popover within the sides of the screen. On an area from 0 to 1919, an anchor
        // at x 1900 gives a left edge of 1730, which is pulled back to 1919 - 340 = 1579. The
        // inner max() covers an area narrower than the popover, where std::clamp would otherwise
        // get an upper bound below its lower one, which is undefined.
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(topLeft);
    show();
}

void SyncStatusPopover::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    activity_.setSeen();
    // The answer can arrive after the popover has been destroyed, so the flag is checked before
    // any member is touched. It is captured as a copy of the shared pointer because `this` may no
    // longer be valid by then. Unlike the manager's subscription, this answer is stored even when
    // it is 0.
    services_.fetchAccountStatus([this, alive = alive_](int value) {
        if (!*alive) return;
        account_ = value;
        rebuild();
    });
}

void SyncStatusPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Emitted however the popover was hidden, by a click outside it as well as by close().
    emit dismissed();
}

// Builds from top to bottom: header, detail text, upload progress, facts, shared-folder activity
// and buttons. The first call comes from the constructor, when there is no old content to remove
// and the popover is not yet visible.
void SyncStatusPopover::rebuild() {
    if (content_) {
        // A redraw may come from inside one of the old content's click handlers: take the
        // old content out of the popover now, free it once the handler has returned.
        outer_->removeWidget(content_);
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    outer_->addWidget(content_);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(10);

    const QColor secondary = syncTintColor(SyncTint::secondary, this);
    const QColor primary = syncTintColor(SyncTint::primary, this);
    // Copied once, so that the symbol, the texts and the progress bar describe the same state.
    const LibrarySyncStatus status = manager_.status.get();
    const SyncStatusPresentation presentation(status);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* symbol = new QLabel;
    symbol->setObjectName("header.symbol");
    symbol->setPixmap(syncSymbolPixmap(popoverQString(presentation.symbol), 26, syncTintColor(presentation.tint, this),
                                       devicePixelRatioF()));
    header->addWidget(symbol);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(tr("Cloud Sync"), 13, primary, "header.heading", QFont::DemiBold));
    titles->addWidget(label(popoverQString(presentation.title), 13, secondary, "header.title"));
    header->addLayout(titles);
    header->addStretch();
    column->addLayout(header);

    auto* detail = label(popoverQString(presentation.detail), popoverCaptionSize, secondary, "detail");
    detail->setWordWrap(true);
    column->addWidget(detail);

    if (status.kind == LibrarySyncStatus::Kind::uploading) {
        const SyncUploadProgress progress = SyncUploadProgress::make(queuePeak_, status.pending);
        auto* bar = new QProgressBar;
        bar->setObjectName("progress");
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        // QProgressBar counts in int, while the totals have 64 bits. The limit is applied before
        // the cast: 3,000,000,000 becomes 2,147,483,647 instead of wrapping to a negative range.
        bar->setRange(0, int(std::min<std::int64_t>(progress.barTotal, INT32_MAX)));
        bar->setValue(int(std::min<std::int64_t>(progress.sent, INT32_MAX)));
        column->addWidget(bar);
        column->addWidget(label(popoverQString(progress.text()), caption2Size, secondary, "progress.text"));
    }
    column->addWidget(divider());

    // Facts grid.
    SyncStatusFacts::Inputs inputs;
    inputs.isEnabled = manager_.isEnabled.get();
    inputs.isPaused = manager_.isPaused.get();
    // Taken from account_ and not from the manager, because the subscription leaves out the
    // manager's 0 answers and so preserves the last known status.
    inputs.account = account_;
    // Loaded on each rebuild, so a changed store or sign-in advice shows up with the next redraw.
    const cloud::CloudSettings settings = cloud::CloudSettings::load();
    inputs.store = settings.storeDescription();
    inputs.signInAdvice = settings.signInAdvice();
    inputs.lastSyncDate = manager_.lastSyncDate.get();
    inputs.lastError = manager_.lastError.get();
    inputs.excludedFolderCount = manager_.excludedFolders.get().size();
    inputs.now = platform::Clock::current().now();
    const SyncStatusFacts facts = SyncStatusFacts::make(inputs);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (const auto& fact : facts.rows) {
        grid->addWidget(label(popoverQString(fact.label), popoverCaptionSize, secondary), row, 0, Qt::AlignLeft | Qt::AlignTop);
        auto* value = label(popoverQString(fact.value), popoverCaptionSize, fact.isWarning ? syncTintColor(SyncTint::orange, this) : primary);
        // The name is derived from the label's text, so rewording a label also changes the name
        // its value is found by.
        value->setObjectName(QString::fromStdString("fact." + fact.label));
        value->setWordWrap(true);
        // No alignment here: an aligned label would not get the height its wrapped lines need.
        grid->addWidget(value, row, 1);
        ++row;
    }
    // The values get the spare width, so the labels keep to what they need and long values wrap as
    // late as possible.
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    const auto events = activity_.eventList();
    // The section brings its own divider on top, so without events there are no two lines in a
    // row.
    if (!events.empty()) column->addWidget(buildActivitySection(events));
    column->addWidget(divider());

    // Buttons.
    auto* buttons = new QHBoxLayout;
    const QFont small = platform::systemFont(11);
    if (facts.showsSyncButtons) {
        auto* pause = new QPushButton(tr(facts.pauseResumeTitle.c_str()));
        pause->setObjectName("button.pauseResume");
        pause->setFont(small);
        connect(pause, &QPushButton::clicked, this, [this] {
            // The stored setting decides, not the label, which may be a redraw behind.
            if (manager_.settings().isPaused())
                manager_.resumeUploads();
            else
                manager_.pauseUploads();
        });
        buttons->addWidget(pause);
        auto* check = new QPushButton(tr("Check Now"));
        check->setObjectName("button.checkNow");
        check->setFont(small);
        // Stays visible but disabled when a check is not possible, so the row of buttons does not
        // shift.
        check->setEnabled(facts.checkNowEnabled);
        check->setToolTip(tr("Ask the cloud store for changes made elsewhere"));
        connect(check, &QPushButton::clicked, this, [this] { manager_.checkNow(); });
        buttons->addWidget(check);
    }
    buttons->addStretch();
    auto* link = new QPushButton(tr(facts.settingsLinkTitle.c_str()));
    link->setObjectName("link.settings");
    link->setFont(small);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet("QPushButton { color: palette(highlight); border: none; }");
    connect(link, &QPushButton::clicked, this, [this] {
        // The popover closes even if no function is installed. close() comes last because it leads
        // to hideEvent() and dismissed(), whose receiver may discard the popover; no member is
        // used after it.
        if (services_.openSettings) services_.openSettings();
        close();
    });
    buttons->addWidget(link);
    column->addLayout(buttons);

    // A visible popover has to follow the height of its new content. Before it is shown this can
    // be skipped, since popUp() adjusts the size itself.
    if (isVisible()) adjustSize();
}

// Returns a widget without a parent, which the caller's layout takes over. Nothing in it refers to
// `events` afterwards: texts are copied into labels and the path into its click handler.
QWidget* SyncStatusPopover::buildActivitySection(const std::vector<SyncActivityFeed::Event>& events) {
    const QColor secondary = syncTintColor(SyncTint::secondary, this);
    const QColor primary = syncTintColor(SyncTint::primary, this);
    auto* section = new QWidget;
    section->setObjectName("activity");
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(10);
    outer->addWidget(divider());
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(label(tr("Shared folders"), popoverCaptionSize, primary, "activity.heading", QFont::DemiBold));

    const SyncActivitySummary summary = SyncActivitySummary::make(events);
    // Read once, so that the ages in the rows are measured from the same moment.
    const auto now = platform::Clock::current().now();
    for (const auto& event : summary.shown) {
        auto* row = new QWidget;
        row->setObjectName("activity.row");
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(7);
        const auto [symbolName, orange] = SyncActivitySummary::symbol(event.kind);
        auto* icon = new QLabel;
        // Slightly wider than the 12-pixel symbol and the same in each row, so the titles line up
        // whatever the symbol.
        icon->setFixedWidth(14);
        icon->setPixmap(syncSymbolPixmap(popoverQString(symbolName), 12,
                                         syncTintColor(orange ? SyncTint::orange : SyncTint::accent, this),
                                         devicePixelRatioF()));
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = label(popoverQString(event.title), popoverCaptionSize, primary);
        title->setWordWrap(true);
        texts->addWidget(title);
        auto* detail = label(popoverQString(event.detail), caption2Size, secondary);
        detail->setWordWrap(true);
        texts->addWidget(detail);
        // The stretch gives the texts the remaining width and pushes the time and the "Show"
        // button to the right edge.
        rowLayout->addLayout(texts, 1);
        rowLayout->addSpacing(4);
        auto* trailing = new QVBoxLayout;
        trailing->setSpacing(2);
        trailing->addWidget(label(popoverQString(platform::shortRelativeTime(event.date, now)), caption2Size, secondary),
                            0, Qt::AlignRight);
        // An event without a path gets no button. The handler captures the path by value because
        // `event` belongs to the local summary, which is gone by the time of a click.
        if (event.revealURL) {
            auto* show = new QPushButton(tr("Show"));
            show->setObjectName("activity.show");
            show->setFlat(true);
            show->setFont(platform::systemFont(caption2Size));
            show->setStyleSheet("QPushButton { color: palette(highlight); border: none; padding: 0; }");
            show->setToolTip(QString::fromStdString(event.revealURL->string()));
            connect(show, &QPushButton::clicked, this, [this, path = *event.revealURL] { services_.reveal(path); });
            trailing->addWidget(show, 0, Qt::AlignRight);
        }
        // Keeps the time and the button at the top when the texts beside them wrap to several
        // lines.
        trailing->addStretch();
        rowLayout->addLayout(trailing);
        column->addWidget(row);
    }
    // Without this test an empty text would still take up a line and its spacing at the end of the
    // list.
    if (!summary.moreText.empty())
        column->addWidget(label(popoverQString(summary.moreText), caption2Size, secondary, "activity.more"));
    outer->addLayout(column);
    return section;
}

}  // namespace vt
