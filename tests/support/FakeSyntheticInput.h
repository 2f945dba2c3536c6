#pragma once

#include "platform/SyntheticInput.h"

#include <QStringList>

#include <functional>
#include <mutex>

// Records the posted events as lines ("paste", "terminal paste", "move 10,20", "down 10,20",
// "up 10,20").
class FakeSyntheticInput : public SyntheticInput {
public:
    FakeSyntheticInput();
    ~FakeSyntheticInput() override;

    QStringList events() const;
    int pasteCount() const;

    bool failPaste = false;
    // Runs on every successful paste, standing in for the target application taking the text.
    std::function<void()> onPaste;

    bool sendPaste(PasteKeys keys = PasteKeys::standard) override;
    QPoint mouseLocation() override;
    bool moveMouse(QPoint point) override;
    bool mouseButton(QPoint point, bool down) override;

    void setMouseLocation(QPoint point);

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
    QPoint m_mouse;
};
