// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/PublishView.h"

#include "Cloud/Client/CloudSettings.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/UI/ElidedLabel.h"
#include "Platform/UI/SpokeSpinner.h"
#include "Platform/UI/SystemFont.h"
#include "Platform/Workspace/Workspace.h"
#include "Publish/Service/PublishService.h"
#include "Publish/UI/PublishItemRow.h"
#include "Publish/UI/PublishSymbols.h"
#include "Publish/Window/PublishSheetTexts.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace vt {

namespace {

using Kind = PublishViewModel::State::Kind;

const QColor kViewOrange(255, 149, 0);
const QColor kViewGreen(52, 199, 89);
const QColor kRed(255, 59, 48);
// Fills the label texts here; the size passed to publish comes from sizeSelection().
constexpr int kWebPixels = 2048;

QColor secondaryColor(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

// Sets both roles because widgets differ in which of the two they paint their text with.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The colour comes from `colorSource` because the new label has no parent yet, and so no palette
// inherited from the view.
QLabel* captionLabel(const QString& text, QWidget* colorSource) {
    auto* label = new QLabel(text);
    label->setFont(platform::systemFont(10));
    label->setWordWrap(true);
    setTextColor(label, secondaryColor(colorSource));
    return label;
}

QFrame* divider(double opacity = 1) {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    QColor color = palette.color(QPalette::Mid);
    color.setAlphaF(opacity);
    // A plain line frame is painted in the WindowText colour, so the Mid colour is copied there
    // with the wanted opacity: 0.35 between photos, full strength between the sections of the
    // sheet.
    palette.setColor(QPalette::WindowText, color);
    line->setPalette(palette);
    return line;
}

// A small spinning progress indicator in the colour of the status message beside it.
QWidget* spinner(const QColor& color) {
    auto* spinner = new platform::SpokeSpinner(14, platform::SpokeSpinnerLook::compact);
    spinner->setObjectName(QStringLiteral("Spinner"));
    setTextColor(spinner, color);
    return spinner;
}

QLabel* symbol(PublishSymbol which, const QColor& color) {
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(publishSymbolName(which)));
    label->setPixmap(publishSymbolPixmap(which, color, 13, label->devicePixelRatioF()));
    return label;
}

}  // namespace

// Builds form, photo list and footer before it subscribes, since the callbacks use the title
// field, the rows and footerLayout_. The two updates at the end fill in the first contents, so
// they do not depend on a change of the model.
PublishView::PublishView(std::shared_ptr<PublishViewModel> model, std::function<void()> onClose,
                         PublishViewServices services, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), onClose_(std::move(onClose)), services_(std::move(services)) {
    setObjectName(QStringLiteral("PublishView"));
    setMinimumSize(460, 380);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(buildForm());
    stack->addWidget(divider());

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("PhotoList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget;
    rowsLayout_ = new QVBoxLayout(list);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    for (const auto& item : model_->items.get()) {
        auto* row = new PublishItemRow(item);
        // rows_ follows the order of the model's items, which updateItems relies on to pair them
        // by index. Rows are created here and nowhere else, so the items must keep their number
        // and order while the view lives.
        rows_.push_back(row);
        rowsLayout_->addWidget(row);
        rowsLayout_->addWidget(divider(0.35));
    }
    rowsLayout_->addStretch(1);
    scroll->setWidget(list);
    stack->addWidget(scroll, 1);
    stack->addWidget(divider());

    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("Footer"));
    footerLayout_ = new QVBoxLayout(footer);
    footerLayout_->setContentsMargins(14, 14, 14, 14);
    footerLayout_->setSpacing(10);
    stack->addWidget(footer);

    subscriptions_.push_back(model_->title.subscribe([this](const std::string& text) {
        const QString shown = QString::fromStdString(text);
        // Typing sets the model's title, which comes straight back here. Setting the same text
        // again would send the cursor to the end of the field in the middle of an edit.
        if (titleField_->text() != shown) titleField_->setText(shown);
    }));
    subscriptions_.push_back(model_->linkAccess.subscribe([this](const auto&) { updateForm(); }));
    // The form is refreshed along with the rows because its count line is worked out from the
    // model.
    subscriptions_.push_back(model_->items.subscribe([this](const auto&) {
        updateItems();
        updateForm();
    }));
    subscriptions_.push_back(model_->state.subscribe([this](const auto&) {
        updateForm();
        updateFooter();
    }));
    // The heading of the done panel depends on this flag, so the footer is built again when it
    // changes.
    subscriptions_.push_back(model_->linkWasCopied.subscribe([this](bool) { updateFooter(); }));
    updateForm();
    updateFooter();
}

