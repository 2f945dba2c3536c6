/*
 * Builds and drives a side panel with a contact search, a menu of context sources and a scrolled
 * stack of content. loadContacts fills a cache in the background; typing filters that cache into a
 * dropdown, and a choice sets the selected contact, swaps the search field for a chip and tells
 * the delegate. The reply for that contact comes back through updateWithContactContext, which
 * fills the stack. While a contact is selected, renderContent leaves the stack alone, so the
 * selection must be reset before the general view can return. The source toggles are kept in one
 * map, from which the menu's check marks and the button's title are derived.
 */
#include "incall/RellumoContextPanel.h"

#include "core/Config.h"
#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/NetworkSession.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "design/FocusMark.h"
#include "incall/FloatingPanelParts.h"
#include "incall/HoverTrackingRow.h"
#include "accounts/ContactsClient.h"
#include "core/GraphemeText.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Writes red, green and blue from 0 to 255 and alpha from 0 to 1: opaque red gives "rgba(255, 0,
// 0, 1)".
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// Reads strings without converting other types: a missing key or a number gives an empty string,
// so 42 does not become "42".
QString textOf(const QVariantMap &map, const char *key)
{
    const QVariant v = map.value(QString::fromLatin1(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The key identifies a source in the toggles and in the menu actions' data; the two titles are for
// display.
struct SourceRow {
    const char *key;
    const char *menuTitle;
    const char *buttonName;
};
// The constructor, the menu, Select All, Select None and the button title all loop over this
// table, so a source added here reaches each of them. Its order is the menu's order, while the
// title follows the sorted keys.
const SourceRow contextSources[] = {
    {"docs", "Documents", "Docs"}, {"memories", "Memories", "Memories"}, {"notes", "Notes", "Notes"},
    {"history", "History", "History"}, {"emails", "Emails", "Emails"},
};

// Typed keys go on to the search field while the dropdown is open, as a completer's popup does.
class ContactDropdownFrame : public QFrame {
public:
    // Without a parent the popup is a window of its own and can reach past the panel's edges, but
    // no parent deletes it either; the panel has to.
    ContactDropdownFrame(QWidget *field) : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint), m_field(field)
    {
        // The popup must not take activation, so that the search field stays the active input
        // while the user types.
        setAttribute(Qt::WA_ShowWithoutActivating);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override { forward(event); }
    void keyReleaseEvent(QKeyEvent *event) override { forward(event); }

private:
    // Escape hides the popup but keeps it for reuse, so an existing dropdown is not always a
    // visible one. Other keys are sent to the field and pass through the panel's event filter
    // there, which is how Return picks a contact while the popup holds the keyboard.
    void forward(QKeyEvent *event)
    {
        if (event->key() == Qt::Key_Escape) {
            hide();
            return;
        }
        if (m_field)
            QCoreApplication::sendEvent(m_field, event);
    }
    QPointer<QWidget> m_field;
};
}

RellumoContextPanel::RellumoContextPanel(QWidget *parent) : QWidget(parent)
{
    // Each source gets its entry, switched off, before setupUI, because building the menu reads
    // the toggles.
    for (const SourceRow &s : contextSources)
        m_sourceToggles.insert(QString::fromLatin1(s.key), false);
    setupUI();
}

// The flag is cleared before anything else goes. A contacts reply that arrives later shares it and
// sees that the panel must not be touched.
RellumoContextPanel::~RellumoContextPanel()
{
    *m_alive = false;
    // The dropdown has no parent, so it is deleted here; if there is none, the pointer is null and
    // nothing happens.
    delete m_contactDropdownPopover.data();
}

void RellumoContextPanel::setupUI()
{
    m_headerLabel = FloatingPanelParts::plainLabel(QStringLiteral("AI Companion"),
                                                   DesignTypography::systemFont(12, QFont::Bold), RLTheme::textPrimary());
    m_contactContextCard = new QFrame;
    m_contactContextCard->setObjectName(QStringLiteral("contactContextCard"));
    m_contactContextCard->setStyleSheet(QStringLiteral("QFrame#contactContextCard { background: %1; border: 1px solid %2; "
                                                       "border-radius: 10px; }")
                                            .arg(css(RLTheme::bgSecondary()), css(RLTheme::borderSubtle())));
    // Holds the two rows: 8 + 26 + 8 + 28 + 8 = 78 with the source button's height of 26. The chip
    // later takes the second row's place within the same height.
    m_contactContextCard->setFixedHeight(82);

    m_modeControl = new QButtonGroup(this);
    m_modeControl->setExclusive(true);
    auto *modeRow = new QWidget(m_contactContextCard);
    auto *modeLayout = new QHBoxLayout(modeRow);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(0);
    const QString segmentStyle = QStringLiteral(
        "QToolButton { border: 1px solid %1; background: %2; color: %3; padding: 2px 8px; }"
        "QToolButton:checked { background: %4; color: white; }")
        .arg(css(RLTheme::borderSubtle()), css(RLTheme::bgCard()), css(RLTheme::textPrimary()), css(RLTheme::accentBlue()));
    int index = 0;
    // The ids follow this order, and modeChanged relies on it: 0 is the feedback, 1 the contacts.
    for (const char *title : {"Feedback", "Contacts"}) {
        auto *segment = new QToolButton;
        segment->setText(QString::fromLatin1(title));
        segment->setCheckable(true);
        segment->setFont(DesignTypography::systemFont(10, QFont::Medium));
        segment->setStyleSheet(segmentStyle);
        segment->setFocusPolicy(Qt::TabFocus);
        FocusMark::attach(segment);
        m_modeControl->addButton(segment, index++);
        modeLayout->addWidget(segment);
    }
    // Checked before the signal is connected, so modeChanged does not run while the stack and the
    // search field are still to be created.
    m_modeControl->button(0)->setChecked(true);
    // Whatever turns a segment on (a click, a screen reader's Toggle) shows its panel.
    connect(m_modeControl, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            modeChanged(id);
    });

    m_contextSourcesButton = new QToolButton(m_contactContextCard);
    m_contextSourcesButton->setFont(DesignTypography::systemFont(10, QFont::Medium));
    m_contextSourcesButton->setFixedHeight(26);
    m_contextSourcesButton->setFocusPolicy(Qt::TabFocus);
    FocusMark::attach(m_contextSourcesButton);
    m_contextSourcesButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; "
                                                         "border-radius: 6px; color: %3; padding: 0 6px; }")
                                              .arg(css(RLTheme::bgCard()), css(RLTheme::borderSubtle()),
                                                   css(RLTheme::textPrimary())));
    m_contextSourcesButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Resize events reach eventFilter this way, which then fits the title to the new width.
    m_contextSourcesButton->installEventFilter(this);
    connect(m_contextSourcesButton, &QToolButton::clicked, this, [this] { contextSourcesButtonClicked(); });

    m_searchField = new QLineEdit(m_contactContextCard);
    m_searchField->setPlaceholderText(QStringLiteral("Add contact for email context..."));
    m_searchField->setFont(DesignTypography::systemFont(12));
    m_searchField->setFixedHeight(28);
    m_searchField->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 8px; "
                                                "color: %3; padding: 0 6px; }")
                                     .arg(css(RLTheme::bgCard()), css(RLTheme::borderSubtle()), css(RLTheme::textPrimary())));
    // Lets eventFilter see Return before the field handles it.
    m_searchField->installEventFilter(this);
    // textEdited fires for the user's edits and not for clear() or setText(), so emptying the
    // field after a choice does not start another search.
    connect(m_searchField, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });

    auto *cardLayout = new QVBoxLayout(m_contactContextCard);
    cardLayout->setContentsMargins(10, 8, 10, 8);
    cardLayout->setSpacing(8);
    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(modeRow);
    // The button takes the row's free width.
    top->addWidget(m_contextSourcesButton, 1, Qt::AlignVCenter);
    cardLayout->addLayout(top);
    cardLayout->addWidget(m_searchField);

    m_scrollView = new QScrollArea;
    AccessibleControls::scrollsItsControls(m_scrollView);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scrollView->viewport()->setAutoFillBackground(false);
    m_stackView = new QWidget;
    // The stack paints its background from the palette, while the scroll area and its viewport
    // stay clear.
    QPalette cardPalette = m_stackView->palette();
    cardPalette.setColor(QPalette::Window, RLTheme::bgCard());
    m_stackView->setPalette(cardPalette);
    m_stackView->setAutoFillBackground(true);
    m_stackLayout = new QVBoxLayout(m_stackView);
    m_stackLayout->setContentsMargins(0, 0, 0, 0);
    m_stackLayout->setSpacing(8);
    // Keeps a few cards together at the top; otherwise they would share out the free height.
    m_stackLayout->setAlignment(Qt::AlignTop);
    m_scrollView->setWidget(m_stackView);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 8, 6, 8);
    layout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 0, 0);
    header->addWidget(m_headerLabel);
    layout->addLayout(header);
    layout->addSpacing(4);
    layout->addWidget(m_contactContextCard);
    layout->addSpacing(10);
    layout->addWidget(m_scrollView, 1);

    // Comes after the button exists, because the menu's first title update writes to it.
    buildContextSourcesMenu();
}

