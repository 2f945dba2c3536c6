#pragma once

#include "platform/Accessibility.h"
#include "platform/SyntheticInput.h"
#include "platform/WindowSystem.h"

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
        QString appName, QString windowTitle, quint64 windowNumber, qint64 processId, AXElement knownWindow = nullptr)
        : CursorContext(accessibility, requestId, std::move(capturedAt), std::move(bundleId), std::move(appName),
              std::move(windowTitle), windowNumber, processId, std::move(knownWindow), true)
    {
    }

    // A new context for the application in front, read through accessibility; never fails.
    // keyDownTime: the X server's time of the key press the capture is for (0 when not known).
    // When this program brought another window forward after it (an earlier answer's paste), the
    // context is the window the key went down in, read from the window system alone, as
    // frontWindow reads it.
    static std::shared_ptr<CursorContext> capture(Accessibility &accessibility, quint32 keyDownTime = 0);
    // The application in front and its focused window as the window system knows them, without a
    // call into the application (no element, no caret): quick whatever the application does. The
    // answer to it is pasted into that window. Never fails; "Unknown" when nothing is in front.
    // keyDownTime as for capture.
    static std::shared_ptr<CursorContext> frontWindow(Accessibility &accessibility, quint32 keyDownTime = 0);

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
    // The window the key went down in was no longer in front at the capture: this program had
    // brought another forward. Its application is not asked about it (it no longer shows where its
    // focus is); set before the context is handed on.
    bool coveredAtCapture = false;

    bool isLikelyWebEditor() const;
    bool isChrome() const;
    // A terminal (its focused element is one, or its application is a terminal emulator by its
    // desktop entry) takes Ctrl+V as a control character: it is pasted with its own keys. One that
    // shows its text to the accessibility service is built on a toolkit that binds Ctrl+Shift+V to
    // the clipboard; one that shows none may have no key for the clipboard at all (Ctrl+Shift+V
    // reaches its program as a control character), and is pasted with Shift+Insert, which every
    // terminal binds to a selection.
    bool isTerminal() const { return m_terminal; }
    SyntheticInput::PasteKeys pasteKeys() const
    {
        if (!m_terminal)
            return SyntheticInput::PasteKeys::standard;
        return focusedElement ? SyntheticInput::PasteKeys::terminal : SyntheticInput::PasteKeys::selection;
    }

    enum class Insert {
        written,
        failed, // nothing was written
        unseen, // a write ran out of time and the field could not be read back: it may still land
        // The field holds less of the text written before than it was sent (a length limit), or
        // holds it elsewhere than it was written to (out of order): nothing was written, and
        // nothing more should be.
        keptLess,
    };
    // Writes text at the tracked caret of the focused element. A write that may still land is
    // never repeated. One thread at a time.
    Insert insert(const QString &text);
    // True only when the text was written.
    bool insertText(const QString &text) { return insert(text) == Insert::written; }
    // One read of the field: whether it holds all of the text written last where it was written,
    // and all the text written so far in the order written, where the first write began. keptLess
    // when it does not; written otherwise, also when there is nothing to check or the field cannot
    // be read. Same thread rule as insert().
    Insert checkLastWrite();
    // Characters (grapheme clusters) of the text written that the field was seen not to keep.
    int lostCharacters() const { return m_lostCharacters; }

    // Raises the captured window of the (already activated) application: the captured window
    // itself, else a window found by title. False when nothing could be raised.
    bool raiseCapturedWindow();

private:
    // readElements: whether the window and element are read through accessibility.
    CursorContext(Accessibility &accessibility, QUuid requestId, QDateTime capturedAt, std::optional<QString> bundleId,
        QString appName, QString windowTitle, quint64 windowNumber, qint64 processId, AXElement knownWindow,
        bool readElements);

    // A write not yet seen whole in the field: where it went and how long the field was before.
    struct Write {
        int at = 0;
        int lengthBefore = 0;
        QString sent; // as written
        QString text; // as given (its characters were counted as typed)
    };
    // Everything written into the field by value rewrites, one after another from where the first
    // began. Not followed (nothing checked) once a write went elsewhere.
    struct Written {
        int at = 0;
        int lengthBefore = 0;
        QString sent;
        bool followed = true;
    };
    // Whether the field's value shows the last write cut short or put elsewhere than it was
    // written to; then records what was lost.
    bool lastWriteCutShort(const QString &value);
    // Whether the field's value lacks what was written, in order, where it began; then records
    // what was lost.
    bool writtenOutOfOrder(const QString &value);
    void keptOnly(const QString &text, const QString &kept, int at, int keptUnits);
    void followCaretAfterSelectedTextWrite(const QString &sent);

    static std::shared_ptr<CursorContext> captureFront(Accessibility &accessibility);
    // A context of the window system alone for the application's given window (else its front-most
    // one); "Unknown" without an application.
    static std::shared_ptr<CursorContext> ofWindow(
        Accessibility &accessibility, const std::optional<RunningApplication> &app, quint64 window);
    // The window the key went down in when this program brought another forward since; nullptr
    // when it did not.
    static std::shared_ptr<CursorContext> coveredWindow(Accessibility &accessibility, quint32 keyDownTime);

    void captureWindowAndElement(AXElement knownWindow);
    bool raiseWindowByTitle();
    std::optional<AXTextRange> getSelectedTextRangeUTF16(const AXElement &element);

    Accessibility *m_accessibility;
    bool m_terminal = false;
    std::optional<Write> m_lastWrite;
    std::optional<Written> m_written;
    bool m_keptLess = false;
    int m_lostCharacters = 0;
};
