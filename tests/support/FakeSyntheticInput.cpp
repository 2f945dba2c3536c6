/*
 * Stands in for posting keyboard and mouse events: each accepted call becomes a line of text in
 * one ordered log, and the pointer position is simply remembered. The mutex covers the log and the
 * position, so events may be posted and read from different threads.
 */
#include "support/FakeSyntheticInput.h"

FakeSyntheticInput::FakeSyntheticInput()
{
    SyntheticInput::setShared(this);
}

FakeSyntheticInput::~FakeSyntheticInput()
{
    SyntheticInput::setShared(nullptr);
}

QStringList FakeSyntheticInput::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

int FakeSyntheticInput::pasteCount() const
{
    std::lock_guard lock(m_mutex);
    // count() matches whole entries, so "terminal paste" is not also counted as "paste".
    return int(m_events.count("paste") + m_events.count("terminal paste") + m_events.count("selection paste"));
}

bool FakeSyntheticInput::sendPaste(PasteKeys keys)
{
    {
        std::lock_guard lock(m_mutex);
        // A refused paste leaves no entry and does not run onPaste.
        if (failPaste)
            return false;
        m_events.append(keys == PasteKeys::terminal ? "terminal paste"
                : keys == PasteKeys::selection      ? "selection paste"
                                                    : "paste");
    }
    // Called after the lock is released, so the callback can use events() or pasteCount() without
    // deadlocking.
    if (onPaste)
        onPaste();
    return true;
}

QPoint FakeSyntheticInput::mouseLocation()
{
    std::lock_guard lock(m_mutex);
    return m_mouse;
}

bool FakeSyntheticInput::moveMouse(QPoint point)
{
    std::lock_guard lock(m_mutex);
    m_events.append(QString("move %1,%2").arg(point.x()).arg(point.y()));
    m_mouse = point;
    return true;
}

bool FakeSyntheticInput::mouseButton(QPoint point, bool down)
{
    std::lock_guard lock(m_mutex);
    m_events.append(QString("%1 %2,%3").arg(down ? "down" : "up").arg(point.x()).arg(point.y()));
    // A button event also places the pointer, so mouseLocation() afterwards reports the point of
    // the click.
    m_mouse = point;
    return true;
}

void FakeSyntheticInput::setMouseLocation(QPoint point)
{
    std::lock_guard lock(m_mutex);
    m_mouse = point;
}