// The inset of 0.5 puts the centre of the 1-wide outline half a unit inside the edge, so the line
// is not cut off at the border.
void RellumoContextPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(path, RLTheme::bgCard());
    p.strokePath(path, QPen(RLTheme::borderSubtle(), 1));
}

// 0 for the feedback and 1 for the contacts. The group is exclusive and starts with 0 checked, so
// one segment stays on.
int RellumoContextPanel::segment() const
{
    return m_modeControl->checkedId();
}

// Frequent contacts

void RellumoContextPanel::loadContacts()
{
    // The shared flag outlives the panel, while the plain pointer may not. The pointer is followed
    // solely in the block given to Dispatch::main, after the flag is tested; the reply handler
    // itself does not touch the panel.
    std::shared_ptr<bool> alive = m_alive;
    RellumoContextPanel *self = this;
    ContactsClient().fetchFrequent(DeviceIdManager::shared().deviceId(),
                                   [alive, self](std::optional<QList<ContactRecord>> records) {
        // The status is not looked at: a body of the right shape counts.
        if (!records)
            return;
        QList<QVariantMap> contacts;
        for (const ContactRecord &r : *records)
            contacts.append(r.object.toVariantMap());
        // Compares lower-cased names, so "anna" comes before "Bob". Contacts without a usable name
        // count as empty and come first, and equal names keep the order of the reply.
        std::stable_sort(contacts.begin(), contacts.end(), [](const QVariantMap &a, const QVariantMap &b) {
            return textOf(a, "name").toLower() < textOf(b, "name").toLower();
        });
        // The cache is replaced as a whole. A failed load returns earlier and leaves the old list,
        // and an open dropdown keeps its rows until the next edit.
        Dispatch::main([alive, self, contacts] {
            if (*alive)
                self->m_cachedContacts = contacts;
        });
    });
}

