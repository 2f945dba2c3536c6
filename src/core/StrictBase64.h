#pragma once

#include <QByteArray>
#include <QString>

// Decodes standard Base64 strictly: any character outside the alphabet (line breaks and spaces
// included) or a length that is not a multiple of 4 fails.
bool decodeStrictBase64(const QString &text, QByteArray *out);
