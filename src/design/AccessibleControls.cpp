#include "design/AccessibleControls.h"

#include "design/ElidingLabel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolButton>
#include <QVariant>

#include <functional>

namespace {
constexpr const char *pressableMark = "_quovell_accessiblePressable";
// The label that names a control from beside it.
constexpr const char *labelledByMark = "_quovell_labelledBy";
// The name the control was last given from what shows on or beside it.
constexpr const char *shownNameMark = "_quovell_shownName";
// A view whose press presses the control inside it.
constexpr const char *groupMark = "_quovell_pressesItsControl";
// A view that only shows something, read as one picture.
constexpr const char *showsOnlyMark = "_quovell_showsOnly";
// A scroll area that holds text to read, a stop of its own.
constexpr const char *readsTextMark = "_quovell_readsText";
} // namespace

namespace {

// A screen reader's press runs once its call has been answered: what the press starts (a page
// rebuilt, a menu with an event loop of its own) never holds up the answer, which the screen
// reader waits for with a short time-out. Dropped if the control goes first.
void afterTheAnswer(QObject *control, std::function<void()> press)
{
    QMetaObject::invokeMethod(control, std::move(press), Qt::QueuedConnection);
}

// "&Save" as read aloud: "Save" ("&&" stands for one "&").
QString withoutMnemonic(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                out += QLatin1Char('&');
            ++i;
            if (i < text.size() && text.at(i) != QLatin1Char('&'))
                out += text.at(i);
            continue;
        }
        out += text.at(i);
    }
    return out;
}

// A label's text as it reads: rich text as plain text, a buddy's mnemonic without its "&", and
// a cut text whole.
QString readText(const QLabel *label)
{
    const auto *eliding = qobject_cast<const ElidingLabel *>(label);
    QString text = eliding ? eliding->text() : label->text();
    if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        text = QTextDocumentFragment::fromHtml(text).toPlainText();
    if (label->buddy())
        text = withoutMnemonic(text);
    return text.simplified();
}

// What an empty field asks for, as a name: "🔍 Search history..." reads "Search history".
QString askedFor(const QString &placeholder)
{
    const QString text = placeholder.simplified();
    qsizetype start = 0;
    while (start < text.size() && !text.at(start).isLetterOrNumber())
        ++start;
    qsizetype end = text.size();
    while (end > start && (text.at(end - 1) == QLatin1Char('.') || text.at(end - 1) == QChar(0x2026) || text.at(end - 1).isSpace()))
        --end;
    return text.mid(start, end - start);
}

const QLabel *buddyLabel(const QWidget *control)
{
    if (const QWidget *parent = control->parentWidget())
        for (const QLabel *label : parent->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (label->buddy() == control)
                return label;
    return nullptr;
}

// Qt's own interface names these by their accessible name or a buddy label only (tool buttons
// also by their text); those without either are given the name shown on or beside them.
__attribute__((no_sanitize("vptr"))) bool takesShownName(const QWidget *w)
{
    // Our own views answer with it when asked.
    if (qobject_cast<const QScrollBar *>(w) || w->property(pressableMark).isValid())
        return false;
    if (qobject_cast<const QAbstractButton *>(w))
        return qobject_cast<const QToolButton *>(w) != nullptr;
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QTextEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w)
        || qobject_cast<const QAbstractSlider *>(w) || qobject_cast<const QAbstractSpinBox *>(w)
        || w->property(labelledByMark).isValid();
}

// Gives Qt's controls the name shown on or beside them as they show, and takes it back once they
// have a name of their own elsewhere (a buddy, a text); a name set by the code is kept.
__attribute__((no_sanitize("vptr"))) void giveShownName(QWidget *w)
{
    if (!takesShownName(w))
        return;
    const QVariant given = w->property(shownNameMark);
    if (!w->accessibleName().isEmpty() && w->accessibleName() != given.toString())
        return;
    const auto *tool = qobject_cast<const QToolButton *>(w);
    const bool namedByQt = buddyLabel(w) || (tool && !tool->text().trimmed().isEmpty());
    const QString name = namedByQt ? QString() : AccessibleControls::shownName(w);
    if (name == w->accessibleName())
        return;
    w->setProperty(shownNameMark, name);
    w->setAccessibleName(name);
}

// Keeps a view's current item while the focus is away from the view.
class CurrentItemKeeper : public QObject {
public:
    explicit CurrentItemKeeper(QAbstractItemView *view) : QObject(view), m_view(view) { view->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QItemSelectionModel *selection = m_view->selectionModel();
        if (watched != m_view || !selection)
            return false;
        if (event->type() == QEvent::FocusOut && selection->currentIndex().isValid()) {
            m_kept = selection->currentIndex();
            selection->clearCurrentIndex();
        } else if (event->type() == QEvent::FocusIn && m_kept.isValid() && !selection->currentIndex().isValid()) {
            // Before the view's own handler, which would otherwise make its first item the current one.
            selection->setCurrentIndex(m_kept, QItemSelectionModel::NoUpdate);
        }
        return false;
    }

private:
    QAbstractItemView *m_view;
    QPersistentModelIndex m_kept;
};

