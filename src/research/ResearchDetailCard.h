#pragma once

#include "research/ResearchSession.h"

#include <QWidget>

class QAbstractButton;

// A saved research shown whole over the research page: its query, date, summary and sources (web
// addresses open in the browser) with a button that copies it all as text. The card keeps the
// session it shows; the page finds it again by its object name "researchDetailPanel".
class ResearchDetailCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardHeight = 500;

    ResearchDetailCard(const ResearchSession &session, int width, QWidget *parent = nullptr);

    const ResearchSession &session() const { return m_session; }
    QAbstractButton *closeButton() const { return m_closeButton; }
    QAbstractButton *copyButton() const { return m_copyButton; }

    // "Research: q\n\nSummary:\ns\n\nSources:\n• title: url" lines joined with "\n".
    static QString copyText(const ResearchSession &session);
    // createdAt in the locale's medium date and short time, or the text itself when it is no
    // internet date-time.
    static QString dateText(const QString &createdAt);

signals:
    void closeRequested();
    void copyRequested();

private:
    ResearchSession m_session;
    QAbstractButton *m_closeButton = nullptr;
    QAbstractButton *m_copyButton = nullptr;
};
