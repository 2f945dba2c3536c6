#pragma once

#include "core/UserStats.h"
#include "mainwindow/pages/TabPage.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QString>

class HoverButton;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
struct NetworkError;

// The Settings tab: profile, the account and its link to this device, personalisation, usage,
// the Google account with its services, and about. Built on the first visit and rebuilt in place
// by the Google operations; page coordinates run downwards from the top-left corner.
class SettingsPage : public TabPage {
    Q_OBJECT

public:
    enum class GoogleAuthOperation { none, connecting, disconnecting };

    explicit SettingsPage(PageContext &context);
    // The name field may lose the focus while the page's children go (a window that closes): its
    // edit is not reported to a page that is already half gone.
    ~SettingsPage() override;

    static constexpr qreal sectionWidth = 460;
    static constexpr qreal linkedGoogleCardHeight = 250;
    static constexpr qreal unlinkedGoogleCardHeight = 80;

    virtual void setupSettingsView();
    virtual void refreshSettingsView();
    virtual void updateQuovellAccountUI();
    virtual void linkQuovellAccountToDevice();
    void unlinkQuovellAccount();
    void quovellAccountButtonClicked();
    void updatePersonalityStatusLabel();
    void goToPersonalityTab();

    qreal addSettingsProfileSection(qreal y, qreal w);
    qreal addSettingsQuovellAccountSection(qreal y, qreal w);
    qreal addSettingsPersonalityStatusSection(qreal y, qreal w);
    qreal addSettingsModeSection(qreal y, qreal w);
    qreal addSettingsGoogleAccountSection(qreal y, qreal w);
    qreal addSettingsAboutSection(qreal y, qreal w);
    void addGoogleScopeOptions(QWidget *card, qreal startY, qreal w);

    void googleAccountButtonClicked();
    void showGoogleScopeSelectionSheet();
    void rebuildSettingsGoogleSection();
    void googleScopeToggled(QAbstractButton *checkbox);
    void showGoogleAuthError(const NetworkError &error);
    static QString getScopeSymbol(const QString &id);
    static QColor getScopeColor(const QString &id);

    // Asks the statistics service for the device's usage figures and keeps them.
    virtual void refreshStats();
    // Writes the kept figures into the statistics labels that exist (on the main queue).
    virtual void updateStatsDisplay();
    // Fetches the last 100 history items and draws the most used modes and applications.
    void fetchModeHistogram(const QString &userId);
    void drawModeHistogram(const QHash<QString, qint64> &modeCounts, const QHash<QString, qint64> &appCounts);
    void settingsNameChanged();
    void refreshOnShow() override;

    QPointer<QWidget> settingsContentView;
    QPointer<QLabel> quovellAccountStatusLabel;
    QPointer<HoverButton> quovellAccountButton;
    QPointer<QWidget> googleAccountCard;
    QPointer<QLabel> googleAccountStatusLabel;
    QPointer<QLabel> googleAccountEmailLabel;
    QPointer<HoverButton> googleAccountButton;
    QHash<QString, QPointer<QAbstractButton>> googleScopeCheckboxes;
    GoogleAuthOperation googleAuthOperation = GoogleAuthOperation::none;
    UserStats currentStats;
    QPointer<QLabel> archetypeLabel;
    QPointer<QScrollArea> settingsScrollView;
    QPointer<QWidget> settingsScrollContainer;
    QPointer<QLineEdit> settingsNameField;
    QPointer<QLabel> settingsStreakCard;
    QPointer<QLabel> settingsWordsCard;
    QPointer<QLabel> settingsWPMCard;
    QPointer<QLabel> settingsSessionsCard;
    QPointer<QWidget> settingsModeHistogramView;
    // Optional outlets for the kept figures; no view creates them yet.
    QPointer<QLabel> streakLabel;
    QPointer<QLabel> wordsLabel;
    QPointer<QLabel> wpmLabel;
    QPointer<QLabel> welcomeLabel;
    QPointer<QLabel> settingsPersonalityStatusLabel;

protected:
    void build() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isShown() const;
    // Rebuilds now when the tab is on screen, else the next time it is shown.
    void rebuildWhenShown();
    QLabel *sectionHead(const QString &text, QFont::Weight weight, qreal y);
    QWidget *card(qreal y, qreal w, qreal h, const QColor &background, qreal radius, bool border);
    HoverButton *button(QWidget *parent, const QColor &colour, qreal radius);
    // The white container is as wide as the scroll view's room, whatever the width it was built at.
    void fitContainerToView();

    bool m_rebuildOnShow = false;
};
