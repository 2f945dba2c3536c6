#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// One contact of the backend's "contacts" lists: "name" and "email" (empty when missing or not
// text), and the whole object for readers of other keys.
struct ContactRecord {
    QString name;
    QString email;
    QJsonObject object;

    static ContactRecord fromJson(const QJsonObject &object);
    // The "contacts" list of a reply body that is a JSON object holding a list of objects; nothing
    // for any other body.
    static std::optional<QList<ContactRecord>> listFromReply(const QByteArray &body);
    // The contacts whose lower-cased name or e-mail holds the lower-cased text, in order; none for
    // an empty text.
    static QList<ContactRecord> matching(const QList<ContactRecord> &contacts, const QString &text);
};
