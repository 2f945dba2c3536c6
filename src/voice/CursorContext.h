#pragma once

#include "platform/Accessibility.h"

#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

// Where the answer of one voice request has to go, captured when the trigger goes down: the front
// application, its focused window and text element with the caret, and the mouse position. Shared
// by the request, the typing code and the paste; only the tracked caret changes after capture.
class CursorContext {
public:
    // The elements are read and written through accessibility, which must outlive the context.
    // knownWindow: the application's focused window when the caller has just read it (the
    // capture then does not look it up again).
    CursorContext(Accessibility &accessibility, QUuid requestId, QDateTime capturedAt, std::optional<QString> bundleId,
        QString appName, QString windowTitle, quint64 windowNumber, qint64 processId, AXElement knownWindow = nullptr);

    // A new context for the application in front, read through accessibility; never fails.
    static std::shared_ptr<CursorContext> capture(Accessibility &accessibility);

    // The layer the elements belong to.
    Accessibility &accessibility() const { return *m_accessibility; }

    const QUuid requestId;
    const QDateTime capturedAt;
    const std::optional<QString> bundleId;
    const QString appName;
    const QString windowTitle;
    const quint64 windowNumber;
    const qint64 processId;
    AXElement focusedElement;
    AXElement capturedWindow;
    QString elementRole;
    // Caret in UTF-16 units; main thread only after capture.
    std::optional<int> cursorIndexUTF16;
    // Global screen coordinates, origin at the top left (X11 has one coordinate space for all screens).
    QPoint capturedMouseLocation;
    // Tab of Google Chrome at capture. Chrome on Linux offers no scripting interface, so these stay
    // empty and the window is found again by its title.
    std::optional<QString> capturedChromeURL;
    std::optional<QString> capturedChromeTitle;
    const AXElement appElement;

    bool isLikelyWebEditor() const;
    bool isChrome() const;

    enum class Insert {
        written,
        failed, // nothing was written
        unseen, // a write ran out of time and the field could not be read back: it may still land
    };
    // Writes text at the tracked caret of the focused element. A write that may still land is
    // never repeated. One thread at a time.
    Insert insert(const QString &text);
    // True only when the text was written.
    bool insertText(const QString &text) { return insert(text) == Insert::written; }

    // Raises the captured window of the (already activated) application: the captured window
    // itself, else a window found by title. False when nothing could be raised.
    bool raiseCapturedWindow();

private:
    void captureWindowAndElement(AXElement knownWindow);
    bool raiseWindowByTitle();
    std::optional<AXTextRange> getSelectedTextRangeUTF16(const AXElement &element);

    Accessibility *m_accessibility;
};
