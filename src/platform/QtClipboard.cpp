#include "platform/QtClipboard.h"

#include "platform/X11ClipboardReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <utility>

namespace {
// Formats worth keeping; fetching every target another program offers can take seconds.
const QStringList keptFormats = {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
    QStringLiteral("text/html"), QStringLiteral("text/uri-list"), QStringLiteral("image/png")};

// Puts saved contents back into the clipboard or the selection; nothing saved clears it.
void put(const Clipboard::Contents &contents, QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (contents.isEmpty()) {
        clipboard->clear(mode);
        return;
    }
    auto *data = new QMimeData;
    for (auto it = contents.begin(); it != contents.end(); ++it)
        data->setData(it.key(), it.value());
    clipboard->setMimeData(data, mode);
}

// Whether this program holds the clipboard or the selection with this text; never asks another.
bool holdsOwn(const QByteArray &utf8, QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const bool owns = mode == QClipboard::Selection ? clipboard->supportsSelection() && clipboard->ownsSelection()
                                                    : clipboard->ownsClipboard();
    if (!owns)
        return false;
    const QMimeData *data = clipboard->mimeData(mode);
    return data && data->hasText() && data->data(QStringLiteral("text/plain")) == utf8;
}
}

void QtClipboard::clear()
{
    QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
}

void QtClipboard::setText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void QtClipboard::setUtf8Text(const QByteArray &utf8)
{
    // Kept as bytes: a reader asking for UTF8_STRING gets them as they are.
    put({{QStringLiteral("text/plain"), utf8}}, QClipboard::Clipboard);
}

void QtClipboard::setSelectionUtf8Text(const QByteArray &utf8)
{
    setSelectionContents({{QStringLiteral("text/plain"), utf8}});
}

std::optional<QByteArray> QtClipboard::utf8Text()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->data(QStringLiteral("text/plain"));
}

bool QtClipboard::holdsOwnUtf8(const QByteArray &utf8)
{
    return holdsOwn(utf8, QClipboard::Clipboard);
}

std::optional<QString> QtClipboard::text()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

std::optional<Clipboard::Contents> QtClipboard::contents()
{
    return X11ClipboardReader::read(keptFormats);
}

std::optional<Clipboard::Contents> QtClipboard::selectionContents()
{
    return X11ClipboardReader::read(keptFormats, {}, X11ClipboardReader::Selection::primary);
}

bool QtClipboard::holdsOwnSelectionUtf8(const QByteArray &utf8)
{
    return holdsOwn(utf8, QClipboard::Selection);
}

void QtClipboard::setSelectionContents(const Contents &contents)
{
    if (QGuiApplication::clipboard()->supportsSelection())
        put(contents, QClipboard::Selection);
}

std::optional<Clipboard::Contents> QtClipboard::ownContents()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard->ownsClipboard())
        return std::nullopt;
    // This program's own data: read without a round trip to the display.
    Contents out;
    if (const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard))
        for (const QString &format : data->formats())
            if (keptFormats.contains(format))
                out.insert(format, data->data(format));
    return out;
}

quint64 QtClipboard::foreignChanges()
{
    if (!std::exchange(m_watching, true)) {
        // The display tells of every new owner; one that is not this program is another's copy.
        QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, QGuiApplication::clipboard(),
            [this](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && !QGuiApplication::clipboard()->ownsClipboard())
                    ++m_foreignChanges;
            });
    }
    return m_foreignChanges;
}

void QtClipboard::setContents(const Contents &contents)
{
    put(contents, QClipboard::Clipboard);
}
