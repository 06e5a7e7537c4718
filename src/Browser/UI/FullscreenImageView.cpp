// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FullscreenImageView.h"

#include "Browser/Selection/SelectionManager.h"
#include "Browser/UI/WidgetHostWindow.h"
#include "Feedback/UI/ZUVEFeedbackChatButton.h"
#include "Panels/UI/Settings/SettingsSymbol.h"
#include "Platform/UI/SystemFont.h"
#include "Viewer/UI/MetalFullscreenViewWidget.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace vt {

namespace {

// A binding onto a field of a model that may be gone by the time it is used: reads then
// give the default, writes are dropped.
template <class T, class Read, class Write>
ViewerBinding<T> modelBinding(const std::weak_ptr<FullscreenImageModel>& model, Read read, Write write) {
    // Both lambdas lock the weak pointer anew on each use, and the local shared pointer keeps the
    // model alive until that one read or write has ended.
    return {[model, read] {
                const auto m = model.lock();
                // T(...) turns the result into a value of its own, so nothing the caller holds
                // refers into the model once the lock is released.
                return m ? T(read(*m)) : T{};
            },
            [model, write](T value) {
                if (const auto m = model.lock()) write(*m, std::move(value));
            }};
}

// The keys keyEventFrom hands to the key table as command+Up and command+E (command is Ctrl);
// the hints print these, so they name what this build binds.
const QKeySequence kCloseKey(Qt::CTRL | Qt::Key_Up);
const QKeySequence kEditKey(Qt::CTRL | Qt::Key_E);

constexpr int kPadding = 16;  // the standard padding around the two text columns

QFont headlineFont() { return platform::systemFont(13, QFont::DemiBold); }
QFont captionFont() { return platform::systemFont(10); }

// Opacity runs from 0 to 1 and becomes the 0 to 255 alpha of the style sheet: 0.6 gives 153. The
// parent owns the label.
QLabel* overlayLabel(const QFont& font, double whiteOpacity, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1);").arg(int(std::lround(whiteOpacity * 255))));
    return label;
}

// Each label needs an effect object of its own: a widget takes ownership of its effect, and
// setting the same one on a second widget would take it off the first.
void addShadow(QLabel* label) {
    auto* shadow = new QGraphicsDropShadowEffect(label);
    shadow->setBlurRadius(8);  // a radius of 4
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 84));
    label->setGraphicsEffect(shadow);
}

// Translates a Qt key event into the model's terms. Keys outside the table give nullopt, which
// eventFilter treats as "not ours" and lets through to the rest of the application.
std::optional<FullscreenKeyEvent> keyEventFrom(const QKeyEvent& event) {
    FullscreenKeyEvent key;
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Left: key.key = FullscreenKey::left; break;
    case Qt::Key_Right: key.key = FullscreenKey::right; break;
    case Qt::Key_Up: key.key = FullscreenKey::up; break;
    case Qt::Key_Space: key.key = FullscreenKey::space; break;
    case Qt::Key_Escape: key.key = FullscreenKey::escape; break;
    // Plus is Shift and = on many keyboards, so both codes share a case. Only the keypad modifier
    // tells the keypad's plus from the one in the main block.
    case Qt::Key_Equal:
    case Qt::Key_Plus: key.key = keypad ? FullscreenKey::keypadPlus : FullscreenKey::equal; break;
    case Qt::Key_Minus: key.key = keypad ? FullscreenKey::keypadMinus : FullscreenKey::minus; break;
    case Qt::Key_Z: key.key = FullscreenKey::z; break;
    case Qt::Key_E: key.key = FullscreenKey::e; break;
    default: return std::nullopt;
    }
    // A ShortcutOverride also counts as key down here, so the model judges it just like the
    // KeyPress that may follow.
    key.keyDown = event.type() != QEvent::KeyRelease;
    // On macOS Qt by default reports the Command key as ControlModifier and the Control key as
    // MetaModifier, which is why the two look swapped.
    key.command = event.modifiers() & Qt::ControlModifier;
    key.control = event.modifiers() & Qt::MetaModifier;
    key.autoRepeat = event.isAutoRepeat();
    return key;
}

QString fileName(const std::filesystem::path& url) { return QString::fromStdString(url.filename().string()); }

}  // namespace