// Dropped before the members and child widgets go: the model is shared and may outlive the view,
// and a late change would otherwise call into destroyed widgets.
PublishView::~PublishView() { subscriptions_.clear(); }

platform::UserDefaults& PublishView::defaults() const {
    return services_.defaults ? *services_.defaults : platform::UserDefaults::standard();
}

PublishSizeOption PublishView::sizeSelection() const {
    // Read from the defaults on each call and not held in the view; with nothing stored the choice
    // is "web".
    return publishSizeSelection(defaults().string(sizeOptionKey).value_or("web"));
}

void PublishView::setSizeSelection(PublishSizeOption option) {
    defaults().set(sizeOptionKey, Value(std::string(rawValue(option))));
    if (sizePicker_) {
        // Finds the item by its data, from the value just stored and read back, so the order of
        // the items does not matter; findData gives -1 when there is none. The picker is connected
        // through `activated`, which Qt sends for the user's choices and not for setCurrentIndex,
        // so this does not call itself.
        const int index = sizePicker_->findData(QString::fromLatin1(rawValue(sizeSelection())));
        if (index >= 0 && index != sizePicker_->currentIndex()) sizePicker_->setCurrentIndex(index);
    }
}

QWidget* PublishView::formRow(const QString& label, QWidget* field) {
    auto* row = new QWidget;
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(8);
    auto* name = new QLabel(label);
    // This width of 60 and the spacing of 8 make up the left margin of 68 that buildForm gives the
    // explanation and the count line; change them together to keep those texts under the fields.
    name->setFixedWidth(60);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setTextColor(name, secondaryColor(this));
    box->addWidget(name);
    box->addWidget(field, 1);
    return row;
}

QWidget* PublishView::buildForm() {
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("Form"));
    auto* box = new QVBoxLayout(form);
    box->setContentsMargins(14, 14, 14, 14);
    box->setSpacing(10);

    titleField_ = new QLineEdit(QString::fromStdString(model_->title.get()));
    titleField_->setObjectName(QStringLiteral("AlbumTitle"));
    titleField_->setPlaceholderText(tr("Album title"));
    // textEdited is sent for the user's edits and not for setText, so a title coming from the
    // model is not written back to it.
    connect(titleField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { model_->title.set(text.toStdString()); });
    box->addWidget(formRow(tr("Album"), titleField_));

    // The two pickers are made for an iCloud share alone, hence the null checks on them elsewhere.
    // Other destinations get a fixed text for the size and no access row.
    const bool share = model_->destination() == PublishDestination::iCloudShare;
    if (share) {
        sizePicker_ = new QComboBox;
        sizePicker_->setObjectName(QStringLiteral("SizePicker"));
        sizePicker_->addItem(tr("Web — %1 px JPEG").arg(kWebPixels), QStringLiteral("web"));
        sizePicker_->addItem(tr("Full resolution JPEG"), QStringLiteral("fullRes"));
        // Relies on the order of the two addItem calls above: index 0 is "web", index 1 "fullRes".
        sizePicker_->setCurrentIndex(sizeSelection() == PublishSizeOption::fullRes ? 1 : 0);
        connect(sizePicker_, &QComboBox::activated, this, [this](int index) {
            const auto option = publishSizeOptionFromRawValue(sizePicker_->itemData(index).toString().toStdString());
            if (option) setSizeSelection(*option);
        });
        box->addWidget(formRow(tr("Photos"), sizePicker_));

        accessPicker_ = new QComboBox;
        accessPicker_->setObjectName(QStringLiteral("AccessPicker"));
        accessPicker_->addItem(tr("Anyone with the link"), QStringLiteral("anyoneWithLink"));
        accessPicker_->addItem(tr("Invited people only"), QStringLiteral("invitedOnly"));
        connect(accessPicker_, &QComboBox::activated, this, [this](int index) {
            // Index 1 is the second item added above. updateForm maps the value back to the same
            // index, so a new order of the items has to be carried over there.
            model_->linkAccess.set(index == 1 ? PublishLinkAccess::invitedOnly : PublishLinkAccess::anyoneWithLink);
        });
        box->addWidget(formRow(tr("Access"), accessPicker_));
    } else {
        auto* fixed = new QLabel(tr("Web previews — %1 px JPEG").arg(kWebPixels));
        fixed->setObjectName(QStringLiteral("SizeText"));
        fixed->setFont(platform::systemFont(12));
        setTextColor(fixed, secondaryColor(this));
        box->addWidget(formRow(tr("Photos"), fixed));
    }

    // This label and the count line start empty; updateForm writes both, first at the end of the
    // constructor.
    explanation_ = captionLabel({}, this);
    explanation_->setObjectName(QStringLiteral("Explanation"));
    explanation_->setContentsMargins(68, 0, 0, 0);
    box->addWidget(explanation_);
    countLine_ = captionLabel({}, this);
    countLine_->setObjectName(QStringLiteral("CountLine"));
    countLine_->setContentsMargins(68, 0, 0, 0);
    box->addWidget(countLine_);
    return form;
}

