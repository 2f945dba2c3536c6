/*
 * Builds a multipart body by appending parts to one buffer: add fields and files in the wanted
 * order, then call finish() once, since every call appends a closing delimiter.
 */
#include "core/MultipartFormData.h"

#include <QUuid>

MultipartFormData::MultipartFormData(QString boundary)
    : m_boundary(boundary.isEmpty() ? makeBoundary() : std::move(boundary))
{
}

QString MultipartFormData::makeBoundary()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString MultipartFormData::contentType() const
{
    return QStringLiteral("multipart/form-data; boundary=") + m_boundary;
}

void MultipartFormData::addField(const QString &name, const QString &value)
{
    m_body += "--" + m_boundary.toUtf8() + "\r\n";
    m_body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    m_body += value.toUtf8() + "\r\n";
}

void MultipartFormData::addFile(const QString &name, const QString &fileName, const QString &contentType,
                                const QByteArray &bytes)
{
    m_body += "--" + m_boundary.toUtf8() + "\r\n";
    m_body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"; filename=\"" + fileName.toUtf8()
        + "\"\r\n";
    m_body += "Content-Type: " + contentType.toUtf8() + "\r\n\r\n";
    // The bytes go in unconverted, so binary content stays intact; the CR LF after them belongs to
    // the next delimiter, not to the file.
    m_body += bytes;
    m_body += "\r\n";
}

QByteArray MultipartFormData::finish()
{
    // With the boundary "X" this writes "--X--"; the trailing dashes tell it from the start of
    // another part.
    m_body += "--" + m_boundary.toUtf8() + "--\r\n";
    return m_body;
}
