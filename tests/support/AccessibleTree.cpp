#include "support/AccessibleTree.h"

#include "design/ElidingLabel.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHash>
#include <QMap>
#include <QTextDocumentFragment>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace AccessibleTree {

namespace {

bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::Dial:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Table:
        return true;
    default:
        return false;
    }
}

bool isPressable(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *actions = iface->actionInterface();
    if (!actions)
        return false;
    const QStringList names = actions->actionNames();
    return names.contains(QAccessibleActionInterface::pressAction()) || names.contains(QAccessibleActionInterface::toggleAction())
        || names.contains(QAccessibleActionInterface::showMenuAction());
}

// A control Tab stops at: a screen reader reads its name when it takes the focus.
bool isTabStop(QAccessibleInterface *iface)
{
    QObject *object = iface->object();
    if (!object || !object->isWidgetType())
        return false;
    const auto *widget = static_cast<QWidget *>(object);
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled();
}

QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
        return QStringLiteral("Button");
    case QAccessible::CheckBox:
        return QStringLiteral("CheckBox");
    case QAccessible::RadioButton:
        return QStringLiteral("RadioButton");
    case QAccessible::ComboBox:
        return QStringLiteral("ComboBox");
    case QAccessible::EditableText:
        return QStringLiteral("EditableText");
    case QAccessible::Slider:
        return QStringLiteral("Slider");
    case QAccessible::List:
        return QStringLiteral("List");
    case QAccessible::Client:
        return QStringLiteral("Client");
    case QAccessible::Pane:
        return QStringLiteral("Pane");
    case QAccessible::Graphic:
        return QStringLiteral("Graphic");
    case QAccessible::Grouping:
        return QStringLiteral("Grouping");
    case QAccessible::StaticText:
        return QStringLiteral("Text");
    default:
        return QStringLiteral("role %1").arg(int(role));
    }
}

QString locationOf(QObject *object)
{
    if (!object)
        return QStringLiteral("(no object)");
    QString where = QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(object->metaObject()->className()), object->objectName());
    int named = 0;
    for (QObject *o = object->parent(); o && named < 3; o = o->parent()) {
        if (!o->objectName().isEmpty()) {
            where += QStringLiteral(" in \"%1\"").arg(o->objectName());
            ++named;
        }
    }
    return where;
}

bool listsItems(QAccessibleInterface *iface)
{
    return iface->role() == QAccessible::List || iface->role() == QAccessible::Tree || iface->role() == QAccessible::Table;
}

// Every shown element from root down, depth first, as a screen reader walks the tree; `visit` is
// given each with its depth below root and says whether to go into its children.
void walkShown(QAccessibleInterface *iface, const std::function<bool(QAccessibleInterface *, int)> &visit, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 80 || iface->state().invisible || !visit(iface, depth))
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walkShown(iface->child(i), visit, depth + 1);
}

} // namespace

QList<Control> controls(QWidget *root)
{
    QList<Control> out;
    walkShown(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface *iface, int depth) {
        // A group pressed as a whole (a row that presses the switch in it) is read as the group
        // around its control, not as a control of its own.
        const bool pressableControl = isPressable(iface) && iface->role() != QAccessible::Grouping;
        if (depth > 0 && (isControlRole(iface->role()) || pressableControl || isTabStop(iface)))
            out << Control{iface->text(QAccessible::Name).trimmed(), roleName(iface->role()), locationOf(iface->object()), iface};
        // Lists and the like list their items, which are not controls of their own.
        return !listsItems(iface);
    });
    return out;
}

QStringList unnamed(const QList<Control> &controls)
{
    QStringList out;
    for (const Control &c : controls) {
        // A symbol alone ("✕", "📞") is no name: it does not say what the control does.
        const bool saysSomething = std::any_of(c.name.cbegin(), c.name.cend(), [](QChar ch) { return ch.isLetterOrNumber(); });
        if (!saysSomething)
            out << c.role + QStringLiteral(" at ") + c.location + (c.name.isEmpty() ? QString() : QStringLiteral(" (\"%1\")").arg(c.name));
    }
    return out;
}

