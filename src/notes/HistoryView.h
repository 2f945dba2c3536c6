#pragma once

#include "core/HistoryEntry.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QWidget>

class DictationHistory;
class HistoryEntryView;
class LoadFailureNotice;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;

// The History tab's content: a title, a search field and the dictations grouped by day as cards
// (newest group at the bottom, as the list grows upwards). Draws the list it is given and redraws
// on its change notification. Main thread only.
class HistoryView : public QWidget {
    Q_OBJECT

public:
    struct Group {
        QString title;
        QList<HistoryEntry> entries;
    };

    explicit HistoryView(DictationHistory &history, QWidget *parent = nullptr);
    ~HistoryView() override;

    // Schedules a full redraw on the main queue.
    void updateHistoryView();
    void historySearchChanged();
    void renderHistoryEntries(qreal containerWidth);
    QList<Group> groupEntriesByDate() const;
    HistoryEntryView *createHistoryEntryRow(const HistoryEntry &entry, qreal width);
    void toggleHistoryEntry(QAbstractButton *button);

    // The text a card shows: the result, or the transcript when the result is empty.
    static QString displayText(const HistoryEntry &entry);
    // Card height: 85 collapsed; expanded, the measured text within 125…360.
    static qreal cardHeight(const QString &text, qreal width, bool expanded);

    QPointer<QLabel> titleLabel;
    QPointer<QLineEdit> searchField;
    QPointer<QScrollArea> historyScrollView;
    QPointer<QWidget> historyContainer;
    QString historySearchQuery;
    QSet<QUuid> expandedHistoryEntries;
    // Above the list while the last fetch of the backend's history failed; hidden otherwise.
    QPointer<LoadFailureNotice> loadFailureNotice;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();
    void drawEmptyState(qreal usableWidth);
    void drawLoadingState(qreal usableWidth);
    void drawNoResults(qreal usableWidth);
    // Places the drawn items (bottom-up frames) in a container of the given height.
    struct Placed {
        QWidget *widget;
        QRectF frame;
    };
    void placeAll(const QList<Placed> &items, qreal height);
    void layoutChrome();

    DictationHistory &m_history;
    // The entries the next drawing lists (the full list, or the search's matches).
    QList<HistoryEntry> m_drawn;
};
