/*
 * Checks the length and each character before Qt's decoder runs, and writes *out only on success,
 * so a failed call leaves the caller's bytes as they were.
 */
#include "core/StrictBase64.h"

bool decodeStrictBase64(const QString &text, QByteArray *out)
{
    // Empty text passes, as 0 % 4 is 0.
    if (text.size() % 4 != 0)
        return false;
    for (QChar c : text) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
            || u == '/' || u == '=';
        if (!ok)
            return false;
    }
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    *out = decoded.decoded;
    return true;
}
