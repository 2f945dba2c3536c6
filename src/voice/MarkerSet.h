#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Fixed markers looked for in long texts, all in one pass. Case-insensitive markers fold case
// per UTF-16 unit, as QStringMatcher does; only the units that can begin a marker are looked at
// closely.
class MarkerSet {
public:
    struct Marker {
        QString text;
        Qt::CaseSensitivity cs = Qt::CaseSensitive;
    };
    struct Found {
        qsizetype marker; // its place in the set
        qsizetype at;     // where its first occurrence begins
    };

    // At most 16 markers, none empty.
    explicit MarkerSet(const QList<Marker> &markers);

    // The first marker, in the set's order, that occurs anywhere in text (not the one that
    // occurs first).
    std::optional<Found> firstIn(QStringView text) const;

private:
    struct Prepared {
        QString text; // folded when case-insensitive
        bool caseless = false;
    };
    bool matchesAt(const Prepared &m, QStringView text, qsizetype at) const;

    QList<Prepared> m_markers;
    QList<quint16> m_starts; // per UTF-16 unit: the markers it can begin, one bit each
};
