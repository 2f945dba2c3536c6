#include "design/AccessibleControls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVariant>

#include <functional>

namespace {
constexpr const char *pressableMark = "_quovell_accessiblePressable";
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
                s = withoutMnemonic(button()->text());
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

    // A card or row that does nothing when pressed is no button: it groups what it shows.
    QAccessible::Role role() const override
    {
        return m_press->accessiblyPressable() ? QAccessible::Button : QAccessible::Grouping;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        if (!widget()->accessibleName().isEmpty())
            return widget()->accessibleName();
        // The texts shown on it, in their order.
        QStringList shown;
        for (const QLabel *label : widget()->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
            if (!label->isHidden() && !label->text().trimmed().isEmpty())
                shown << label->text().trimmed();
        return shown.join(QLatin1Char(' '));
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
    return nullptr;
}

void markPressable(QObject *widget, AccessiblePressable *press)
{
    widget->setProperty(pressableMark, QVariant::fromValue(static_cast<void *>(press)));
}

void install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // Installed after the application's own: asked first.
    QAccessible::installFactory(factory);
}

} // namespace AccessibleControls
