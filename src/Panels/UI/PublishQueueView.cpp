// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/PublishQueueView.h"

#include "Cache/MultiResolutionCache.h"
#include "Panels/PublishQueueText.h"
#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/PanelCards.h"
#include "Panels/UI/ThumbnailImage.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Workspace/Workspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace vt {

namespace {

// A thumbnail or the grey placeholder, clipped to a rounded square.
class ThumbnailCell : public QWidget {
public:
    // The fixed size keeps a row's height and text position the same before and after its picture
    // arrives.
    ThumbnailCell(QImage image, int size, double radius) : image_(std::move(image)), radius_(radius) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        // A null image is what thumbnailCell() passes while a picture is pending, unavailable or
        // has no path, so the placeholder is an ordinary state here.
        if (image_.isNull()) {
            p.fillPath(clip, logpanel::blackAt(0.28));
            return;
        }
        p.setClipPath(clip);
        // Fill the cell, keeping the aspect ratio; the clip crops the rest.
        const QSizeF scaled = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        // The offset is negative on the side that overflows, which centres the crop: a 300x200
        // image in a 24-pixel cell scales to 36x24, so x is (24 - 36) / 2 = -6 and y is 0.
        const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                            scaled.height());
        p.drawImage(target, image_);
    }

private:
    QImage image_;
    double radius_;
};


QLabel* emptyText(const char* text) {
    auto* label = logpanel::makeLabel(text, logpanel::font(12), logpanel::secondary());
    label->setContentsMargins(0, 4, 0, 4);
    return label;
}

// The secondary case breaks out to the final return, which also catches a value outside the listed
// ones; the switch has no default.
QColor colourOf(PhaseColour colour) {
    switch (colour) {
        case PhaseColour::orange: return logpanel::orange();
        case PhaseColour::green: return logpanel::green();
        case PhaseColour::red: return logpanel::red();
        case PhaseColour::secondary: break;
    }
    return logpanel::secondary();
}

}  // namespace

// Starts watching the image's sidecar, then asks the shared cache for the tiny level. When no
// picture results, done is not called at all, so a caller must not wait for an answer.
void PublishQueueView::requestCachedThumbnail(const std::filesystem::path& image, std::function<void(QImage)> done) {
    auto& cache = MultiResolutionCache::shared();
    cache.startSidecarMonitoring(image, FileMonitor::Holder::other);
    cache.generateCache(image, Resolution::tiny, 0, Lane::prefetch, 0,
                        cache.levelImageFromResult([done = std::move(done)](std::optional<platform::Picture> picture) {
                            if (picture) done(logpanel::thumbnailImage(*picture));
                        }));
}

void PublishQueueView::openInBrowser(const std::string& link) {
    // Links come from stored gallery records: only web pages go to the browser.
    (void)platform::Workspace::openURL(link);
}

PublishQueueView::PublishQueueView(PublishActivitySource& source, ThumbnailRequest thumbnails, LinkOpener opener,
                                   QWidget* parent)
    : QWidget(parent), source_(source), thumbnails_(std::move(thumbnails)), opener_(std::move(opener)),
      column_(new logpanel::ScrollColumn(14, 0, this)), self_(std::make_shared<PublishQueueView*>(this)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(column_);
    // The first rebuild() needs column_ to add rows to and self_ for the thumbnail requests it
    // starts; the initialiser list has already set both by this point.
    subscription_ = source_.observe([this] { rebuild(); });
    rebuild();
}

// Empties the shared box before the members are destroyed. A thumbnail answer still on its way
// then finds either an expired weak pointer or a null view, and does nothing.
PublishQueueView::~PublishQueueView() { *self_ = nullptr; }

