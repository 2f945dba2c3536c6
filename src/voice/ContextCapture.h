#pragma once

#include "core/CapturedContext.h"

#include <QString>

#include <optional>

class Accessibility;
class CursorContext;
class SystemAutomation;

// A snapshot of what the user is working on in the front application: its name and window title,
// whether a text field has the focus, the selection and the text around the caret, a browser's
// page and per-application details. Nothing is written to the other application and nothing is
// kept between captures. Runs on a background queue.
class ContextCapture {
public:
    // What the desktop's applications are asked through; both must outlive the capture.
    ContextCapture(SystemAutomation &automation, Accessibility &accessibility);

    static inline const QString cursorMarker = QStringLiteral("⟨cursor⟩");

    // Never fails: whatever cannot be read keeps its default. With the insertion target captured
    // for the same press, its focused element is read instead of searching for it again; a target
    // covered at its capture (CursorContext::coveredAtCapture) is described, not the application
    // in front.
    CapturedContext captureCurrentContext(const CursorContext *target = nullptr);

    // Browser is "Safari", "Google Chrome", "Arc" or "Firefox"; any other name gives nothing.
    std::optional<QString> getBrowserURL(const QString &browser);
    std::optional<QString> getBrowserTabTitle(const QString &browser);

    void enrichWithAccessibilityText(CapturedContext &context, const CursorContext *target = nullptr);
    void enrichWithAppSpecificContext(CapturedContext &context, const CursorContext *target = nullptr);
    static void enrichIDEContext(CapturedContext &context);
    void enrichNotesContext(CapturedContext &context);
    void enrichMailContext(CapturedContext &context);
    static void enrichDocumentEditorContext(CapturedContext &context);
    void enrichBrowserContext(CapturedContext &context);
    void enrichMessagingContext(CapturedContext &context);

    static QString languageFromExtension(const QString &fileName);
    static bool isCodeEditor(const QString &appLower, const QString &bundleId);
    static bool isBrowser(const QString &appLower, const QString &bundleId);

    // Up to 500 UTF-16 units either side of the caret with the marker between them; a caret past
    // the end counts as at the end. Never splits a surrogate pair.
    static QString surroundingText(const QString &value, int caret);

private:
    void captureFrontApplication(CapturedContext &context, const CursorContext *target);
    static void applyApplicationLists(CapturedContext &context);
    void captureBrowserAddress(CapturedContext &context);

    SystemAutomation &m_automation;
    Accessibility &m_accessibility;
};
