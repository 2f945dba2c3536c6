/*
 * Reads contacts out of a backend reply and filters them by text. Parsing is strict about the
 * list's shape but lenient about a contact's fields, so an entry without a name still counts, with
 * an empty one.
 */
#include "accounts/ContactRecord.h"

#include <QJsonArray>
#include <QJsonDocument>

ContactRecord ContactRecord::fromJson(const QJsonObject &object)
{
    const auto text = [&object](const char *key) {
        const QJsonValue v = object.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    return {text("name"), text("email"), object};
}

std::optional<QList<ContactRecord>> ContactRecord::listFromReply(const QByteArray &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return std::nullopt;
    const QJsonValue list = doc.object().value(QLatin1String("contacts"));
    if (!list.isArray())
        return std::nullopt;
    QList<ContactRecord> contacts;
    for (const QJsonValue &v : list.toArray()) {
        // One entry that is not an object voids the whole reply, so callers never get a partial
        // list; an empty array gives an empty list, not nothing.
        if (!v.isObject())
            return std::nullopt;
        contacts << fromJson(v.toObject());
    }
    return contacts;
}

QList<ContactRecord> ContactRecord::matching(const QList<ContactRecord> &contacts, const QString &text)
{
    QList<ContactRecord> out;
    if (text.isEmpty())
        return out;
    const QString needle = text.toLower();
    for (const ContactRecord &c : contacts) {
        if (c.name.toLower().contains(needle) || c.email.toLower().contains(needle))
            out << c;
    }
    return out;
}