QStringList sharedNames(const QList<Control> &controls)
{
    QMap<QString, QStringList> roles;
    for (const Control &c : controls)
        // A combo box is read by the value it shows on this desktop, which several may share.
        if (!c.name.isEmpty() && isPressable(c.iface) && c.iface->role() != QAccessible::ComboBox)
            roles[c.name] << c.role;
    QStringList out;
    for (auto it = roles.cbegin(); it != roles.cend(); ++it)
        if (it.value().size() > 1)
            out << QStringLiteral("\"%1\" ×%2 (%3)").arg(it.key()).arg(it.value().size()).arg(it.value().join(QStringLiteral(", ")));
    return out;
}

namespace {

// Whether `name` is `whole` with a part of it left out for a "…" (at its end or in its middle).
bool isCutOf(const QString &name, const QString &whole)
{
    const qsizetype at = name.indexOf(QChar(0x2026));
    if (at < 0 || whole.isEmpty() || whole == name)
        return false;
    const QString head = name.left(at).trimmed();
    const QString tail = name.mid(at + 1).trimmed();
    return whole.size() > head.size() + tail.size() && whole.startsWith(head) && whole.endsWith(tail);
}

// The whole texts the object holds that a screen reader could be given: its own when it cuts what
// it shows, those of the cutting labels on it, its tool tip.
QStringList wholeTexts(QObject *object)
{
    QStringList texts;
    if (!object || !object->isWidgetType())
        return texts;
    auto *widget = static_cast<QWidget *>(object);
    if (auto *label = qobject_cast<ElidingLabel *>(widget))
        texts << label->text().simplified();
    for (ElidingLabel *label : widget->findChildren<ElidingLabel *>(Qt::FindDirectChildrenOnly))
        texts << label->text().simplified();
    QString tip = widget->toolTip();
    if (Qt::mightBeRichText(tip))
        tip = QTextDocumentFragment::fromHtml(tip).toPlainText();
    texts << tip.simplified();
    return texts;
}

} // namespace

QStringList cutNames(QWidget *root)
{
    QStringList out;
    walkShown(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface *iface, int) {
        const QString name = iface->text(QAccessible::Name).simplified();
        if (name.contains(QChar(0x2026))) {
            for (const QString &whole : wholeTexts(iface->object()))
                if (isCutOf(name, whole)) {
                    out << QStringLiteral("%1 \"%2\" at %3 (whole: \"%4\")")
                               .arg(roleName(iface->role()), name, locationOf(iface->object()), whole);
                    break;
                }
        }
        return true;
    });
    return out;
}

QStringList focused(QWidget *root)
{
    QStringList out;
    walkShown(QAccessible::queryAccessibleInterface(root), [&](QAccessibleInterface *iface, int) {
        if (!iface->state().focused)
            return true;
        out << QStringLiteral("%1 \"%2\" at %3").arg(roleName(iface->role()), iface->text(QAccessible::Name), locationOf(iface->object()));
        // A focused list's current item is where in it the focus is, read with it.
        return !listsItems(iface);
    });
    return out;
}

QStringList stopFaults(QWidget *stop)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(stop);
    if (!iface)
        return {QStringLiteral("no interface at ") + locationOf(stop)};
    const QString element = QStringLiteral("%1 \"%2\" at %3").arg(roleName(iface->role()), iface->text(QAccessible::Name), locationOf(stop));
    QStringList faults;
    if (iface->text(QAccessible::Name).trimmed().isEmpty())
        faults << element + QStringLiteral(" has no name");
    switch (iface->role()) {
    case QAccessible::NoRole:
    case QAccessible::Client:
    case QAccessible::Animation:
    case QAccessible::Whitespace:
        faults << element + QStringLiteral(" reads as nothing it is");
        break;
    default:
        break;
    }
    return faults;
}

QString nameOf(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QString nameAndState(QWidget *control)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
    if (!iface)
        return QStringLiteral("no interface");
    const QString name = iface->text(QAccessible::Name);
    if (!iface->state().checkable)
        return name + QStringLiteral(" (no state)");
    return name + (iface->state().checked ? QStringLiteral(" checked") : QStringLiteral(" not checked"));
}

bool toggle(QWidget *control)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
    if (!iface || !iface->actionInterface())
        return false;
    iface->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    return true;
}

} // namespace AccessibleTree