void PublishView::updateForm() {
    // The fields close while publishing and once there is a finished gallery. A failed state does
    // not lock them by itself, so the settings can be changed before a retry.
    const bool locked = model_->state->kind == Kind::publishing || model_->doneEntry().has_value();
    titleField_->setEnabled(!locked);
    if (sizePicker_) sizePicker_->setEnabled(!locked);
    if (accessPicker_) {
        accessPicker_->setEnabled(!locked);
        // Follows the model, whoever changed it. setCurrentIndex does not send `activated`, so the
        // value is not set a second time from here.
        accessPicker_->setCurrentIndex(model_->linkAccess.get() == PublishLinkAccess::invitedOnly ? 1 : 0);
    }
    explanation_->setText(
        QString::fromStdString(publishExplanation(model_->destination(), model_->linkAccess.get(),
                                                  cloud::CloudSettings::load().storeDescription())));
    countLine_->setText(QString::fromStdString(publishCountLine(*model_)));
}

void PublishView::updateItems() {
    const auto& items = model_->items.get();
    // Pairs rows and items by position and stops at the shorter of the two; setItem ignores those
    // that have not changed.
    for (std::size_t i = 0; i < rows_.size() && i < items.size(); ++i) rows_[i]->setItem(items[i]);
}

QWidget* PublishView::statusLine(QWidget* icon, const QString& message, const QColor& color) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("Status"));
    auto* box = new QHBoxLayout(line);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    // Aligned to the top so that the icon stays beside the first line when the message wraps.
    box->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("StatusMessage"));
    text->setFont(platform::systemFont(11));
    text->setWordWrap(true);
    setTextColor(text, color);
    box->addWidget(text, 1);
    return line;
}

