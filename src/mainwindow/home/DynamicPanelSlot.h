#pragma once

#include "core/Scheduler.h"
#include "mainwindow/home/DynamicPanelItem.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

class ClickableRowView;
class NetworkSession;
class QAbstractButton;
class QLabel;
class QWidget;

// The main window's one results panel, kept by the shell and filled by Home's actions and the calls
// screen. At most one panel is live: a show while another is live or fading makes the new one live
// at once, and the old one's fade end removes only the old panel. Main thread only.
class DynamicPanelSlot {
public:
    static constexpr int maxRows = 8;
    static constexpr double fadeInSeconds = 0.28;
    static constexpr double fadeOutSeconds = 0.2;

    // How a panel lays out its rows: the results panel's eight rows 76 apart with a count badge, or
    // the news panel's six rows 78 apart without one.
    struct RowStyle {
        int maxRows = 8;
        int rowPitch = 76;
        bool countBadge = true;
    };
    // A panel whose row tells of a failure (with a retry): no count, its row is no result.
    static RowStyle noticeStyle()
    {
        RowStyle style;
        style.countBadge = false;
        return style;
    }

    explicit DynamicPanelSlot(NetworkSession &session);
    ~DynamicPanelSlot();

    // The panel's frame for a host of that size whose cards end (bottom-left y) at cardsBottom:
    // bottom-left coordinates, as (L, top − h, W, h).
    // The panel is at most maxHeight high.
    static QRect panelFrame(int hostWidth, std::optional<int> cardsBottom, int maxHeight = 440);
    // The title's width in a panel W wide: up to the close button, or 8 short of the count badge.
    static int titleWidth(int panelWidth, bool withCount) { return withCount ? panelWidth - 114 : panelWidth - 80; }

    // Builds a panel of up to eight rows into host at frame (Qt coordinates, top-left) and makes it
    // the live one; a live or fading panel is faded out first.
    void showRichDynamicPanel(QWidget *host, const QRect &frame, const QString &title,
                              const QList<DynamicPanelItem> &items);
    void showRichDynamicPanel(QWidget *host, const QRect &frame, const QString &title,
                              const QList<DynamicPanelItem> &items, const RowStyle &style);
    // Makes a panel built elsewhere (the calls screen's) the live one under the same rule.
    void install(QWidget *panel, QLabel *title, QAbstractButton *closeButton);
    // Fades the live panel out; nothing when none is live.
    void hideDynamicPanel();
    void closeDynamicPanel() { hideDynamicPanel(); }
    // Takes the live panel off the screen at once, without a fade; nothing when none is live.
    void removeDynamicPanel();

    // A 72-point row of that width at the origin; the caller places it.
    ClickableRowView *createRichContentRow(const DynamicPanelItem &item, int width, QWidget *parent = nullptr);
    // Lays a row made by createRichContentRow out again at another width (texts elided anew).
    static void layoutRichContentRow(ClickableRowView *row, int width);
    // Lays a panel made by showRichDynamicPanel out again for its current size: title, badge, close
    // button, list and rows. Rows keep clear of the list's scroll bar when they need one.
    static void layoutPanelContents(QWidget *panel);

    QPointer<QWidget> dynamicContentPanel;
    QPointer<QLabel> dynamicContentTitle;
    QPointer<QAbstractButton> dynamicContentCloseButton;
    bool dynamicContentVisible = false;
    // Counts shown panels, so that a fade ending late leaves a newer panel alone.
    quint64 generation = 0;

private:
    void fadeOut(QWidget *panel);

    NetworkSession &m_session;
    QList<Timer> m_timers;
};
