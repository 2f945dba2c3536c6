#pragma once

#include <QByteArray>
#include <QString>

// A multipart/form-data body written byte by byte, so the speech service and the backend see
// exactly the framing they expect (CR LF everywhere, quoted names, one closing delimiter).
class MultipartFormData {
public:
    // A new upper-case UUID boundary when none is given.
    explicit MultipartFormData(QString boundary = {});

    static QString makeBoundary();

    const QString &boundary() const { return m_boundary; }
    QString contentType() const; // "multipart/form-data; boundary=" + boundary

    void addField(const QString &name, const QString &value);
    void addFile(const QString &name, const QString &fileName, const QString &contentType,
                 const QByteArray &bytes);
    // Appends the closing delimiter and returns the whole body.
    QByteArray finish();
    const QByteArray &bytes() const { return m_body; }

private:
    QString m_boundary;
    QByteArray m_body;
};
