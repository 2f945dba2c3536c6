#pragma once

#include "platform/FocusHistory.h"

#include <QList>

#include <mutex>
#include <optional>
#include <thread>

typedef struct _XDisplay Display;

// The window manager's active window (_NET_ACTIVE_WINDOW on the root window) as it changes, with
// the X server's time of each change, read on a display connection of its own by a thread of its
// own, and the windows this program asks to activate. Without a display it records nothing.
class X11ActiveWindowWatch {
public:
    X11ActiveWindowWatch();
    ~X11ActiveWindowWatch();
    X11ActiveWindowWatch(const X11ActiveWindowWatch &) = delete;
    X11ActiveWindowWatch &operator=(const X11ActiveWindowWatch &) = delete;

    // Called right before this program asks the window manager to activate the window.
    void activationRequested(unsigned long window);
    // FocusHistory::windowBeforeOwnActivation, with every change up to this moment taken in (one
    // round trip to the X server).
    std::optional<quint64> windowBeforeOwnActivation(quint32 time);

private:
    // A change of the property seen and not yet read: its time and the event's request serial.
    struct Waiting {
        quint32 time = 0;
        unsigned long serial = 0;
    };

    void run();
    // Takes in the changes Xlib holds; under the lock.
    void collect();
    void drain();
    // Takes in every change the server made until now (one round trip); under the lock.
    void catchUp();
    unsigned long readActive();

    std::mutex m_mutex;
    Display *m_display = nullptr;
    unsigned long m_root = 0;
    unsigned long m_activeAtom = 0;
    FocusHistory m_history;
    QList<Waiting> m_waiting;
    int m_wake[2] = {-1, -1};
    std::thread m_reader;
};
