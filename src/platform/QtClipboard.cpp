#include "platform/QtClipboard.h"

#include "platform/X11ClipboardReader.h"
#include "platform/X11Selections.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <utility>

namespace {
// Formats worth keeping; fetching every target another program offers can take seconds.
const QStringList keptFormats = {QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8"),
    QStringLiteral("text/html"), QStringLiteral("text/uri-list"), QStringLiteral("image/png")};

QClipboard::Mode modeOf(Clipboard::Selection which)
{
    return which == Clipboard::Selection::primary ? QClipboard::Selection : QClipboard::Clipboard;
}

Clipboard::Selection selectionOf(QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? Clipboard::Selection::primary : Clipboard::Selection::clipboard;
}

// Data that stops being served when its offer ends: a program asking after that gets an empty
// text. This program's own reads see what was put there.
class OfferedData : public QMimeData {
public:
    explicit OfferedData(std::function<bool()> offered) : m_offered(std::move(offered)) {}
    QByteArray own(const QString &format) const { return QMimeData::retrieveData(format, QMetaType(QMetaType::QByteArray)).toByteArray(); }

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        if (m_offered && !m_offered())
            return format.startsWith(QLatin1String("text/")) ? QVariant(QByteArray()) : QVariant();
        return QMimeData::retrieveData(format, type);
    }

private:
    std::function<bool()> m_offered;
};

QByteArray ownData(const QMimeData *data, const QString &format)
{
    if (const auto *offered = dynamic_cast<const OfferedData *>(data))
        return offered->own(format);
    return data->data(format);
}

bool owns(QClipboard::Mode mode);

// Whether this program still owns the clipboard or the selection, as the display has it now.
bool ownsNow(QClipboard::Mode mode)
{
    if (!owns(mode))
        return false;
    X11Selections *selections = X11Selections::shared();
    return !selections || !selections->takenSinceOwnWrite(selectionOf(mode));
}

// Puts saved contents back into the clipboard or the selection; nothing saved empties it, but only
// while this program owns it: emptying it takes away whatever copy the display holds there, another
// program's too. Writing takes it over without emptying it first.
// A text put there only to be pasted is kept for requests made while it is there (see X11Selections).
void put(const Clipboard::Contents &contents, QClipboard::Mode mode, std::function<bool()> offered = {},
    std::optional<X11Selections::Offer> kept = std::nullopt)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    X11Selections *selections = X11Selections::shared();
    if (contents.isEmpty()) {
        if (!ownsNow(mode))
            return;
        if (selections)
            selections->ownWrite(selectionOf(mode));
        clipboard->clear(mode);
        if (selections)
            selections->written(selectionOf(mode), std::nullopt);
        return;
    }
    if (selections)
        selections->ownWrite(selectionOf(mode));
    auto *data = offered ? new OfferedData(std::move(offered)) : new QMimeData;
    for (auto it = contents.begin(); it != contents.end(); ++it)
        data->setData(it.key(), it.value());
    clipboard->setMimeData(data, mode);
    if (selections)
        selections->written(selectionOf(mode), std::move(kept));
}

bool owns(QClipboard::Mode mode)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return mode == QClipboard::Selection ? clipboard->supportsSelection() && clipboard->ownsSelection()
                                         : clipboard->ownsClipboard();
}

// Whether this program holds the clipboard or the selection with this text; never asks another.
bool holdsOwn(const QByteArray &utf8, QClipboard::Mode mode)
{
    if (!owns(mode))
        return false;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    return data && data->hasText() && ownData(data, QStringLiteral("text/plain")) == utf8;
}

// This program's own data: read without a round trip to the display.
std::optional<Clipboard::Contents> ownContentsOf(QClipboard::Mode mode)
{
    if (!owns(mode))
        return std::nullopt;
    Clipboard::Contents out;
    if (const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode))
        for (const QString &format : data->formats())
            if (keptFormats.contains(format))
                out.insert(format, ownData(data, format));
    return out;
}
} // namespace

void QtClipboard::clear()
{
    put({}, QClipboard::Clipboard);
}

void QtClipboard::setText(const QString &text)
{
    put({{QStringLiteral("text/plain"), text.toUtf8()}}, QClipboard::Clipboard);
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

void QtClipboard::offerUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Use use)
{
    const QClipboard::Mode mode = modeOf(where);
    if (mode == QClipboard::Selection && !QGuiApplication::clipboard()->supportsSelection())
        return;
    Contents contents{{QStringLiteral("text/plain"), utf8}};
    std::optional<X11Selections::Offer> kept;
    if (use == Use::pasteOnly) {
        contents.insert(QString::fromLatin1(transientHintFormat), QByteArray(transientHintValue));
        kept = X11Selections::Offer{utf8, offered, std::nullopt};
    }
    put(contents, mode, std::move(offered), std::move(kept));
}

void QtClipboard::reviseUtf8Text(const QByteArray &utf8, Selection where, std::function<bool()> offered, Moment since)
{
    const QClipboard::Mode mode = modeOf(where);
    if (mode == QClipboard::Selection && !QGuiApplication::clipboard()->supportsSelection())
        return;
    const Contents contents{{QStringLiteral("text/plain"), utf8},
        {QString::fromLatin1(transientHintFormat), QByteArray(transientHintValue)}};
    put(contents, mode, offered, X11Selections::Offer{utf8, offered, since});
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

std::optional<Clipboard::Contents> QtClipboard::ownSelectionContents()
{
    return ownContentsOf(QClipboard::Selection);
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
    return ownContentsOf(QClipboard::Clipboard);
}

void QtClipboard::setContents(const Contents &contents)
{
    put(contents, QClipboard::Clipboard);
}

Clipboard::Moment QtClipboard::moment()
{
    X11Selections *selections = X11Selections::shared();
    return selections ? selections->moment() : 0;
}

bool QtClipboard::takenSince(Moment since, Selection which)
{
    X11Selections *selections = X11Selections::shared();
    return selections && selections->takenSince(since, which);
}

bool QtClipboard::takenSinceOwnWrite(Selection which)
{
    if (X11Selections *selections = X11Selections::shared())
        return selections->takenSinceOwnWrite(which);
    // What the toolkit has been told so far.
    return !owns(modeOf(which));
}

bool QtClipboard::readBy(Selection which, quint64 window)
{
    // Without the display's word a paste counts as read once its keys are sent.
    X11Selections *selections = X11Selections::shared();
    return !selections || selections->readBy(which, window);
}

std::optional<double> QtClipboard::lastReadAt(Selection which, quint64 window)
{
    X11Selections *selections = X11Selections::shared();
    return selections ? selections->lastReadAt(which, window) : std::nullopt;
}