QWidget* PublishView::donePanel(const PublishedGalleryEntry& entry) {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("DonePanel"));
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);

    auto* head = new QWidget;
    auto* headBox = new QHBoxLayout(head);
    headBox->setContentsMargins(0, 0, 0, 0);
    headBox->setSpacing(6);
    headBox->addWidget(symbol(PublishSymbol::checkmarkCircleFill, kViewGreen));
    // Read while the panel is built; a later copy shows because the linkWasCopied subscription
    // builds the footer again.
    auto* published = new QLabel(model_->linkWasCopied.get() ? tr("Published — link copied to the clipboard")
                                                             : tr("Published"));
    published->setObjectName(QStringLiteral("StatusMessage"));
    published->setFont(platform::systemFont(11, QFont::Medium));
    headBox->addWidget(published, 1);
    box->addWidget(head);

    auto* link = new QLabel(QString::fromStdString(entry.link));
    link->setObjectName(QStringLiteral("Link"));
    QFont mono = platform::systemFont(11);
    mono.setFamilies({QStringLiteral("monospace")});
    mono.setStyleHint(QFont::Monospace);
    link->setFont(mono);
    link->setWordWrap(true);
    // Room for two lines and a little more: with a line spacing of 14 that is 30. What does not
    // fit is out of view, while Copy Link does not depend on the label.
    link->setMaximumHeight(QFontMetrics(mono).lineSpacing() * 2 + 2);
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextColor(link, secondaryColor(this));
    box->addWidget(link);

    QString note;
    // The kind is tested first, so for a public web gallery the access setting has no influence on
    // the note.
    if (entry.kind == PublishedGalleryKind::publicWeb) note = tr("It's a web page: it opens in any browser, with no app.");
    else if (entry.linkAccess == PublishLinkAccess::invitedOnly)
        note = tr("Invited people only — invite them from Published Galleries.");
    else note = tr("It's a cloud store link: it opens in Vantrel.");
    auto* noteLabel = captionLabel(note, this);
    noteLabel->setObjectName(QStringLiteral("DoneNote"));
    box->addWidget(noteLabel);

    // A check supplied through the services takes the place of the CloudKitEnvironment lookup,
    // which is then not called.
    const bool development = services_.isDevelopmentEnvironment
                                 ? services_.isDevelopmentEnvironment()
                                 : CloudKitEnvironment::current() == CloudKitEnvironment::development;
    if (entry.kind == PublishedGalleryKind::publicWeb && development) {
        auto* warning = captionLabel(
            tr("Development build: these photos are in the Development database. The link carries "
               "“&env=development” so this page can read them — it is not a link to send to anyone else."),
            this);
        warning->setObjectName(QStringLiteral("DevelopmentNote"));
        setTextColor(warning, kViewOrange);
        box->addWidget(warning);
    }
    return panel;
}

// Needs buttonRow_ with its layout in place, so updateFooter creates the row before adding
// buttons; they appear from left to right in the order of the calls.
QPushButton* PublishView::addButton(const QString& title, std::function<void()> action) {
    auto* button = new QPushButton(title);
    // Qt would otherwise make a button in a dialog the default as it gets the focus; here
    // updateFooter alone chooses the default.
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    buttonRow_->layout()->addWidget(button);
    return button;
}

std::vector<QPushButton*> PublishView::buttons() const {
    std::vector<QPushButton*> list;
    if (!buttonRow_) return list;
    // The row begins with a stretch, whose widget() is null; the cast gives null for it and it is
    // skipped.
    for (int i = 0; i < buttonRow_->layout()->count(); ++i)
        if (auto* button = qobject_cast<QPushButton*>(buttonRow_->layout()->itemAt(i)->widget()))
            list.push_back(button);
    return list;
}