// The order of the body matters: replaceViewer and updateTexts use the placeholder, bars and
// labels, so buildOverlay must run before them, and viewerFactory_ must be filled before the first
// viewer is made. The subscriptions then keep viewer and texts in step with the selection and the
// model.
FullscreenImageView::FullscreenImageView(std::vector<ImageFile> allImages, ViewerBinding<bool> isPresented,
                                         SelectionManager& selection, Options options, QWidget* parent)
    : QWidget(parent),
      model_(std::make_shared<FullscreenImageModel>(std::move(allImages), std::move(isPresented), selection,
                                                    std::move(options.services))),
      viewerFactory_(std::move(options.viewerFactory)),
      keyWindow_(std::move(options.keyWindow)) {
    if (!viewerFactory_) {
        viewerFactory_ = [](const MetalFullscreenView& view, QWidget* parentWidget) -> QWidget* {
            return new MetalFullscreenViewWidget(view, {}, parentWidget);
        };
    }
    if (!keyWindow_) keyWindow_ = [] { return QApplication::activeWindow(); };
    // Tells Qt not to erase the background before painting. This holds only as long as paintEvent
    // fills the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    buildOverlay();
    replaceViewer();
    updateTexts();

    subscriptions_.push_back(selection.selectedImageURL().subscribe([this](const auto&) {
        replaceViewer();
        updateTexts();
    }));
    subscriptions_.push_back(model_->pixelSize.subscribe([this](const auto&) { updateTexts(); }));
    subscriptions_.push_back(model_->currentResolution.subscribe([this](const auto&) { updateTexts(); }));
    // Pushes fresh state into the existing viewer instead of replacing it. A null viewer, or one
    // of another type from a custom factory, fails the cast and is left alone.
    subscriptions_.push_back(model_->zoomScale.subscribe([this](const auto&) {
        if (auto* widget = qobject_cast<MetalFullscreenViewWidget*>(viewer_)) widget->updateView(viewerState());
    }));
}

// Teardown goes from the outside in: first no more key events, then no more notifications, so that
// nothing the viewer writes while it is deleted can call back into this view's labels.
FullscreenImageView::~FullscreenImageView() {
    qApp->removeEventFilter(this);
    subscriptions_.clear();
    // The viewer writes into the model's state: it goes first.
    delete viewer_;
    viewer_ = nullptr;
    // A view destroyed while visible no longer gets its own hideEvent, so the model is told here.
    // After an earlier hide this is a repeated call. It must come while host_ still exists,
    // because appear handed the model a raw pointer to it.
    model_->disappear();
}

// Creates the placeholder and the two bars as direct children. This widget has no layout of its
// own; layoutChildren places them by hand. Inside the bars, ordinary layouts do the work.
void FullscreenImageView::buildOverlay() {
    placeholder_ = new QLabel(tr("No image selected"), this);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setStyleSheet(QStringLiteral("color: white;"));

    topBar_ = new QWidget(this);
    // The bar spans the full width of the view, so without this it would catch clicks and drags
    // meant for the viewer beneath it. The bottom bar lacks the flag because its buttons need the
    // mouse.
    topBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* bar = new QHBoxLayout(topBar_);
    bar->setContentsMargins(0, 0, 0, 0);

    auto* info = new QVBoxLayout;
    info->setSpacing(4);
    info->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    name_ = overlayLabel(headlineFont(), 1.0, topBar_);
    counter_ = overlayLabel(captionFont(), 0.6, topBar_);
    nameRow->addWidget(name_);
    nameRow->addWidget(counter_);
    nameRow->addStretch();
    info->addLayout(nameRow);
    size_ = overlayLabel(captionFont(), 0.8, topBar_);
    info->addWidget(size_);
    cache_ = overlayLabel(captionFont(), 0.9, topBar_);
    info->addWidget(cache_);
    for (QLabel* label : {name_, counter_, size_, cache_}) addShadow(label);
    bar->addLayout(info);
    bar->addStretch();

    auto* hints = new QVBoxLayout;
    hints->setSpacing(4);
    hints->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    const QString closeKey = kCloseKey.toString(QKeySequence::NativeText);
    for (const QString& text : {tr("SPACE, ESC or %1 to close").arg(closeKey), tr("← → to navigate")}) {
        QLabel* hint = overlayLabel(captionFont(), 0.6, topBar_);
        hint->setText(text);
        hint->setAlignment(Qt::AlignRight);
        hints->addWidget(hint, 0, Qt::AlignRight);
    }
    hints->addStretch();
    bar->addLayout(hints);
    // Keeps the file details at the top edge if the hints column is taller. The call finds info
    // only because it was already added to bar.
    bar->setAlignment(info, Qt::AlignTop);

    bottomBar_ = new QWidget(this);
    auto* bottom = new QHBoxLayout(bottomBar_);
    bottom->setContentsMargins(18, 18, 18, 18);
    bottom->setSpacing(12);
    edit_ = new QPushButton(bottomBar_);
    const QString editKey = kEditKey.toString(QKeySequence::NativeText);
    edit_->setToolTip(tr("Open in the editor (%1)").arg(editKey));
    edit_->setCursor(Qt::PointingHandCursor);
    // A click on the button leaves the keyboard focus where it was.
    edit_->setFocusPolicy(Qt::NoFocus);
    edit_->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgba(255, 255, 255, 41); border: 1px solid rgba(255, 255, 255, 64);"
        " border-radius: 17px; padding: 0px; }"));
    // The button has no text or icon of its own; its face is made of child widgets in this layout:
    // symbol, word and shortcut.
    auto* label = new QHBoxLayout(edit_);
    label->setContentsMargins(16, 9, 16, 9);
    label->setSpacing(6);
    label->addWidget(new settings::SymbolView(QStringLiteral("slider.horizontal.3"), Qt::white, QSize(16, 16), edit_));
    QLabel* editText = overlayLabel(platform::systemFont(13, QFont::DemiBold), 1.0, edit_);
    editText->setText(tr("Edit"));
    label->addWidget(editText);
    QLabel* shortcut = overlayLabel(platform::systemFont(11, QFont::DemiBold), 0.55, edit_);
    shortcut->setText(editKey);
    label->addWidget(shortcut);
    // Presses on the symbol or the texts must reach the button itself. This has to follow the
    // creation of all the children, since it covers only those that exist by now.
    for (QWidget* child : edit_->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A push button computes its size hint from its own text and icon, not from a layout inside
    // it, so the size is taken from the layout.
    edit_->setFixedSize(label->sizeHint());
    bottom->addWidget(edit_);
    bottom->addWidget(new ZUVEFeedbackChatButton(bottomBar_));
    connect(edit_, &QPushButton::clicked, this, [this] { model_->openInEditor(); });
}

