#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;
class RellumoView;

// The Rellumo screen's "Session History" window: one card per past session, restoring a session
// into the screen (GET "/rellumo/session/<id>") and e-mailing its report ("/deliver").
class RellumoSessionHistory {
public:
    explicit RellumoSessionHistory(RellumoView &view);
    ~RellumoSessionHistory();

    void showSessionHistory();
    void renderSessionHistory(const QJsonArray &sessions);
    // The history could not be had: where the list is still loading, why and a Retry that asks
    // again; sessions already shown stay.
    void showLoadFailure(const QString &reason);
    QWidget *createSessionCard(const QJsonObject &session);
    void loadSession(const QString &sessionId);
    void loadFullSession(const QString &sessionId);
    void emailSessionReport(const QString &identifier, QPushButton *button);

    // The card's texts.
    static QString cardTitle(const QJsonObject &session);
    static QString contactLine(const QJsonObject &session);
    static QString metaLine(const QJsonObject &session);
    // The trimmed summary, or nothing when it is blank or still holds a template marker.
    static QString shownSummary(const QJsonObject &session);

    QWidget *window() const { return m_window; }
    QList<QWidget *> cards() const;

private:
    void applySession(const QString &sessionId, const QJsonObject &session);

    RellumoView &m_view;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_list;
    QPointer<QLabel> m_loadingLabel;
    bool m_showsSessions = false; // the list shows sessions (or that there are none), not its loading
    std::shared_ptr<RellumoSessionHistory *> m_self;
};