// Search and dropdown

void RellumoContextPanel::controlTextDidChange()
{
    const QString query = m_searchField->text().trimmed();
    // Blanks alone count as empty. Without this test an empty query would match each contact,
    // since a string always contains the empty string.
    if (query.isEmpty()) {
        closeDropdown();
        return;
    }
    showContactDropdown(query);
}

// Deletion is deferred because a click on a row of this very dropdown can lead here, and that row
// is still running its handler. The three pointers are cleared at once, so the next search builds
// a new dropdown instead of reusing the dying one.
void RellumoContextPanel::closeDropdown()
{
    if (m_contactDropdownPopover) {
        m_contactDropdownPopover->hide();
        m_contactDropdownPopover->deleteLater();
    }
    m_contactDropdownPopover = nullptr;
    m_contactDropdownScroll = nullptr;
    m_dropdownLayout = nullptr;
}

// Matches the query anywhere in the name or email, ignoring case. An existing dropdown is reused:
// it is resized, refilled and moved, so further typing does not recreate the window.
void RellumoContextPanel::showContactDropdown(const QString &query)
{
    const QString q = query.toLower();
    QList<QVariantMap> matches;
    for (const QVariantMap &c : m_cachedContacts)
        if (textOf(c, "name").toLower().contains(q) || textOf(c, "email").toLower().contains(q))
            matches.append(c);
    if (matches.isEmpty()) {
        closeDropdown();
        return;
    }
    // Matches past the row limit are dropped, in the cache's name order, and the user narrows them
    // down by typing more.
    const int n = int(std::min<qsizetype>(matches.size(), dropdownMaxRows));
    const int w = std::max(m_searchField->width(), dropdownMinWidth);
    // The 8 leaves room for the frame's margins and border around the rows: three matches give 3 ×
    // dropdownRowHeight + 8, up to the maximum height.
    const int h = std::min(n * dropdownRowHeight + 8, dropdownMaxHeight);

    if (!m_contactDropdownPopover) {
        auto *popover = new ContactDropdownFrame(m_searchField);
        popover->setObjectName(QStringLiteral("contactDropdownView"));
        popover->setStyleSheet(QStringLiteral("QFrame#contactDropdownView { background: %1; border: 1px solid %2; "
                                              "border-radius: 8px; }")
                                   .arg(css(RLTheme::bgCard()), css(RLTheme::borderSubtle())));
        auto *outer = new QVBoxLayout(popover);
        outer->setContentsMargins(2, 2, 2, 2);
        m_contactDropdownScroll = new QScrollArea;
        AccessibleControls::scrollsItsControls(m_contactDropdownScroll);
        m_contactDropdownScroll->setFrameShape(QFrame::NoFrame);
        m_contactDropdownScroll->setWidgetResizable(true);
        m_contactDropdownScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_contactDropdownScroll->viewport()->setAutoFillBackground(false);
        m_contactDropdownScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
        auto *stack = new QWidget;
        stack->setAutoFillBackground(false);
        m_dropdownLayout = new QVBoxLayout(stack);
        m_dropdownLayout->setContentsMargins(0, 0, 0, 0);
        m_dropdownLayout->setSpacing(0);
        m_dropdownLayout->setAlignment(Qt::AlignTop);
        m_contactDropdownScroll->setWidget(stack);
        outer->addWidget(m_contactDropdownScroll);
        m_contactDropdownPopover = popover;
    }
    m_contactDropdownPopover->setFixedSize(w, h);
    m_contactDropdownScroll->setVerticalScrollBarPolicy(n >= 7 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // takeAt hands the layout item to the caller but does not delete its widget, so both are
    // deleted. Doing it at once means the layout holds nothing but the new rows afterwards.
    while (QLayoutItem *item = m_dropdownLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < n; ++i) {
        QWidget *row = createDropdownContactRow(matches[i]);
        m_dropdownLayout->addWidget(row);
        // A child added to a parent that is already visible starts hidden, so the rows of a reused
        // dropdown are shown explicitly.
        row->show();
    }
    // The dropdown is a window of its own, so it is placed in screen coordinates, right below the
    // field, and placed again on each search in case the panel has moved.
    m_contactDropdownPopover->move(m_searchField->mapToGlobal(QPoint(0, m_searchField->height())));
    if (!m_contactDropdownPopover->isVisible())
        m_contactDropdownPopover->show();
}

QWidget *RellumoContextPanel::createDropdownContactRow(const QVariantMap &contact)
{
    QString name = textOf(contact, "name");
    // "Unknown" stands in for a name that is missing or not a string. A name that is an empty
    // string is kept as it is.
    if (!contact.contains(QStringLiteral("name")) || contact.value(QStringLiteral("name")).typeId() != QMetaType::QString)
        name = QStringLiteral("Unknown");
    const QString email = textOf(contact, "email");
    auto *row = new HoverTrackingRow;
    // The object name carries the email, which handleReturn reads back to choose the row.
    row->setObjectName(email);
    row->setFixedHeight(dropdownRowHeight);
    row->onClick = [this, email] { dropdownContactClicked(email); };

    auto *avatar = new QLabel(initials(name), row);
    avatar->setTextFormat(Qt::PlainText);
    avatar->setAlignment(Qt::AlignCenter);
    // The avatar is placed by hand, outside the row's layout; the layout's left margin of 10 + 28
    // + 10 = 48 keeps the texts clear of it.
    avatar->setGeometry(10, 8, 28, 28);
    avatar->setFont(DesignTypography::systemFont(10, QFont::DemiBold));
    avatar->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; color: white; }")
                              .arg(css(avatarColor(name))));
    // The labels let mouse events through, so the row gets the click wherever it lands.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *nameLabel = new ElidingLabel(name);
    nameLabel->setFont(DesignTypography::systemFont(13, QFont::Medium));
    QPalette pal = nameLabel->palette();
    pal.setColor(QPalette::WindowText, RLTheme::textPrimary());
    nameLabel->setPalette(pal);
    auto *emailLabel = new ElidingLabel(email);
    emailLabel->setFont(DesignTypography::systemFont(10));
    pal.setColor(QPalette::WindowText, RLTheme::textMuted());
    emailLabel->setPalette(pal);
    auto *texts = new QVBoxLayout(row);
    texts->setContentsMargins(10 + 28 + 10, 8, 10, 4);
    texts->setSpacing(2);
    texts->addWidget(nameLabel);
    texts->addWidget(emailLabel);
    texts->addStretch(1);
    for (QWidget *w : {static_cast<QWidget *>(nameLabel), static_cast<QWidget *>(emailLabel)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// Returns the rows from top to bottom, or an empty list when no dropdown has been built.
QList<QWidget *> RellumoContextPanel::dropdownRows() const
{
    QList<QWidget *> rows;
    if (!m_dropdownLayout)
        return rows;
    for (int i = 0; i < m_dropdownLayout->count(); ++i)
        if (QWidget *w = m_dropdownLayout->itemAt(i)->widget())
            rows.append(w);
    return rows;
}

// Return is swallowed only when it chose a contact; otherwise the field handles it as usual.
// Resize events are acted on and still passed along. The main and the keypad key have different
// codes, so both are tested.
bool RellumoContextPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_contextSourcesButton && event->type() == QEvent::Resize)
        fitContextSourcesButtonTitle();
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && handleReturn())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool RellumoContextPanel::handleReturn()
{
    // A dropdown hidden with Escape still exists with its rows, so visibility is tested too;
    // Return must not choose from a list the user has closed.
    if (!m_contactDropdownPopover || !m_contactDropdownPopover->isVisible())
        return false;
    const QList<QWidget *> rows = dropdownRows();
    if (rows.isEmpty())
        return false;
    chooseContact(rows.first()->objectName());
    return true;
}

