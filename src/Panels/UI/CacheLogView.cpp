// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/CacheLogView.h"

#include "Browser/Selection/SelectionManager.h"
#include "Metadata/OperationsLog/XMPOperationsLogger.h"
#include "Panels/CacheSummary.h"
#include "Panels/PublishActivitySource.h"
#include "Panels/UI/CacheStateView.h"
#include "Panels/UI/EXIFView.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PublishQueueView.h"
#include "Panels/UI/XMPDataView.h"
#include "Panels/UI/XMPOperationsView.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/ElidedLabel.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>

namespace vt {

namespace {

// Builds the diagnostic pane and swaps its content as tabs are chosen. A click or a call to
// selectTab() stores the choice, checks the matching button and has showContent() replace the
// content widget, after which updateCaption() words the header for that tab. Selecting the cache
// tab also starts a summary computation whose answer may come later, even after the pane is gone.
// The iCloud content comes from a factory shared by all panes; this mutex guards each access to
// it.
std::mutex gFactoryMutex;
// The static inside the function is built on first use, so a factory can be registered without
// depending on the initialization order of other globals. Callers hold gFactoryMutex while they
// use the reference.
CacheLogView::TabFactory& iCloudFactory() {
    static CacheLogView::TabFactory factory;
    return factory;
}

constexpr int kHeaderHeight = 54;

QString segmentStyle() {
    return QString(
               "QToolButton { color: %1; background: transparent; border: none; border-radius: 5px; padding: 2px 3px; }"
               "QToolButton:checked { color: %2; background: %3; }"
               "QToolButton:hover:!checked { color: %2; }")
        .arg(logpanel::css(logpanel::secondary()), logpanel::css(logpanel::label()), logpanel::css(logpanel::whiteAt(0.16)));
}

}  // namespace

CacheLogView::Services CacheLogView::Services::shared() {
    Services s;
    // These are borrowed pointers; the pane dereferences them without null checks. Only
    // computeSummary may be left empty.
    s.defaults = &platform::UserDefaults::standard();
    s.selection = &SelectionManager::shared();
    s.xmpLogger = &XMPOperationsLogger::shared();
    s.publishing = &PublishActivitySource::shared();
    s.computeSummary = computeCacheSummary;
    return s;
}

// Affects the next time the iCloud tab is shown; content already on screen is not rebuilt.
void CacheLogView::setICloudTabFactory(TabFactory factory) {
    std::lock_guard lock(gFactoryMutex);
    iCloudFactory() = std::move(factory);
}

bool CacheLogView::hasICloudTabFactory() {
    std::lock_guard lock(gFactoryMutex);
    return bool(iCloudFactory());
}

CacheLogView::CacheLogView(QWidget* parent) : CacheLogView(Services::shared(), parent) {}

// self_ is a shared cell holding this pane's address. Late summary answers keep a weak reference
// to it rather than a bare pointer.
CacheLogView::CacheLogView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), self_(std::make_shared<CacheLogView*>(this)) {
    // Read before the buttons are made, so the loop below can check the right one.
    tab_ = logTabForStoredValue(services_.defaults->integer(kSelectedLogTabKey));
    setMinimumWidth(kMinimumWidth);
    setMaximumWidth(kMaximumWidth);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, logpanel::windowBackground());
    pal.setColor(QPalette::WindowText, logpanel::label());
    pal.setColor(QPalette::Base, logpanel::windowBackground());
    pal.setColor(QPalette::Text, logpanel::label());
    pal.setColor(QPalette::Button, logpanel::controlBackground());
    pal.setColor(QPalette::ButtonText, logpanel::label());
    pal.setColor(QPalette::ToolTipBase, QColor(45, 45, 48));
    pal.setColor(QPalette::ToolTipText, logpanel::label());
    setPalette(pal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    header->setAutoFillBackground(true);
    QPalette hp = header->palette();
    hp.setColor(QPalette::Window, logpanel::controlBackground());
    header->setPalette(hp);
    auto* hl = new QHBoxLayout(header);
    hl->setContentsMargins(16, 0, 16, 0);
    hl->setSpacing(8);

    auto* control = new QWidget(header);
    control->setObjectName("segments");
    control->setStyleSheet(QString("#segments { background: %1; border-radius: 6px; }").arg(logpanel::css(logpanel::blackAt(0.25))));
    auto* cl = new QHBoxLayout(control);
    cl->setContentsMargins(2, 2, 2, 2);
    cl->setSpacing(0);
    segments_ = new QButtonGroup(this);
    segments_->setExclusive(true);
    for (const LogTab tab : kLogTabSegments) {
        auto* button = new QToolButton(control);
        button->setText(logTabTitle(tab));
        button->setCheckable(true);
        button->setFont(logpanel::font(10));
        button->setStyleSheet(segmentStyle());
        button->setChecked(tab == tab_);
        // Style sheets size a tool button without its text's full advance; keep every title whole.
        button->setMinimumWidth(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 8);
        // The button's id is the tab's stored value. The click handler casts that id straight back
        // to LogTab, so stored values and enumerator numbers must agree.
        segments_->addButton(button, int(storedValue(tab)));
        cl->addWidget(button);
    }
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(segments_, &QButtonGroup::idClicked, this, [this](int id) { selectTab(LogTab(id)); });
    hl->addWidget(control);
    hl->addStretch(0);

    caption_ = new platform::ElidedLabel({}, header);
    caption_->setFont(logpanel::font(logpanel::kCaption));
    caption_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette cp = caption_->palette();
    cp.setColor(QPalette::WindowText, logpanel::secondary());
    caption_->setPalette(cp);
    // The caption gives up its width before the tab control does.
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hl->addWidget(caption_, 1);
    layout->addWidget(header);
    layout->addWidget(logpanel::makeDivider(this));

    contentLayout_ = new QVBoxLayout;
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(contentLayout_, 1);

    // Only the operations tab shows the count, so changes under other tabs need no caption work;
    // showContent() refreshes it on return.
    operationsSubscription_ = services_.xmpLogger->operations().subscribe([this](const auto&) {
        if (tab_ == LogTab::xmpOps) updateCaption();
    });
    // Only the cache view is handed a plain URL and needs later ones passed on. The cast gives
    // null for other content, which is then left alone.
    selectionSubscription_ = services_.selection->selectedImageURL().subscribe([this](const auto& url) {
        if (auto* cache = qobject_cast<CacheStateView*>(content_)) cache->setURL(url);
    });
    // Comes last because it needs the caption and the content layout. It is called directly, so
    // restoring the stored tab does not write it back.
    showContent();
}

