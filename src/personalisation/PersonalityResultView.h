#pragma once

#include "core/UserStats.h"
#include "personalisation/VoiceProfile.h"

#include <QPointer>
#include <QRect>
#include <QScrollArea>

#include <functional>
#include <optional>

class FlippedView;
class QLabel;
class QPushButton;
class QTextEdit;

// The Personality tab's result page: usage figures, archetype, voice-profile charts and the stored
// personality text, built once from the stored values. The usage figures and the voice-profile box
// are filled when their requests answer.
class PersonalityResultView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int documentHeight = 900;

    explicit PersonalityResultView(const QSize &size, QWidget *parent = nullptr);

    // "🔥 1 day" / "🔥 N days", "🚀 N words" (from 1000 on "%.1fk"), "🏆 N WPM".
    static QString streakText(qint64 streak);
    static QString wordsText(qint64 words);
    static QString speedText(qint64 wpm);
    // Writes the figures into the bar's labels found by their names.
    static void applyStats(QWidget *usageBar, const UserStats &stats);
    // The archetype cell keeps its quarter while its text fits there; a longer name takes the room
    // the speed figure leaves free, and is cut with "…" beyond that.
    static void layoutUsageBar(QWidget *usageBar);

    // Fills a voice-profile box: two charts and the sample count, or the "start using" line.
    static void displayVoiceProfileCharts(const std::optional<VoiceProfile> &profile, QWidget *box);
    // Empties a voice-profile box and shows the loading line again.
    static void showVoiceProfileLoading(QWidget *box);
    // Replaces the box's content by the reason the profile could not be read and a "Retry" button,
    // which is returned.
    static QPushButton *showVoiceProfileFailure(const QString &reason, QWidget *box);
    // A titled card with a radar chart of the first 8 points, or "No data yet". Frame in the
    // parent's top-left coordinates.
    static QWidget *createRadarChart(const QString &title, const QList<ChartDataPoint> &data, const QRect &frame,
                                     const QColor &color);

    QPointer<FlippedView> documentView;
    QPointer<QWidget> usageBar;
    QPointer<QLabel> archetypeLabel;
    QPointer<QWidget> voiceProfileBox;
    QPointer<QTextEdit> profileText;
    QPointer<QPushButton> retakeButton;
    // The y of "VOICE PROFILE" in the document.
    int voiceProfileTitleY = 0;
};