class ShownNames : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            giveShownName(static_cast<QWidget *>(watched));
        return false;
    }
};

// A push button, check box or radio button as Qt describes it, except that every action clicks.
class AccessibleButton : public QAccessibleWidget {
public:
    explicit AccessibleButton(QAbstractButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override
    {
        QAbstractButton *b = button();
        if (auto *push = qobject_cast<QPushButton *>(b); push && push->menu())
            return QAccessible::ButtonMenu;
        if (b->isCheckable())
            return b->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox;
        return QAccessible::Button;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        QAbstractButton *b = button();
        s.checkable = b->isCheckable();
        if (b->isChecked())
            s.checked = true;
        else if (auto *box = qobject_cast<QCheckBox *>(b); box && box->checkState() == Qt::PartiallyChecked)
            s.checkStateMixed = true;
        s.pressed = b->isDown();
        if (auto *push = qobject_cast<QPushButton *>(b)) {
            s.defaultButton = push->isDefault();
            s.hasPopup = push->menu() != nullptr;
        }
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        QString s;
        if (t == QAccessible::Name) {
            s = widget()->accessibleName();
            if (s.isEmpty())
                s = withoutMnemonic(button()->text()).trimmed();
            // A label's buddy, else what shows on or beside it.
            if (s.isEmpty())
                s = QAccessibleWidget::text(t);
            if (s.isEmpty())
                s = AccessibleControls::shownName(widget());
        } else if (t == QAccessible::Accelerator) {
            if (auto *push = qobject_cast<QPushButton *>(button()); push && push->isDefault())
                s = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
        }
        return s.isEmpty() ? QAccessibleWidget::text(t) : s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        QAbstractButton *b = button();
        if (b->isEnabled()) {
            if (role() == QAccessible::ButtonMenu)
                names << showMenuAction();
            else if (b->isCheckable())
                names << toggleAction() << pressAction();
            else
                names << pressAction();
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        QAbstractButton *b = button();
        if (!b->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction() || action == showMenuAction()) {
            afterTheAnswer(b, [b] {
                if (!b->isEnabled())
                    return;
                if (auto *push = qobject_cast<QPushButton *>(b); push && push->menu())
                    push->showMenu();
                else
                    b->click();
            });
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(object()); }
};

// One of our clickable views: a button whose press is its click.
class AccessiblePressableView : public QAccessibleWidget {
public:
    AccessiblePressableView(QWidget *view, AccessiblePressable *press)
        : QAccessibleWidget(view, QAccessible::Button), m_press(press)
    {
    }

    // A card or row that does nothing when pressed is no button: it groups what it shows. Nor is
    // one whose press only presses the control in it, which is read by the same name.
    QAccessible::Role role() const override
    {
        return m_press->accessiblyPressable() && !widget()->property(groupMark).toBool() ? QAccessible::Button
                                                                                         : QAccessible::Grouping;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        return AccessibleControls::shownName(widget());
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled() && m_press->accessiblyPressable())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            QWidget *view = widget();
            afterTheAnswer(view, [view] {
                // Looked up again: the view may have stopped being pressable meanwhile.
                auto *press = static_cast<AccessiblePressable *>(view->property(pressableMark).value<void *>());
                if (press && view->isEnabled() && press->accessiblyPressable())
                    press->accessiblePress();
            });
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    AccessiblePressable *m_press;
};

// A view read as one picture: its name, no children, nothing to focus or press.
class AccessiblePicture : public QAccessibleWidget {
public:
    explicit AccessiblePicture(QWidget *view) : QAccessibleWidget(view, QAccessible::Graphic) {}

    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = false;
        s.focused = false;
        return s;
    }
};

// A scroll area that holds text to read: a panel named by what it holds (Qt reads any scroll area
// as a nameless filler), its children as Qt has them.
class AccessibleTextArea : public QAccessibleWidget {
public:
    explicit AccessibleTextArea(QWidget *area) : QAccessibleWidget(area, QAccessible::Pane) {}
};

// A widget that hands its focus to another (a scroll area's viewport to its area, a button box to its
// default button) says it has the focus whenever that other has it, as Qt reads it: the focus would
// be on two objects at once, the second one nameless. Here only the widget that holds it says so.
class AccessibleFocusHandedOn : public QAccessibleWidget {
public:
    AccessibleFocusHandedOn(QWidget *widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (QApplication::focusWidget() != widget())
            s.focused = false;
        return s;
    }

    // A viewport, the frame a scroll area or a text field shows its content in, is called as its
    // area is.
    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t != QAccessible::Name || !s.isEmpty())
            return s;
        auto *area = qobject_cast<QAbstractScrollArea *>(widget()->parentWidget());
        if (!area || area->viewport() != widget())
            return s;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(area);
        return iface ? iface->text(QAccessible::Name) : s;
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    return AccessibleControls::interfaceFor(className, object);
}

} // namespace

