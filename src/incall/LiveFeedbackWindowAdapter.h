#pragma once

#include "incall/RLFeedbackWidget.h"

#include <QPointer>

class LiveFeedbackWindow;

// The floating feedback window as the in-call screen's widget: forwards while the window lives.
class LiveFeedbackWindowAdapter : public RLFeedbackWidget {
public:
    explicit LiveFeedbackWindowAdapter(LiveFeedbackWindow *window);

    void showListening() override;
    void setNotHearing(const QString &why) override;
    void dismiss() override;
    void clear() override;
    void update(const QString &summary, const QStringList &suggestions) override;

private:
    QPointer<LiveFeedbackWindow> m_window;
};
