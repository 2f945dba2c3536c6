#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// An element of another application's accessibility tree (an application, a window, a text field).
// Implementations subclass it; callers only pass it back to the layer that made it.
class AccessibleElement {
public:
    virtual ~AccessibleElement() = default;
};
using AXElement = std::shared_ptr<AccessibleElement>;

// A text range in UTF-16 code units, whatever the toolkit behind the element counts.
struct AXTextRange {
    int location = 0;
    int length = 0;
    bool operator==(const AXTextRange &) const = default;
};

// The end of an element's text, read without the whole of it (a document may hold megabytes).
struct AXTextEnd {
    int characters = 0; // the length of the whole text, in the characters the element counts
    QString last; // the last characters of the text
    QString beforeCaret; // the characters just before the caret; empty when it shows none
};

// Error numbers of the accessibility layer, printed as plain integers in log lines.
namespace AXError {
constexpr int success = 0;
constexpr int failure = -25200;
constexpr int illegalArgument = -25201;
constexpr int invalidElement = -25202;
constexpr int cannotComplete = -25204;
constexpr int attributeUnsupported = -25205;
constexpr int notImplemented = -25208;
constexpr int apiDisabled = -25211;
constexpr int noValue = -25212;
// The application did not answer within the call's time bound; the call may still take effect.
constexpr int timedOut = -25299;
// A replacement whose new text went in while the selected text it replaces could not be removed.
constexpr int selectionKept = -25298;
}

// Roles as the callers test them, whatever the toolkit's own role names are.
namespace AXRole {
inline const QString textField = QStringLiteral("AXTextField");
inline const QString textArea = QStringLiteral("AXTextArea");
inline const QString comboBox = QStringLiteral("AXComboBox");
inline const QString searchField = QStringLiteral("AXSearchField");
inline const QString webArea = QStringLiteral("AXWebArea");
inline const QString group = QStringLiteral("AXGroup");
inline const QString window = QStringLiteral("AXWindow");
inline const QString application = QStringLiteral("AXApplication");
}

// What an application reports inserted into one element, from when the watch began until it is
// let go. An insertion is seen even when the element is emptied again at once (a chat field that
// sends what it gets).
class InsertionWatch {
public:
    virtual ~InsertionWatch() = default;
    // The text reported inserted so far, pieces in the order reported. Not on the main thread.
    virtual QString inserted() = 0;
};

// Reading and writing other applications' user interface through the desktop's accessibility
// service. All text offsets are UTF-16 code units. Reads give nothing (and set *error when given)
// when the element does not expose the attribute; writes return an AXError number.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // Whether this process may use the accessibility service at all.
    virtual bool isTrusted() = 0;

    // The application element of a process; reads on it fail when the process exposes nothing.
    virtual AXElement applicationElement(qint64 pid) = 0;
    virtual AXElement focusedWindow(const AXElement &app, int *error = nullptr) = 0;
    virtual AXElement focusedElement(const AXElement &app, int *error = nullptr) = 0;
    virtual QList<AXElement> windows(const AXElement &app, int *error = nullptr) = 0;

    virtual std::optional<QString> title(const AXElement &element) = 0;
    virtual std::optional<QString> role(const AXElement &element) = 0;
    virtual std::optional<QString> value(const AXElement &element, int *error = nullptr) = 0;
    virtual std::optional<QString> selectedText(const AXElement &element) = 0;
    virtual std::optional<AXTextRange> selectedTextRange(const AXElement &element, int *error = nullptr) = 0;

    virtual int setValue(const AXElement &element, const QString &value) = 0;
    virtual int setSelectedTextRange(const AXElement &element, AXTextRange range) = 0;
    // Replaces the element's current selection (or inserts at its caret). selectionKept when the
    // text went in but the selection stayed.
    virtual int setSelectedText(const AXElement &element, const QString &text) = 0;
    // Brings a window to the front of its application.
    virtual int raise(const AXElement &window) = 0;
    // Whether the element has the keyboard focus; nothing when the application could not be asked.
    virtual std::optional<bool> hasFocus(const AXElement &element) = 0;
    // Gives the element the keyboard focus within its window.
    virtual int focus(const AXElement &element) = 0;

    // Inserts text at a UTF-16 location of an element whose text was just read as currentValue;
    // the layer may use that text instead of reading it again.
    virtual int insertText(const AXElement &element, const QString &currentValue, int location, const QString &text);
    // Whether the element takes typed or pasted text: it offers editable text, or its role is one
    // of a text field. Nothing when the application could not be asked.
    virtual std::optional<bool> takesText(const AXElement &element) = 0;
    // Whether two handles stand for the same element of the same application.
    virtual bool isSameElement(const AXElement &a, const AXElement &b);
    // Starts watching what the application reports inserted into the element; nothing when the
    // layer cannot watch. Not on the main thread.
    virtual std::unique_ptr<InsertionWatch> watchInsertions(const AXElement &element);

    // How long the element's text is, its last `characters` characters and as many before its caret;
    // nothing when it has no text or did not answer. Not on the main thread.
    virtual std::optional<AXTextEnd> textEnd(const AXElement &element, int characters);

    // The page a browser window shows: the outermost web document in it that is on the screen (a
    // background tab's is not). Nothing when it shows none or the application could not be asked.
    virtual AXElement shownWebDocument(const AXElement &window);
    // The address of the page a web document holds; nothing when it gives none.
    virtual std::optional<QString> documentURL(const AXElement &document);
    // The text of an element and of everything within it, in reading order, each block (heading,
    // paragraph, list item, frame) on a line of its own; at most maxLength UTF-16 units of it, never
    // a broken character. Nothing when the element shows no text.
    virtual std::optional<QString> readableText(const AXElement &element, int maxLength);
};