// Clears the cell before the members go, so a holder that has already locked it finds null.
CacheLogView::~CacheLogView() { *self_ = nullptr; }

QSize CacheLogView::sizeHint() const { return {kIdealWidth, QWidget::sizeHint().height()}; }

void CacheLogView::selectTab(LogTab tab) {
    // Choosing the shown tab again does nothing, which keeps its widget and its state.
    if (tab == tab_ && content_) return;
    tab_ = tab;
    services_.defaults->set(kSelectedLogTabKey, storedValue(tab));
    // Needed when the call comes from code rather than a click. setChecked() does not emit
    // idClicked, so this does not re-enter selectTab().
    if (auto* button = segments_->button(int(storedValue(tab)))) button->setChecked(true);
    showContent();
}

void CacheLogView::showContent() {
    // The tab's content lives only while the tab is selected.
    if (content_) {
        contentLayout_->removeWidget(content_);
        // deleteLater() acts only once control returns to the event loop, so the old view is
        // hidden now. Deferring the deletion also lets a switch begin inside one of its own event
        // handlers.
        content_->hide();
        content_->deleteLater();
        content_ = nullptr;
    }
    switch (tab_) {
        case LogTab::cache: content_ = new CacheStateView(services_.selection->selectedImageURL().get()); break;
        case LogTab::exif: content_ = new EXIFView(*services_.selection); break;
        case LogTab::iCloud: {
            TabFactory factory;
            {
                // The factory is copied under the lock and called after it is released. The mutex
                // is not recursive, so a factory that called setICloudTabFactory() would otherwise
                // deadlock.
                std::lock_guard lock(gFactoryMutex);
                factory = iCloudFactory();
            }
            content_ = factory ? factory() : new QWidget;
            break;
        }
        case LogTab::publish: content_ = new PublishQueueView(*services_.publishing); break;
        case LogTab::xmpOps: content_ = new XMPOperationsView(*services_.xmpLogger); break;
        case LogTab::xmpData: content_ = new XMPDataView(*services_.selection); break;
    }
    contentLayout_->addWidget(content_, 1);
    // Each return to the cache tab computes the summary anew. Until the answer arrives the caption
    // shows the previous summary, or an ellipsis the first time.
    if (tab_ == LogTab::cache) startSummary();
    updateCaption();
}

void CacheLogView::startSummary() {
    if (!services_.computeSummary) return;
    std::weak_ptr<CacheLogView*> weak = self_;
    services_.computeSummary([weak](std::string text) {
        const auto self = weak.lock();
        // Drops the answer if the cell is gone or cleared. If another tab is selected by now, the
        // text is still kept, and updateCaption() words the caption for that tab.
        if (!self || !*self) return;
        (*self)->cacheSummary_ = std::move(text);
        (*self)->updateCaption();
    });
}

QString CacheLogView::captionText() const { return caption_->text(); }

void CacheLogView::updateCaption() {
    switch (tab_) {
        case LogTab::cache: {
            const QString summary = QString::fromStdString(cacheSummary_);
            // The ellipsis stands in for a summary not yet known; the tooltip stays empty then.
            caption_->setText(summary.isEmpty() ? QString::fromUtf8("…") : summary);
            caption_->setToolTip(summary);
            break;
        }
        case LogTab::xmpOps:
            caption_->setText(QString("%1 ops").arg(qlonglong(services_.xmpLogger->operations()->size())));
            caption_->setToolTip({});
            break;
        default:
            caption_->setText({});
            caption_->setToolTip({});
            break;
    }
}

}  // namespace vt