void RellumoContextPanel::dropdownContactClicked(const QString &email)
{
    chooseContact(email);
}

// Finds the name by the email, taking the first match in the cache. Without a name it uses the
// part of the address before the @, or the whole text if splitting leaves nothing.
void RellumoContextPanel::chooseContact(const QString &email)
{
    QString name;
    for (const QVariantMap &c : m_cachedContacts) {
        if (textOf(c, "email") == email) {
            name = textOf(c, "name");
            break;
        }
    }
    if (name.isEmpty()) {
        const QStringList pieces = email.split(QLatin1Char('@'), Qt::SkipEmptyParts);
        name = pieces.isEmpty() ? email : pieces.first();
    }
    // The dropdown is hidden now but destroyed later, so the clicked row, whose handler holds the
    // email passed in here, is still there for the lines below.
    closeDropdown();
    m_searchField->clear();
    m_selectedContact = Contact{email, name};
    m_headerLabel->setText(QStringLiteral("AI Companion · ") + name);
    setContactChip(name, email);
    // Set directly because checking a segment that is already on sends no signal, and modeChanged
    // would then not run.
    m_contextMode = ContextMode::feedback;
    m_modeControl->button(0)->setChecked(true);
    renderContent();
    if (delegate)
        delegate->contextPanelDidSelectContact(*this, email, name);
}

