#pragma once

#include "platform/Clipboard.h"

#include <QStringList>

#include <mutex>

// A clipboard in memory. ignoreWrites makes the next writes vanish, as when another program
// takes the clipboard back at once.
class FakeClipboard : public Clipboard {
public:
    FakeClipboard();
    ~FakeClipboard() override;

    int ignoreWrites = 0;
    QStringList calls() const;

    void clear() override;
    void setText(const QString &text) override;
    void setUtf8Text(const QByteArray &utf8) override;
    void setSelectionUtf8Text(const QByteArray &utf8) override;
    // What the PRIMARY selection holds as text (nullopt: no text there).
    std::optional<QString> selectionText() const;
    std::optional<Contents> selectionContents() override;
    bool holdsOwnSelectionUtf8(const QByteArray &utf8) override;
    void setSelectionContents(const Contents &contents) override;
    std::optional<QString> text() override;
    std::optional<QByteArray> utf8Text() override;
    bool holdsOwnUtf8(const QByteArray &utf8) override;
    std::optional<Contents> contents() override;
    // Whether this program is the owner: ownContents() answers only then.
    bool ownedHere = false;
    std::optional<Contents> ownContents() override;
    void setContents(const Contents &contents) override;
    // Another program (the user) copies text: the clipboard is no longer this program's.
    void userCopies(const QString &text);
    quint64 foreignChanges() override;

private:
    mutable std::mutex m_mutex;
    Contents m_contents;
    Contents m_selection;
    QStringList m_calls;
    quint64 m_foreignChanges = 0;
};