// Mixes two kinds of data: the URL and pixel size are copies taken now, while the other fields are
// bindings that read and write the model whenever the viewer uses them. With no selection the URL
// keeps its default.
MetalFullscreenView FullscreenImageView::viewerState() const {
    MetalFullscreenView view;
    FullscreenImageModel& model = *model_;
    if (const std::optional<ImageFile> selected = model.selectedImageFile()) view.imageURL = selected->url();
    if (const std::optional<PixelSize>& size = model.pixelSize.get())
        view.imagePixelSize = platform::Size{size->width, size->height};
    // The viewer's loads may finish after this view and its model are gone: the bindings hold
    // the model weakly, so a late write is dropped.
    const std::weak_ptr<FullscreenImageModel> weak = model_;
    view.isZoomed = modelBinding<bool>(weak, [](auto& m) { return m.isZoomed.get(); },
                                       [](auto& m, bool v) { m.isZoomed.set(v); });
    view.zoomScale = modelBinding<double>(weak, [](auto& m) { return m.zoomScale.get(); },
                                          [](auto& m, double v) { m.zoomScale.set(v); });
    view.currentResolution =
        modelBinding<std::string>(weak, [](auto& m) { return m.currentResolution.get(); },
                                  [](auto& m, std::string v) { m.currentResolution.setIfChanged(std::move(v)); });
    view.logMessages =
        modelBinding<std::vector<LogEntry>>(weak, [](auto& m) { return m.logMessages.get(); },
                                            [](auto& m, std::vector<LogEntry> v) { m.logMessages.set(std::move(v)); });
    view.navigationStartTime =
        modelBinding<std::optional<Date>>(weak, [](auto& m) { return m.navigationStartTime.get(); },
                                          [](auto& m, std::optional<Date> v) { m.navigationStartTime.set(v); });
    return view;
}

// Brings the viewer in line with the selection. Photos are compared by id, so a notification that
// leaves the same photo selected keeps the viewer and its state.
void FullscreenImageView::replaceViewer() {
    const std::optional<ImageFile> selected = model_->selectedImageFile();
    const std::optional<UUID> id = selected ? std::optional<UUID>(selected->id()) : std::nullopt;
    // Without a viewer the function always goes on, so a repeated "nothing selected" just shows
    // the placeholder again.
    if (viewer_ && id == viewerImageID_) return;
    // Every photo gets a viewer of its own rather than an update of the last one.
    delete viewer_;
    viewer_ = nullptr;
    viewerImageID_ = id;
    if (selected) {
        viewer_ = viewerFactory_(viewerState(), this);
        // A child created after its parent became visible stays hidden until it is shown
        // explicitly. The factory may also return null.
        if (viewer_) viewer_->show();
    }
    placeholder_->setVisible(!selected);
    // Besides sizing the new viewer this raises the bars again, since a new child starts on top of
    // its siblings.
    layoutChildren();
}