namespace AccessibleControls {

// Asked about every object, also those of libraries built without type information (the web
// engine's): only Qt's meta-object system is used on them, and the sanitizer's type check, which
// needs that information, is left out here.
__attribute__((no_sanitize("vptr"))) QAccessibleInterface *interfaceFor(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // Tool buttons keep Qt's interface (menus, arrow types).
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        return qobject_cast<QToolButton *>(widget) ? nullptr : new AccessibleButton(button);
    if (auto *press = static_cast<AccessiblePressable *>(widget->property(pressableMark).value<void *>()))
        return new AccessiblePressableView(widget, press);
    if (widget->property(showsOnlyMark).toBool())
        return new AccessiblePicture(widget);
    if (widget->property(readsTextMark).toBool())
        return new AccessibleTextArea(widget);
    if (widget->focusProxy()) {
        // Only the classes whose interface Qt would give is a plain one of that role.
        const QMetaObject *type = widget->metaObject();
        if (type == &QWidget::staticMetaObject)
            return new AccessibleFocusHandedOn(widget, QAccessible::Client);
        if (type == &QDialogButtonBox::staticMetaObject)
            return new AccessibleFocusHandedOn(widget, QAccessible::Grouping);
    }
    return nullptr;
}

void showsOnly(QWidget *view, const QString &name)
{
    view->setProperty(showsOnlyMark, true);
    view->setAccessibleName(name);
}

void markPressable(QObject *widget, AccessiblePressable *press)
{
    widget->setProperty(pressableMark, QVariant::fromValue(static_cast<void *>(press)));
}

__attribute__((no_sanitize("vptr"))) QString shownName(const QWidget *control)
{
    if (!control)
        return {};
    const auto *by = qobject_cast<const QLabel *>(control->property(labelledByMark).value<QObject *>());
    if (!by)
        by = buddyLabel(control);
    if (by) {
        if (QString text = readText(by); !text.isEmpty())
            return text;
    }
    // The texts shown on it, in their order.
    QStringList shown;
    for (const QLabel *label : control->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        if (!label->isHidden())
            if (QString text = readText(label); !text.isEmpty())
                shown << text;
    if (!shown.isEmpty())
        return shown.join(QLatin1Char(' '));
    QString placeholder;
    if (const auto *line = qobject_cast<const QLineEdit *>(control))
        placeholder = line->placeholderText();
    else if (const auto *text = qobject_cast<const QTextEdit *>(control))
        placeholder = text->placeholderText();
    else if (const auto *plain = qobject_cast<const QPlainTextEdit *>(control))
        placeholder = plain->placeholderText();
    if (QString asked = askedFor(placeholder); !asked.isEmpty())
        return asked;
    QString tip = control->toolTip();
    if (Qt::mightBeRichText(tip))
        tip = QTextDocumentFragment::fromHtml(tip).toPlainText();
    return tip.simplified();
}

void scrollsItsControls(QAbstractScrollArea *area)
{
    area->setFocusPolicy(Qt::NoFocus);
}

void scrollsText(QAbstractScrollArea *area, const QString &name)
{
    // Marked first: a name given makes its interface, which is kept.
    area->setProperty(readsTextMark, true);
    area->setFocusPolicy(Qt::StrongFocus);
    area->setAccessibleName(name);
}

void readWhole(QWidget *label, const QString &whole)
{
    const char *given = "_quovell_wholeName";
    if (label->accessibleName() == label->property(given).toString() && label->accessibleName() != whole) {
        label->setProperty(given, whole);
        label->setAccessibleName(whole);
    }
}

void focusesItsItemOnlyWhileFocused(QAbstractItemView *view)
{
    new CurrentItemKeeper(view);
}

void pressesItsControl(QWidget *view)
{
    view->setProperty(groupMark, true);
}

bool pressesOnlyItsControl(const QWidget *view)
{
    return view->property(groupMark).toBool();
}

void labelBy(QWidget *control, const QLabel *label)
{
    control->setProperty(labelledByMark, QVariant::fromValue(static_cast<QObject *>(const_cast<QLabel *>(label))));
    // A label that goes first names it no more.
    QObject::connect(label, &QObject::destroyed, control, [control] { control->setProperty(labelledByMark, QVariant()); });
    if (control->isVisible())
        giveShownName(control);
}

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Installed after the application's own: asked first.
    QAccessible::installFactory(factory);
    qApp->installEventFilter(new ShownNames(qApp));
}

} // namespace AccessibleControls
