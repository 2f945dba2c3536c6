#pragma once

#include <QList>
#include <QString>

#include <optional>

struct ChartDataPoint {
    QString label;
    double value = 0;
    bool operator==(const ChartDataPoint &) const = default;
};

// The backend's summary of how the user sounds, prepared for drawing.
struct VoiceProfile {
    QString userId;
    qint64 sampleCount = 0;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    QList<ChartDataPoint> emotion;
    QList<ChartDataPoint> intent;
    QList<ChartDataPoint> age;
    QList<ChartDataPoint> gender;
    bool operator==(const VoiceProfile &) const = default;
};
