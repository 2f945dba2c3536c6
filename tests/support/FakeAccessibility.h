#pragma once

#include "platform/Accessibility.h"

#include <QMap>
#include <QStringList>

#include <atomic>

#include <functional>
#include <mutex>

// An in-memory accessibility tree. Elements are plain records the test fills; text attributes are
// kept in UTF-16 like the layer's callers count them. Records every call and fails on request.
class FakeAccessibility : public Accessibility {
public:
    struct Element : AccessibleElement {
        qint64 pid = 0;
        std::optional<QString> role;
        std::optional<QString> title;
        std::optional<QString> value;          // nothing: the element has no text value
        std::optional<AXTextRange> selection;  // nothing: no readable range
        int setValueError = AXError::success;
        int setSelectedTextError = AXError::success;
        // A write that times out still changes the text (the application answered too late).
        bool lateWritesLand = false;
        // After a write that timed out the application answers no more reads of its text.
        bool hangsAfterTimeout = false;
        bool hung = false;
        // The next this many reads of the text give nothing (a busy application that missed them).
        int missedValueReads = 0;
        int raiseError = AXError::success;
        int raiseCount = 0;
        // Application elements only.
        std::shared_ptr<Element> focusedWindow;
        std::shared_ptr<Element> focusedElement;
        QList<std::shared_ptr<Element>> windows;
        int readError = AXError::success; // failure of focused window/element reads
        // Whether the element takes text; by default when it has a text value.
        std::optional<bool> editable;
        // The most characters (UTF-16 units) the element keeps; a longer text is cut.
        std::optional<int> maxLength;
        // A chat field that sends what it is given: a paste is reported inserted, then the field
        // is empty again at once.
        bool sendsAtOnce = false;
        // An application that counts its offsets in code points where the layer took it to count
        // UTF-16 units: an insertion lands one unit early for each character beyond the Basic
        // Multilingual Plane before its place.
        bool miscountsOffsets = false;
        // An application slow to hand over a long text: a text longer than this many characters is
        // not given whole within a call's bound (a read of it gives nothing); its length and its end
        // still are.
        std::optional<int> wholeTextLimit;
        // A terminal whose scrollback keeps only the last this many characters of what it shows:
        // after a paste, what came before them is gone from its text.
        std::optional<int> keepsLast;
        // Whether it has the keyboard focus, and whether it takes it when asked.
        bool focused = true;
        bool refusesFocus = false;
    };
    using ElementPtr = std::shared_ptr<Element>;

    // The application element of pid, created on first use.
    ElementPtr application(qint64 pid);
    // A window of the application, which becomes its focused window.
    ElementPtr addWindow(qint64 pid, const QString &title);
    // A focused text element of the application.
    ElementPtr addFocusedText(qint64 pid, const QString &role, const QString &value, std::optional<AXTextRange> selection);

    QStringList calls() const;
    int callCount(const QString &prefix) const;
    void clearCalls();
    // The calls made on the main thread.
    QStringList mainThreadCalls() const;

    bool trusted = true;
    // How often isTrusted() was asked on the main thread.
    int mainThreadTrustChecks() const { return m_mainThreadTrustChecks; }
    // Runs before every write of text, on the writing thread (e.g. to hold an insertion up).
    std::function<void()> beforeWrite;
    // Runs before every read of a focused window or element, on the reading thread and outside the
    // fake's lock (e.g. to hold a capture up as a busy application does).
    std::function<void()> beforeFocusRead;
    // Runs before every read of an element's text value, on the reading thread and outside the
    // fake's lock (e.g. the user moving on while a slow application is asked for its text).
    std::function<void()> beforeValueRead;

    bool isTrusted() override;
    AXElement applicationElement(qint64 pid) override;
    AXElement focusedWindow(const AXElement &app, int *error) override;
    AXElement focusedElement(const AXElement &app, int *error) override;
    QList<AXElement> windows(const AXElement &app, int *error) override;
    std::optional<QString> title(const AXElement &element) override;
    std::optional<QString> role(const AXElement &element) override;
    std::optional<QString> value(const AXElement &element, int *error) override;
    std::optional<QString> selectedText(const AXElement &element) override;
    std::optional<AXTextRange> selectedTextRange(const AXElement &element, int *error) override;
    int setValue(const AXElement &element, const QString &value) override;
    int setSelectedTextRange(const AXElement &element, AXTextRange range) override;
    int setSelectedText(const AXElement &element, const QString &text) override;
    int raise(const AXElement &window) override;
    std::optional<bool> hasFocus(const AXElement &element) override;
    int focus(const AXElement &element) override;
    std::optional<bool> takesText(const AXElement &element) override;
    int insertText(const AXElement &element, const QString &currentValue, int location, const QString &text) override;
    std::optional<AXTextEnd> textEnd(const AXElement &element, int characters) override;

    // What a paste into the application's focused element does with the clipboard's text: it
    // goes in at the selection (kept to the element's maxLength) and is reported to the watches
    // open on the element. False when nothing took it.
    bool pasteInto(qint64 pid, const QString &text);
    std::unique_ptr<InsertionWatch> watchInsertions(const AXElement &element) override;
    int openWatches() const;

private:
    Element *cast(const AXElement &element) const;
    void record(const QString &call);

    struct Watched {
        Element *element = nullptr;
        QString inserted;
    };
    // Shared with the watches handed out, which a paste may let go of on its own thread after
    // the fake is gone.
    struct Watches {
        std::mutex mutex;
        QList<std::shared_ptr<Watched>> list;
    };
    class Watch;

    mutable std::recursive_mutex m_mutex;
    std::shared_ptr<Watches> m_watches = std::make_shared<Watches>();
    QMap<qint64, ElementPtr> m_apps;
    QStringList m_calls;
    QStringList m_mainThreadCalls;
    std::atomic<int> m_mainThreadTrustChecks{0};
};
