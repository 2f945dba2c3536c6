#include "support/AccessibleTree.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHash>
#include <QMap>
#include <QWidget>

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

void walk(QAccessibleInterface *iface, int depth, QList<Control> &out)
{
    if (!iface || !iface->isValid() || depth > 80 || iface->state().invisible)
        return;
    if (depth > 0 && (isControlRole(iface->role()) || isPressable(iface)))
        out << Control{iface->text(QAccessible::Name).trimmed(), roleName(iface->role()), locationOf(iface->object()), iface};
    // Lists and the like list their items, which are not controls of their own.
    if (iface->role() == QAccessible::List || iface->role() == QAccessible::Tree || iface->role() == QAccessible::Table)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), depth + 1, out);
}

} // namespace

QList<Control> controls(QWidget *root)
{
    QList<Control> out;
    walk(QAccessible::queryAccessibleInterface(root), 0, out);
    return out;
}

QStringList unnamed(const QList<Control> &controls)
{
    QStringList out;
    for (const Control &c : controls)
        if (c.name.isEmpty())
            out << c.role + QStringLiteral(" at ") + c.location;
    return out;
}

QStringList sharedNames(const QList<Control> &controls)
{
    QMap<QString, int> count;
    for (const Control &c : controls)
        // A combo box is read by the value it shows on this desktop, which several may share.
        if (!c.name.isEmpty() && isPressable(c.iface) && c.iface->role() != QAccessible::ComboBox)
            ++count[c.role + QStringLiteral(" \"") + c.name + QLatin1Char('"')];
    QStringList out;
    for (auto it = count.cbegin(); it != count.cend(); ++it)
        if (it.value() > 1)
            out << QStringLiteral("%1 ×%2").arg(it.key()).arg(it.value());
    return out;
}

QString nameOf(QWidget *widget)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace AccessibleTree
