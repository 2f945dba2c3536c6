#include "voice/MarkerSet.h"

namespace {
char16_t fold(char16_t u)
{
    if (u < 0x80)
        return (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
    return QChar::toCaseFolded(u);
}
} // namespace

MarkerSet::MarkerSet(const QList<Marker> &markers)
    : m_starts(0x10000, 0)
{
    Q_ASSERT(markers.size() <= 16);
    for (const Marker &m : markers) {
        Prepared p{m.text, m.cs == Qt::CaseInsensitive};
        if (p.caseless)
            for (QChar &c : p.text)
                c = QChar(fold(c.unicode()));
        const quint16 bit = quint16(1u << m_markers.size());
        m_markers.append(p);
        const char16_t first = p.text.at(0).unicode();
        if (!p.caseless) {
            m_starts[first] |= bit;
            continue;
        }
        // Every unit that folds to the first one begins the marker too.
        for (char32_t u = 0; u < 0x10000; ++u)
            if (fold(char16_t(u)) == first)
                m_starts[u] |= bit;
    }
}

bool MarkerSet::matchesAt(const Prepared &m, QStringView text, qsizetype at) const
{
    if (text.size() - at < m.text.size())
        return false;
    const char16_t *t = text.utf16() + at;
    const QChar *p = m.text.constData();
    // The first unit is known to begin the marker.
    for (qsizetype i = 1; i < m.text.size(); ++i)
        if ((m.caseless ? fold(t[i]) : t[i]) != p[i].unicode())
            return false;
    return true;
}

std::optional<MarkerSet::Found> MarkerSet::firstIn(QStringView text) const
{
    std::optional<Found> best;
    const char16_t *units = text.utf16();
    const quint16 *starts = m_starts.constData();
    for (qsizetype at = 0; at < text.size(); ++at) {
        quint16 candidates = starts[units[at]];
        for (qsizetype i = 0; candidates != 0; ++i, candidates >>= 1) {
            // Scanning forward, the first match of a marker is its first occurrence.
            if ((best && i >= best->marker) || !(candidates & 1) || !matchesAt(m_markers[i], text, at))
                continue;
            best = Found{i, at};
            // Nothing can come before the set's first marker.
            if (i == 0)
                return best;
        }
    }
    return best;
}
