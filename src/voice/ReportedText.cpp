#include "voice/ReportedText.h"

namespace {

bool leftOut(char32_t c)
{
    return c == 0xFFFC || QChar::category(c) == QChar::Other_Format;
}

// Units that may need a change: a carriage return, or anything from the soft hyphen up (the first
// format character); plain ASCII text is taken as it is.
bool mayChange(char16_t u)
{
    return u == u'\r' || u >= 0xAD;
}

// Walks text as comparable units: keep(unit) for each one kept; stops when keep returns false.
// Returns the number of original units consumed.
template <typename Keep>
qsizetype walk(QStringView text, Keep keep)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = text[i].unicode();
        if (!mayChange(u)) {
            if (!keep(u))
                return i;
            ++i;
            continue;
        }
        if (u == u'\r') {
            if (!keep(u'\n'))
                return i;
            i += (i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
            continue;
        }
        if (u == 0x2028 || u == 0x2029) {
            if (!keep(u'\n'))
                return i;
            ++i;
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            const char16_t low = text[i + 1].unicode();
            if (!leftOut(QChar::surrogateToUcs4(u, low)) && (!keep(u) || !keep(low)))
                return i;
            i += 2;
            continue;
        }
        if (!leftOut(u) && !keep(u))
            return i;
        ++i;
    }
    return n;
}

bool needsChange(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (!mayChange(u))
            continue;
        if (u == u'\r' || u == 0x2028 || u == 0x2029)
            return true;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size()) {
            if (leftOut(QChar::surrogateToUcs4(u, text[i + 1].unicode())))
                return true;
            ++i;
            continue;
        }
        if (leftOut(u))
            return true;
    }
    return false;
}

QStringView withoutFinalLineBreaks(QStringView text)
{
    while (!text.isEmpty() && text.back() == u'\n')
        text.chop(1);
    return text;
}

} // namespace

QString ReportedText::comparable(const QString &text)
{
    if (!needsChange(text))
        return text; // shared, not copied
    QString out;
    out.reserve(text.size());
    walk(text, [&](char16_t u) {
        out.append(QChar(u));
        return true;
    });
    return out;
}

qsizetype ReportedText::originalLength(QStringView text, qsizetype comparableUnits)
{
    qsizetype emitted = 0;
    return walk(text, [&](char16_t) { return emitted++ < comparableUnits; });
}

bool ReportedText::holds(const QString &field, const QString &sent)
{
    const QString want = comparable(sent);
    const QStringView core = withoutFinalLineBreaks(want);
    return core.isEmpty() || comparable(field).contains(core);
}
