/*
 * Compares a multipart/form-data body with the exact bytes expected. Parts are written in the
 * order they are added, finish() closes the body and returns it, and contentType() states the same
 * boundary for the request's header.
 */
#include "core/MultipartFormData.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(MultipartFormData, WritesFieldsFileAndClosingDelimiterByteForByte)
{
    // A fixed boundary makes the whole body predictable.
    MultipartFormData form(QStringLiteral("B0UND"));
    form.addField(QStringLiteral("sample_rate"), QStringLiteral("16000"));
    form.addField(QStringLiteral("name"), QStringLiteral("Zoë"));
    // The content has a zero byte, hence the explicit length of 4, and ends in its own CR LF. The
    // form must still add another CR LF before the closing delimiter, or the receiver would take
    // the content's last two bytes for part of the delimiter.
    form.addFile(QStringLiteral("file"), QStringLiteral("audio.pcm"), QStringLiteral("application/octet-stream"),
                 QByteArray("\x00\x01\r\n", 4));
    const QByteArray expected = QByteArray("--B0UND\r\n"
                                           "Content-Disposition: form-data; name=\"sample_rate\"\r\n\r\n"
                                           "16000\r\n"
                                           "--B0UND\r\n"
                                           "Content-Disposition: form-data; name=\"name\"\r\n\r\n"
                                           "Zo\xc3\xab\r\n"
                                           "--B0UND\r\n"
                                           "Content-Disposition: form-data; name=\"file\"; filename=\"audio.pcm\"\r\n"
                                           "Content-Type: application/octet-stream\r\n\r\n")
        + QByteArray("\x00\x01\r\n", 4) + QByteArray("\r\n--B0UND--\r\n");
    EXPECT_EQ(form.finish(), expected);
    EXPECT_EQ(form.contentType(), QStringLiteral("multipart/form-data; boundary=B0UND"));
}

TEST(MultipartFormData, BoundaryIsAFreshUpperCaseUuid)
{
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    MultipartFormData a;
    MultipartFormData b;
    EXPECT_TRUE(uuid.match(a.boundary()).hasMatch()) << a.boundary().toStdString();
    // Two forms made without a boundary must not share one.
    EXPECT_NE(a.boundary(), b.boundary());
}
