#pragma once

#include "core/Scheduler.h"
#include "mainwindow/pages/TabPage.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;

// The Home tab: greeting, status row and (later) the dashboard with its cards, panels and
// background caches. Until the dashboard is built here, Home shows the greeting, the shell's
// status row and a line saying that the dashboard comes later.
class HomePage : public TabPage {
    Q_OBJECT

public:
    explicit HomePage(PageContext &context);
    ~HomePage() override;

    virtual void setupHomeView();
    virtual void refreshHomeView();
    virtual void refreshHomeOnShow();
    // Starts the dashboard's news, notes-summary, briefing, mail, trigger and weather jobs.
    virtual void startAllBackgroundCaches();
    // Writes the greeting: the user's name, else the account's e-mail before its "@", else Guest.
    void updateWelcomeMessage();
    void refreshOnShow() override;

    // The Home column: W = content width − 96 within [520, 900] (upper bound first), centred,
    // left edge at least 24. Only left and width are set.
    static QRect homeColumn(int contentWidth);

    // Header and statistics
    QPointer<QLabel> welcomeLabel;
    QPointer<QLabel> streakLabel;
    QPointer<QLabel> wordsLabel;
    QPointer<QLabel> wpmLabel;
    QPointer<QWidget> briefingView;
    bool showingBriefing = false;

    // Dashboard
    QPointer<QWidget> homeStatsContainer;
    // The shell's status row, laid into the Home column.
    QPointer<QWidget> homeStatusRow;
    QPointer<QWidget> homeCalendarCard;
    QPointer<QWidget> homeQuickActionsCard;
    QPointer<QWidget> homeCalendarEventsContainer;
    QPointer<QWidget> gmailContainer;
    QList<QPointer<QWidget>> gmailEmailCards;
    bool hasGmailAccess = false;
    QList<QVariantMap> cachedEmails;
    QList<QVariantMap> cachedContacts;
    QPointer<QScrollArea> contactSuggestionsView;
    QPointer<QWidget> contactSuggestionsStack;
    QPointer<QLineEdit> currentToField;
    // Content of the shell's results panel.
    QPointer<QScrollArea> dynamicContentScrollView;
    QPointer<QWidget> dynamicContentContainer;
    QPointer<QLabel> dynamicContentTitle;
    QPointer<QAbstractButton> dynamicContentCloseButton;
    bool dynamicContentVisible = false;
    QPointer<QWidget> researchPanel;
    QPointer<QWidget> researchInputPanel;

    // Background caches
    std::optional<QString> cachedNewsSpeechText;
    std::optional<QByteArray> cachedNewsAudioData;
    Timer newsRefreshTimer;
    bool isNewsCacheLoading = false;
    std::optional<QString> cachedNotesSummary;
    std::optional<QByteArray> cachedNotesSummaryAudio;
    Timer notesSummaryRefreshTimer;
    std::optional<QString> cachedLatestBriefingText;
    std::optional<QByteArray> cachedLatestBriefingAudio;
    Timer latestBriefingRefreshTimer;
    bool isLatestBriefingLoading = false;
    std::optional<QString> cachedWeatherSpoken;
    std::optional<QString> cachedWeatherOneliner;
    Timer weatherRefreshTimer;
    Timer researchPollTimer;
    Timer triggerPollTimer;

protected:
    void build() override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void layoutColumn();
    // Height of the greeting at that width: one to two lines of its font, never under 50.
    static int greetingHeight(QLabel *label, int width);
};