// Labels without a value are hidden rather than cleared, so an old text may remain in a hidden
// label.
void FullscreenImageView::updateTexts() {
    const std::optional<ImageFile> selected = model_->selectedImageFile();
    const std::optional<std::size_t> index = model_->currentIndex();
    name_->setVisible(selected.has_value());
    if (selected) name_->setText(fileName(selected->url()));
    counter_->setVisible(index.has_value());
    // The index counts from zero and the display from one: index 4 of 20 photos reads "[5/20]".
    if (index) counter_->setText(QStringLiteral("[%1/%2]").arg(*index + 1).arg(model_->allImages().size()));
    const std::optional<PixelSize>& size = model_->pixelSize.get();
    size_->setVisible(selected && size);
    if (size) size_->setText(QStringLiteral("%1 × %2").arg(qint64(size->width)).arg(qint64(size->height)));
    const QString resolution = QString::fromStdString(model_->currentResolution.get());
    cache_->setVisible(!resolution.isEmpty());
    cache_->setText(QStringLiteral("Cache: ") + resolution);
    // The colour follows a marker inside the resolution text: green for "(RAM)", orange for
    // "(DISK)", grey for anything else. "(RAM)" is tested first and wins if both occur.
    const QColor colour = resolution.contains(QStringLiteral("(RAM)"))    ? QColor(52, 199, 89)
                          : resolution.contains(QStringLiteral("(DISK)")) ? QColor(255, 149, 0)
                                                                         : QColor(142, 142, 147);
    // This replaces the style sheet set by overlayLabel, so the alpha has to be given again; 230
    // is the same 0.9 opacity.
    cache_->setStyleSheet(
        QStringLiteral("color: rgba(%1, %2, %3, 230);").arg(colour.red()).arg(colour.green()).arg(colour.blue()));
}

// The bottom bar sits in the lower right corner at its preferred size: in a view 1200 wide, a bar
// 300 wide starts at x = 900.
void FullscreenImageView::layoutChildren() {
    if (viewer_) viewer_->setGeometry(rect());
    placeholder_->setGeometry(rect());
    topBar_->setGeometry(0, 0, width(), topBar_->sizeHint().height());
    const QSize bottomSize = bottomBar_->sizeHint();
    bottomBar_->setGeometry(width() - bottomSize.width(), height() - bottomSize.height(), bottomSize.width(),
                            bottomSize.height());
    topBar_->raise();
    bottomBar_->raise();
}

// Qt also sends show events when the window system brings a window back, for example after
// minimising. appeared_ pairs each appear with one hide and ignores repeats.
void FullscreenImageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (appeared_) return;
    appeared_ = true;
    // Asked for at show time, not at construction, because the active window may have changed in
    // between. Without one, the model gets a null host.
    QWidget* keyWindow = keyWindow_();
    host_ = keyWindow ? std::make_unique<WidgetHostWindow>(keyWindow) : nullptr;
    // The local keyboard monitor: every key event of the application passes here first.
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
    model_->appear(host_.get());
}

// Gives the keys back as soon as the view is hidden, so the filter does not go on taking keys for
// a view nobody sees.
void FullscreenImageView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!appeared_) return;
    appeared_ = false;
    qApp->removeEventFilter(this);
    model_->disappear();
}

bool FullscreenImageView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    // Qt delivers a key first to the QWindow and then to a widget. Skipping receivers that are not
    // widgets keeps the model from handling the same press at both stages.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    const std::optional<FullscreenKeyEvent> key = keyEventFrom(*keyEvent);
    if (!key) return false;
    // The host is passed on only when the key was meant for its window; for other windows the
    // model gets null and decides with that.
    const FullscreenHostWindow* eventWindow =
        host_ && host_->window() == widget->window() ? static_cast<const FullscreenHostWindow*>(host_.get()) : nullptr;
    if (type == QEvent::ShortcutOverride) {
        // Keys the view takes must reach it as key presses, not as menu shortcuts.
        if (!model_->consumesKeyEvent(*key, eventWindow)) return false;
        // Accepting the override makes Qt skip its shortcuts and send the key as a KeyPress, which
        // comes back through this filter and is acted on below.
        event->accept();
        return true;
    }
    // True swallows the event, so the focused widget never sees a key the model has used.
    return model_->handleKeyEvent(*key, eventWindow);
}

void FullscreenImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void FullscreenImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

}  // namespace vt