// Selects a contact whose name the caller already knows, without a look into the cache. Unlike
// chooseContact it leaves the mode and the typed text as they are.
void RellumoContextPanel::selectContact(const QString &email, const QString &name)
{
    m_selectedContact = Contact{email, name};
    setContactChip(name, email);
    m_headerLabel->setText(QStringLiteral("AI Companion · ") + name);
    if (delegate)
        delegate->contextPanelDidSelectContact(*this, email, name);
}

void RellumoContextPanel::setContactChip(const QString &name, const QString &)
{
    // This order matters: removing the old chip shows the search field again, so the field is
    // hidden afterwards. Replacing one contact with another therefore never leaves two chips.
    clearContactChip();
    m_searchField->hide();
    auto *chip = new QFrame(m_contactContextCard);
    chip->setObjectName(QStringLiteral("contactChip"));
    QColor chipColor = RLTheme::accentBlue();
    chipColor.setAlphaF(0.1f);
    chip->setStyleSheet(QStringLiteral("QFrame#contactChip { background: %1; border: 1px solid %2; border-radius: 10px; }")
                            .arg(css(chipColor), css(RLTheme::borderSubtle())));
    // A starting place of 10 from each side, until the card's layout positions the chip.
    chip->setGeometry(10, 44, m_contactContextCard->width() - 20, 32);
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 0, 8, 0);
    auto *label = new ElidingLabel(QStringLiteral("Using: ") + name);
    label->setFont(DesignTypography::systemFont(11, QFont::Medium));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, RLTheme::textPrimary());
    label->setPalette(pal);
    label->setObjectName(QStringLiteral("chipLabel"));
    auto *clear = new QToolButton;
    clear->setText(QStringLiteral("✕"));
    clear->setObjectName(QStringLiteral("clearContact"));
    // Read by what it takes away: the contact the chip names, whole.
    clear->setAccessibleName(QStringLiteral("Remove contact ") + name);
    clear->setToolTip(QStringLiteral("Remove contact"));
    clear->setAutoRaise(true);
    clear->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    clear->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; }").arg(css(RLTheme::textMuted())));
    connect(clear, &QToolButton::clicked, this, [this] { clearContactPressed(); });
    // The label takes the free width and elides a long name, which keeps the clear button in view.
    layout->addWidget(label, 1);
    layout->addWidget(clear);
    // Takes the search field's place in the card's layout.
    static_cast<QVBoxLayout *>(m_contactContextCard->layout())->addWidget(chip);
    chip->show();
    m_contactChipView = chip;
}

