#pragma once

#include "platform/Clipboard.h"

// The general clipboard through QClipboard; main thread only, except contents(), which reads
// through an X connection of its own off the main thread. This process keeps serving the
// clipboard to other applications while its event loop runs. Who owns and who read the
// selections is asked of the display (X11Selections).
class QtClipboard : public Clipboard {
public:
    void clear() override;
    void setText(const QString &text) override;
    void setUtf8Text(const QByteArray &utf8) override;
    void setSelectionUtf8Text(const QByteArray &utf8) override;
    void offerUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Use use) override;
    void reviseUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Moment since) override;
    std::optional<QString> text() override;
    std::optional<QByteArray> utf8Text() override;
    bool holdsOwnUtf8(const QByteArray &utf8) override;
    std::optional<Contents> contents() override;
    std::optional<Contents> ownContents() override;
    void setContents(const Contents &contents) override;
    std::optional<Contents> selectionContents() override;
    std::optional<Contents> ownSelectionContents() override;
    bool holdsOwnSelectionUtf8(const QByteArray &utf8) override;
    void setSelectionContents(const Contents &contents) override;
    Moment moment() override;
    bool takenSince(Moment since, Selection which) override;
    bool takenSinceOwnWrite(Selection which) override;
    bool readBy(Selection which, quint64 window) override;
    std::optional<double> lastReadAt(Selection which, quint64 window) override;
};