void PublishView::updateFooter() {
    // The old footer may hold the button whose click got us here: it goes once that returns.
    for (QWidget* old : {status_, buttonRow_}) {
        if (!old) continue;
        // Deletion waits for the event loop, so the old widgets are hidden and taken out of the
        // layout now and do not show beside the new ones.
        old->hide();
        footerLayout_->removeWidget(old);
        old->deleteLater();
    }
    // Cleared before the new buttons are made: some states set no default or cancel button, and a
    // key press must not reach one that is waiting to be deleted.
    status_ = nullptr;
    buttonRow_ = nullptr;
    defaultButton_ = nullptr;
    cancelButton_ = nullptr;

    // Both switches below use this one copy, so the status line and the buttons belong to the same
    // state.
    const PublishViewModel::State state = model_->state.get();
    switch (state.kind) {
        case Kind::checking:
            status_ = statusLine(spinner(secondaryColor(this)), tr("Checking your cloud account…"), secondaryColor(this));
            break;
        case Kind::blocked:
            status_ = statusLine(symbol(PublishSymbol::exclamationmarkTriangleFill, kViewOrange),
                                 QString::fromStdString(state.message), kViewOrange);
            break;
        // No status line in this state; the footer holds the buttons alone.
        case Kind::ready: break;
        case Kind::publishing:
            status_ = statusLine(spinner(secondaryColor(this)), tr("Publishing… keep this window open."),
                                 secondaryColor(this));
            break;
        // A done state has to carry its entry, which is dereferenced here.
        case Kind::done: status_ = donePanel(*state.entry); break;
        case Kind::failed:
            status_ = statusLine(symbol(PublishSymbol::xmarkOctagonFill, kRed), QString::fromStdString(state.message),
                                 kRed);
            break;
    }
    if (status_) footerLayout_->addWidget(status_);

    buttonRow_ = new QWidget;
    buttonRow_->setObjectName(QStringLiteral("Buttons"));
    auto* row = new QHBoxLayout(buttonRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch(1);
    footerLayout_->addWidget(buttonRow_);

    // The size is looked up at the click, so a choice made after the footer was built still
    // counts. Publish and Retry share this action.
    auto publish = [this] { model_->publish(sizeSelection()); };
    switch (state.kind) {
        case Kind::checking:
        case Kind::blocked:
        case Kind::ready: {
            cancelButton_ = addButton(tr("Cancel"), [this] { onClose_(); });
            defaultButton_ = addButton(tr("Publish"), publish);
            // The button is shown while the account is being checked or blocked but stays
            // disabled, as it does with no photos; pressDefault tests this, so Return starts
            // nothing either.
            defaultButton_->setEnabled(state.kind == Kind::ready && !model_->urls().empty());
            break;
        }
        case Kind::publishing:
            cancelButton_ = addButton(tr("Cancel"), [this] {
                // Unlike Cancel before publishing, this one stops the service and leaves the
                // window open. The state is looked at again in case publishing ended between the
                // building of the button and the click.
                if (model_->state->kind == Kind::publishing) model_->service().cancel();
            });
            break;
        case Kind::done:
            addButton(tr("Copy Link"), [this] { model_->copyLink(); });
            addButton(tr("Open Link"), [this] {
                // Asks the model at the click instead of capturing the entry, and does nothing
                // when there is none any more.
                const auto entry = model_->doneEntry();
                if (!entry) return;
                if (services_.openLink) services_.openLink(entry->link);
                else (void)platform::Workspace::openURL(entry->link);
            });
            // No cancel button is set in this state, so Escape does nothing once the gallery is
            // published; Return closes the window.
            defaultButton_ = addButton(tr("Done"), [this] { onClose_(); });
            break;
        case Kind::failed: {
            cancelButton_ = addButton(tr("Close"), [this] { onClose_(); });
            QPushButton* retry = addButton(tr("Retry"), publish);
            // After a network failure Return tries again. After another failure there is no
            // default button, so a retry takes a deliberate click, while Escape closes the window
            // in both cases.
            if (state.network) defaultButton_ = retry;
            break;
        }
    }
    if (defaultButton_) defaultButton_->setDefault(true);
}

// Returns true for Return, Enter and Escape even when no enabled button answers them, so during
// publishing a Return is used up here and not passed on to the parent.
bool PublishView::handleKey(int key) {
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        pressDefault();
        return true;
    }
    if (key == Qt::Key_Escape) {
        pressCancel();
        return true;
    }
    return false;
}

void PublishView::keyPressEvent(QKeyEvent* event) {
    // The title field leaves Return and Escape to us.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        // The keypad modifier is let through because the Enter key of the number pad arrives with
        // it. Combinations such as Shift+Return go to the base class.
        if (handleKey(event->key())) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void PublishView::pressDefault() {
    // Goes through click(), so the key takes the same path as the mouse, including the delayed
    // deletion of the footer.
    if (defaultButton_ && defaultButton_->isEnabled()) defaultButton_->click();
}

void PublishView::pressCancel() {
    if (cancelButton_ && cancelButton_->isEnabled()) cancelButton_->click();
}

void PublishView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked whenever the view is shown and not while it is built; a change of state that follows
    // reaches the form and footer through the state subscription.
    model_->checkAccount();
}

}  // namespace vt