// Works without a chip as well, so setContactChip can call it first in either case. Afterwards the
// search field is visible and no dropdown is open.
void RellumoContextPanel::clearContactChip()
{
    if (m_contactChipView)
        delete m_contactChipView.data();
    m_contactChipView = nullptr;
    m_searchField->show();
    closeDropdown();
}

void RellumoContextPanel::backClicked()
{
    clearContact();
}

void RellumoContextPanel::clearContactPressed()
{
    clearContact();
}

// The selection is reset before renderContent, which would otherwise return without drawing. The
// delegate is told last, when the panel already shows its state without a contact.
void RellumoContextPanel::clearContact()
{
    m_selectedContact.reset();
    m_headerLabel->setText(QStringLiteral("AI Companion"));
    clearContactChip();
    renderContent();
    if (delegate)
        delegate->contextPanelDidClearContact(*this);
}

// When a click leads here, the button is already checked and setChecked changes nothing. Called
// directly for the other segment, setChecked raises the toggle signal and runs this method once
// more inside itself; that inner call finds the button checked and goes no deeper.
void RellumoContextPanel::modeChanged(int segment)
{
    m_contextMode = segment == 0 ? ContextMode::feedback : ContextMode::contacts;
    if (QAbstractButton *b = m_modeControl->button(segment))
        b->setChecked(true);
    closeDropdown();
    renderContent();
}

// Redraws the feedback for either value, but leaves the contacts hint and a selected contact's
// content untouched.
void RellumoContextPanel::setCapturing(bool)
{
    if (m_contextMode == ContextMode::feedback && !m_selectedContact)
        renderContent();
}

// Draws the view for the current mode when no contact is selected. With one selected it returns at
// once, because the stack then belongs to updateWithContactContext and redrawing would wipe the
// contact's cards.
void RellumoContextPanel::renderContent()
{
    if (m_selectedContact)
        return;
    if (m_contextMode == ContextMode::feedback) {
        showFeedback();
        return;
    }
    clearStack();
    auto *hint = FloatingPanelParts::plainLabel(
        QStringLiteral("Type a name or email above to search and select a contact for Gmail context."),
        DesignTypography::systemFont(11), RLTheme::textMuted());
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    addRow(hint, 12);
}