void PublishQueueView::loadThumbnail(const std::filesystem::path& url) {
    // Normalising makes spellings such as "/a/./b.jpg" and "/a/b.jpg" share one entry. It works on
    // the text alone and must match the lookup in thumbnailCell().
    const std::string key = url.lexically_normal().string();
    // Photos with this extension are not requested, so their rows keep the placeholder.
    if (thumbs_.count(key) || platform::lowercaseExtension(url) == "x3f") return;
    // Rows are rebuilt on every progress step: one ask per photo, answered or not.
    if (!thumbsAsked_.insert(key).second) return;
    // The request may outlive the view, so it holds a weak pointer to the box instead of capturing
    // this.
    std::weak_ptr<PublishQueueView*> weak = self_;
    thumbnails_(url, [weak, key](QImage image) {
        // The key stays in thumbsAsked_, so a photo that failed is not asked for again during the
        // life of this view.
        if (image.isNull()) return;
        // The answer may come on any thread, while thumbs_ and the widgets belong to the main one.
        // The view is looked up only after the hop, since it can be destroyed while the call is
        // queued.
        platform::onMain([weak, key, image = std::move(image)] {
            const auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->thumbs_[key] = image;
            (*self)->rebuild();
        });
    });
}

// Returns a cell at once, with the stored picture if there is one. Otherwise it starts a request
// and shows the placeholder; the answer fills thumbs_ and calls rebuild(), which comes back here
// and finds the picture.
QWidget* PublishQueueView::thumbnailCell(const std::optional<std::filesystem::path>& url, int size, double radius) {
    QImage image;
    if (url) {
        const auto it = thumbs_.find(url->lexically_normal().string());
        if (it != thumbs_.end()) image = it->second;
        else loadThumbnail(*url);
    }
    return new ThumbnailCell(image, size, radius);
}

// Redraws both lists from the source's current state instead of patching rows. It runs on every
// source change and every thumbnail that arrives, so nothing may keep a pointer to a row widget
// across calls.
void PublishQueueView::rebuild() {
    column_->clear();
    auto* column = column_->column();
    column->addWidget(logpanel::panelSectionHeader("Upload Queue"));
    const auto rows = source_.uploadRows();
    if (rows.empty()) column->addWidget(emptyText("nothing publishing"));
    for (const auto& row : rows) {
        // Created without a parent: adding it to the column at the end of the loop body hands it
        // to the scroll column, which deletes it on the next clear.
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 3, 0, 3);
        l->setSpacing(8);
        l->addWidget(thumbnailCell(row.url, 24, 4));
        l->addWidget(logpanel::makeLabel(QString::fromStdString(row.url.filename().string()), logpanel::monospaced(11),
                                         logpanel::label()));
        l->addStretch(1);
        const PhaseLabel phase = phaseLabel(row.phase);
        l->addWidget(logpanel::makeLabel(QString::fromStdString(phase.text), logpanel::monospaced(11), colourOf(phase.colour)));
        column->addWidget(line);
    }

    column->addWidget(logpanel::panelSectionHeader("Recently Published"));
    const auto galleries = recentWebGalleries(source_.galleries());
    if (galleries.empty()) column->addWidget(emptyText("no web galleries yet"));
    for (const auto& gallery : galleries) {
        auto* line = new QWidget;
        auto* l = new QHBoxLayout(line);
        l->setContentsMargins(0, 3, 0, 3);
        l->setSpacing(8);
        // The error_code overload makes a path that cannot be examined count as missing instead of
        // throwing out of the redraw.
        const auto cover = galleryCover(gallery.sourcePaths, [](const std::filesystem::path& p) {
            std::error_code ec;
            return std::filesystem::exists(p, ec);
        });
        l->addWidget(thumbnailCell(cover, 36, 5));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(logpanel::makeLabel(QString::fromStdString(gallery.title), logpanel::font(12, QFont::Medium),
                                             logpanel::label()));
        texts->addWidget(logpanel::makeLabel(QString::fromStdString(gallerySubtitle(gallery.photoCount, gallery.createdAt)),
                                             logpanel::font(10), logpanel::secondary()));
        l->addLayout(texts);
        l->addStretch(1);
        auto* open = new QPushButton("Open");
        open->setFlat(true);
        open->setCursor(Qt::PointingHandCursor);
        open->setFont(logpanel::font(11));
        open->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 0; }").arg(logpanel::css(QColor(10, 132, 255))));
        open->setToolTip(QString::fromStdString(gallery.link));
        // The link is copied into the handler because the gallery it comes from lasts only as long
        // as this rebuild, and the click comes later.
        connect(open, &QPushButton::clicked, this, [this, link = gallery.link] { opener_(link); });
        l->addWidget(open);
        column->addWidget(line);
    }
}

}  // namespace vt
