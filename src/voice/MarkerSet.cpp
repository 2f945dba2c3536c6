#include "voice/MarkerSet.h"

namespace {
char16_t fold(char16_t u)
{
    return QChar::toCaseFolded(u);
}
} // namespace

MarkerSet::MarkerSet(const QList<Marker> &markers)
{
    for (const Marker &m : markers) {
        Prepared p{m.text, m.cs == Qt::CaseInsensitive};
        if (p.caseless)
            for (QChar &c : p.text)
                c = QChar(fold(c.unicode()));
        m_markers.append(p);
        const char16_t first = p.text.at(0).unicode();
        if (!p.caseless) {
            m_starts.set(first);
            continue;
        }
        // Every unit that folds to the first one begins the marker too.
        for (char32_t u = 0; u < 0x10000; ++u)
            if (fold(char16_t(u)) == first)
                m_starts.set(u);
    }
}

bool MarkerSet::matchesAt(const Prepared &m, QStringView text, qsizetype at) const
{
    if (text.size() - at < m.text.size())
        return false;
    const char16_t *t = text.utf16() + at;
    const QChar *p = m.text.constData();
    for (qsizetype i = 0; i < m.text.size(); ++i)
        if ((m.caseless ? fold(t[i]) : t[i]) != p[i].unicode())
            return false;
    return true;
}

std::optional<MarkerSet::Found> MarkerSet::firstIn(QStringView text) const
{
    std::optional<Found> best;
    const char16_t *units = text.utf16();
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (!m_starts.test(units[at]))
            continue;
        for (qsizetype i = 0; i < m_markers.size(); ++i) {
            // Scanning forward, the first match of a marker is its first occurrence.
            if ((best && i >= best->marker) || !matchesAt(m_markers[i], text, at))
                continue;
            best = Found{i, at};
            // Nothing can come before the set's first marker.
            if (i == 0)
                return best;
        }
    }
    return best;
}
