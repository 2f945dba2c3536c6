#pragma once

#include "incall/BehavioralProfileDetailWindow.h"

#include <QPointer>
#include <QWidget>

class BehavioralProfileManager;
class MiniMoodRingView;
class QLabel;

// The "Behavioral Profile" card: the other party's and the user's mood rings side by side,
// following the profile manager's updates; a ring opens the detail window for its side.
class BehavioralProfileView : public QWidget {
    Q_OBJECT

public:
    enum class ProfileSide { you, other };

    explicit BehavioralProfileView(QWidget *parent = nullptr);
    BehavioralProfileView(BehavioralProfileManager &manager, QWidget *parent = nullptr);
    ~BehavioralProfileView() override;

    void refresh();
    void showDetail(ProfileSide side);

    MiniMoodRingView *youProfileView() const { return m_youProfileView; }
    MiniMoodRingView *otherProfileView() const { return m_otherProfileView; }
    QLabel *headerLabel() const { return m_headerLabel; }
    BehavioralProfileDetailWindow *detailWindow() const { return m_detailWindow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    // The manager has one update slot, which others take too: take it back whenever shown.
    void showEvent(QShowEvent *event) override;

private:
    void setupUI();
    void startObserving();

    BehavioralProfileManager &m_manager;
    MiniMoodRingView *m_youProfileView = nullptr;
    MiniMoodRingView *m_otherProfileView = nullptr;
    QLabel *m_headerLabel = nullptr;
    QPointer<BehavioralProfileDetailWindow> m_detailWindow;
};