void RellumoContextPanel::updateWithContactContext(const QVariantMap &reply, const QString &email)
{
    // A late reply for a contact that has since been cleared or replaced is dropped.
    if (!m_selectedContact || m_selectedContact->email != email)
        return;
    // Picks the objects out of a list in the reply: a list of a map, a string and a map gives two
    // entries. A missing key or a value that is not a list gives an empty result, so a malformed
    // reply shows fewer cards.
    auto objects = [&](const char *key) {
        QVariantList out;
        const QVariant v = reply.value(QString::fromLatin1(key));
        if (v.typeId() != QMetaType::QVariantList)
            return out;
        for (const QVariant &item : v.toList())
            if (item.typeId() == QMetaType::QVariantMap)
                out.append(item);
        return out;
    };
    const QVariantList emails = objects("emails");
    const QVariantList memories = objects("memoryItems");
    clearStack(true);
    // A section without entries gets no header.
    if (!memories.isEmpty()) {
        addSectionHeader(QStringLiteral("Memory"));
        for (const QVariant &m : memories)
            addMemoryCard(m.toMap());
    }
    if (!emails.isEmpty()) {
        addSectionHeader(QStringLiteral("Emails"));
        for (const QVariant &e : emails)
            addEmailCard(e.toMap(), false);
    }
}

// Context sources

void RellumoContextPanel::buildContextSourcesMenu()
{
    m_contextSourcesMenu = new QMenu(this);
    for (const SourceRow &s : contextSources) {
        QAction *item = m_contextSourcesMenu->addAction(QString::fromLatin1(s.menuTitle));
        item->setCheckable(true);
        // The key in the action's data marks it as a source. Select All and Select None carry
        // none, and the code that walks through the actions uses that to skip them.
        item->setData(QString::fromLatin1(s.key));
        item->setChecked(m_sourceToggles.value(QString::fromLatin1(s.key)));
        // triggered is sent for the user's choice and not for setChecked, so syncing the check
        // marks from the toggles cannot call the handler again.
        connect(item, &QAction::triggered, this, [this, item] { contextSourceMenuItemClicked(item); });
    }
    m_contextSourcesMenu->addSeparator();
    connect(m_contextSourcesMenu->addAction(QStringLiteral("Select All")), &QAction::triggered, this,
            [this] { selectAllContextSources(); });
    connect(m_contextSourcesMenu->addAction(QStringLiteral("Select None")), &QAction::triggered, this,
            [this] { deselectAllContextSources(); });
    updateContextSourcesButtonTitle();
}

void RellumoContextPanel::contextSourcesButtonClicked()
{
    m_contextSourcesMenu->popup(m_contextSourcesButton->mapToGlobal(QPoint(0, m_contextSourcesButton->height())));
}

void RellumoContextPanel::contextSourceMenuItemClicked(QAction *item)
{
    const QString key = item->data().toString();
    if (key.isEmpty())
        return;
    // QAction flips its own check before this runs; the toggle decides.
    const bool on = !m_sourceToggles.value(key, false);
    // The map is changed before the title and the delegate read it.
    m_sourceToggles.insert(key, on);
    item->setChecked(on);
    updateContextSourcesButtonTitle();
    if (delegate)
        delegate->contextPanelDidUpdateContextFilters(*this, m_sourceToggles);
}

// Changes the whole map first and reports once, not once per source. The check marks follow in
// updateContextSourcesButtonTitle.
void RellumoContextPanel::selectAllContextSources()
{
    for (const SourceRow &s : contextSources)
        m_sourceToggles.insert(QString::fromLatin1(s.key), true);
    updateContextSourcesButtonTitle();
    if (delegate)
        delegate->contextPanelDidUpdateContextFilters(*this, m_sourceToggles);
}

// The keys stay in the map with the value false, so the delegate still receives an entry for each
// source.
void RellumoContextPanel::deselectAllContextSources()
{
    for (const SourceRow &s : contextSources)
        m_sourceToggles.insert(QString::fromLatin1(s.key), false);
    updateContextSourcesButtonTitle();
    if (delegate)
        delegate->contextPanelDidUpdateContextFilters(*this, m_sourceToggles);
}

