#pragma once

#include "platform/Accessibility.h"

// Accessibility over AT-SPI2 (libatspi). Offsets are converted here: some applications count
// UTF-16 units (Qt, LibreOffice), others code points (GTK); each element's own way is learnt from
// its answers, not from the toolkit it names. Callers always see UTF-16.
// Calls are serialised: libatspi is not safe to enter from several threads at once. Each call into
// another application is bounded in time; a write that ran out of time gives AXError::timedOut.
// The bus is connected at the first call that needs it, on the calling thread, once per process.
class AtspiAccessibility : public Accessibility {
public:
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
    int insertText(const AXElement &element, const QString &currentValue, int location, const QString &text) override;
    bool isSameElement(const AXElement &a, const AXElement &b) override;
    std::optional<bool> takesText(const AXElement &element) override;
    std::unique_ptr<InsertionWatch> watchInsertions(const AXElement &element) override;
    AXElement shownWebDocument(const AXElement &window) override;
    std::optional<QString> documentURL(const AXElement &document) override;
    std::optional<QString> readableText(const AXElement &element, int maxLength) override;
    std::optional<AXTextEnd> textEnd(const AXElement &element, int characters) override;

    // Connects to the accessibility bus and meets every application on it (its own connection, its
    // process id), as the first capture would otherwise have to: at program start, on a thread that
    // may wait. Takes the library's lock per call only.
    static void warmUp();

    // Calls into other applications, in this process so far, that used up their time bound.
    static int slowCalls();

    // Offset conversion between UTF-16 units and code points, exposed for tests.
    static int codePointsToUtf16(const QString &text, int codePoints);
    static int utf16ToCodePoints(const QString &text, int utf16);
};
