#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class FlippedView;
class HoverCardView;
class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QSlider;
struct NetworkResult;

// The Modes page: one card per voice-request mode (prompt, creativity, Save, Test) and per in-call
// use case (prompt, Save). Everything is stored through UserPreferences; every Save and confirmed
// Reset builds the page anew from the stored values.
class ModesView : public QWidget {
    Q_OBJECT

public:
    struct ModeRow {
        QString id;
        QString name;
        QString icon;
        QString desc;
    };

    static const QList<ModeRow> &voiceModes();
    static const QList<ModeRow> &rellumoModes();
    static const QMap<QString, QString> &modeTestInputs();
    // The mode's sample sentence, else "Hello, this is a test of the <id> mode.".
    static QString testInput(const QString &mode);
    // The body of the mode test's POST to the agent's "/process".
    static QJsonObject testRequestBody(const QString &mode, const QString &input);
    // The agent's output in a reply: "processed_text" when it is text, else "transcript"; none
    // when neither or the body is no JSON object.
    static std::optional<QString> testOutput(const QByteArray &body);

    static constexpr double testTimeout = 20.0;
    static constexpr int alertOutputLimit = 500;
    // Sliders count in thousandths of the 0 … 1 creativity.
    static constexpr int sliderSteps = 1000;

    explicit ModesView(QWidget *parent = nullptr);

    // Throws the page away and builds it anew from the stored values.
    void rebuild();

    void saveModePrompt(QAbstractButton *sender);
    void temperatureSliderChanged(QSlider *slider);
    void resetAllPrompts();
    void testModePrompt(QAbstractButton *sender);
    void showToast(const QString &message);

    // A slider's creativity (0 … 1).
    static double sliderValue(const QSlider *slider);

    QMap<QString, QPointer<QPlainTextEdit>> modeTextViews;
    QMap<QString, QPointer<QSlider>> modeSliders;
    QMap<QString, QPointer<QLabel>> modeTemperatureLabels;
    QPointer<QScrollArea> scrollView;
    QPointer<FlippedView> documentView;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    HoverCardView *buildVoiceModeCard(const ModeRow &row, qreal x, qreal y, qreal width, qreal height);
    HoverCardView *buildRellumoModeCard(const ModeRow &row, qreal x, qreal y, qreal width, qreal height);
    HoverCardView *buildCardShell(const ModeRow &row, qreal x, qreal y, qreal width, qreal height);
    void addPromptSection(QWidget *card, const QString &id, const QString &modeName, qreal width, qreal height,
                          qreal promptY, qreal promptHeight, bool isRellumo);
    void addSaveButton(QWidget *card, const QString &id, const QString &modeName, qreal x, qreal y, qreal cardHeight);
    void addTestButton(QWidget *card, const QString &id, const QString &modeName, qreal x, qreal y, qreal cardHeight);
    void addCustomBadge(QWidget *card, qreal width, qreal height);
    // The text an editor shows when nothing is being edited.
    static QString storedPrompt(const QString &key);
    static double storedTemperature(const QString &mode);
    // What the user typed or slid but has not saved, per storage key.
    struct PendingEdits {
        QMap<QString, QString> texts;
        QMap<QString, int> sliders;
    };
    PendingEdits pendingEdits() const;
    // rebuild() that puts the pending edits back into the new cards (still unsaved).
    void rebuildKeepingEdits(const PendingEdits &edits);
    // Builds the page again at its new width, keeping edits, scroll position and the typing place.
    void relayout();
    static void showTestRunning(QAbstractButton *button);
    void finishModeTest(QPointer<QAbstractButton> button, const QString &mode, const QString &input,
                        const NetworkResult &result);

    int m_builtWidth = -1;
    bool m_relayoutQueued = false;
    // The modes whose test is under way.
    QSet<QString> m_runningTests;
};