// Names the sources that are on, in key order, two at most. With docs, history and notes on, the
// title is "Docs, History +1"; with docs and emails, "Docs, Emails". A key that the table does not
// know adds no name.
QString RellumoContextPanel::contextSourcesTitle(const QMap<QString, bool> &toggles)
{
    QStringList names;
    // QMap iterates in ascending key order.
    for (auto it = toggles.constBegin(); it != toggles.constEnd(); ++it) {
        if (!it.value())
            continue;
        for (const SourceRow &s : contextSources)
            if (it.key() == QLatin1String(s.key))
                names.append(QString::fromLatin1(s.buttonName));
    }
    if (names.isEmpty())
        return QStringLiteral("Context sources: Vector only");
    // Compared with the size of the map and tested before the short list, so a map of two that are
    // both on reads "All sources".
    if (names.size() == toggles.size())
        return QStringLiteral("All sources");
    if (names.size() <= 2)
        return names.join(QStringLiteral(", "));
    return names.mid(0, 2).join(QStringLiteral(", ")) + QStringLiteral(" +") + QString::number(names.size() - 2);
}

// Brings the button and the menu in line with the toggles, so it has to run after each change to
// them. It returns early until both the button and the menu exist.
void RellumoContextPanel::updateContextSourcesButtonTitle()
{
    if (!m_contextSourcesButton || !m_contextSourcesMenu)
        return;
    const QString title = contextSourcesTitle(m_sourceToggles);
    // The whole title is kept as a property, because the button's own text may be a shortened one.
    m_contextSourcesButton->setProperty("fullTitle", title + QStringLiteral("  ▾"));
    // Read whole, and as what it chooses, however much of the title the button shows.
    const QString what = QStringLiteral("Context sources");
    // "Docs" is read as "Context sources: Docs". The title for no sources already starts with
    // these words and is not given them twice.
    m_contextSourcesButton->setAccessibleName(title.startsWith(what) ? title : what + QStringLiteral(": ") + title);
    fitContextSourcesButtonTitle();
    for (QAction *item : m_contextSourcesMenu->actions())
        if (!item->data().toString().isEmpty())
            item->setChecked(m_sourceToggles.value(item->data().toString(), false));
}

// Shortens from the stored whole title and not from the text on show, so a button that grows wider
// gets its full title back.
void RellumoContextPanel::fitContextSourcesButtonTitle()
{
    const QString full = m_contextSourcesButton->property("fullTitle").toString();
    // Until the layout has given the button its width, the whole title stands.
    if (!m_contextSourcesButton->testAttribute(Qt::WA_Resized)) {
        // An unsized button has a placeholder width, which would cut the title for no reason; the
        // later resize event runs this again.
        m_contextSourcesButton->setText(full);
        return;
    }
    // The style sheet's padding and border take 14 points of the width.
    const int room = m_contextSourcesButton->width() - 14;
    // A button 120 wide leaves 120 − 14 = 106 for the text.
    const QString shown = m_contextSourcesButton->fontMetrics().elidedText(full, Qt::ElideRight, room);
    m_contextSourcesButton->setText(shown);
    // The tooltip appears when the title was cut and is cleared again once it fits.
    m_contextSourcesButton->setToolTip(shown == full ? QString() : full);
}

// Helpers

QString RellumoContextPanel::initials(const QString &name)
{
    // Takes the start of the first two words: "one two three" gives "OT" and a single word gives
    // one initial. Repeated spaces are skipped, and a blank name gives an empty string.
    const QStringList pieces = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString out;
    for (int i = 0; i < std::min<qsizetype>(2, pieces.size()); ++i)
        out += GraphemeText::prefix(pieces[i], 1);
    return out.toUpper();
}

// Gives 0 to 5, for example 2 for a hash of 20. The 6 must equal the number of rows in
// avatarColor's palette, which is indexed without a further check.
int RellumoContextPanel::avatarColorIndex(const QString &name)
{
    // Unsigned: no magnitude of a signed minimum to take.
    return int(qHash(name) % 6u);
}

// The colour depends on the name alone, so two contacts with the same name share one. The channels
// are fractions from 0 to 1, as fromRgbF expects.
QColor RellumoContextPanel::avatarColor(const QString &name)
{
    static const double palette[6][3] = {{0.35, 0.55, 0.95}, {0.25, 0.75, 0.55}, {0.85, 0.45, 0.35},
                                         {0.65, 0.45, 0.85}, {0.9, 0.6, 0.25},   {0.4, 0.7, 0.8}};
    const double *c = palette[avatarColorIndex(name)];
    return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]));
}
