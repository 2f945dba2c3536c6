#include "voice/ClipboardLoan.h"

#include <algorithm>

void ClipboardLoan::hold(const QUuid &request, std::optional<Clipboard::Contents> clipboard,
    std::optional<Clipboard::Contents> selection, bool inSelection)
{
    for (Held &held : m_held) {
        if (held.request != request)
            continue;
        // Its earlier texts left the selection as it was: what this one displaced there is the user's.
        if (inSelection && !held.inSelection) {
            held.selection = std::move(selection);
            held.inSelection = true;
        }
        return;
    }
    m_held.push_back({request, std::move(clipboard), std::move(selection), inSelection});
    constexpr size_t kept = 8;
    if (m_held.size() > kept)
        m_held.erase(m_held.begin());
}

QByteArray ClipboardLoan::Owed::utf8() const
{
    QByteArray all;
    for (const Text &text : texts)
        all += text.utf8;
    return all;
}

void ClipboardLoan::offerOwed()
{
    if (!owed || owed->texts.empty())
        return;
    const QByteArray text = owed->utf8();
    if (owed->remember)
        owed->remember(text);
    std::vector<std::function<bool()>> offers;
    for (const Owed::Text &t : owed->texts)
        if (t.offered)
            offers.push_back(t.offered);
    const auto offered = [offers] {
        return std::all_of(offers.begin(), offers.end(), [](const std::function<bool()> &o) { return o(); });
    };
    // The selection first, as a paste writes them.
    Clipboard &c = Clipboard::shared();
    if (owed->inSelection)
        c.reviseUtf8Text(text, Clipboard::Selection::primary, offered, owed->since);
    if (owed->inClipboard)
        c.reviseUtf8Text(text, Clipboard::Selection::clipboard, offered, owed->since);
}

void ClipboardLoan::giveBack(const QUuid &request)
{
    // A request whose owed text now comes first where the stopped one's began: it keeps what that
    // displaced.
    std::optional<QUuid> heir;
    if (owed) {
        const QByteArray before = owed->utf8();
        const bool first = !owed->texts.empty() && owed->texts.front().request == request;
        const auto gone = std::erase_if(owed->texts, [&](const Owed::Text &t) { return t.request == request; });
        if (owed->texts.empty()) {
            owed.reset();
        } else if (gone > 0) {
            // What is still owed goes where the whole still waited; a selection taken since stays as it is.
            Clipboard &c = Clipboard::shared();
            owed->inClipboard = owed->inClipboard && !c.takenSinceOwnWrite(Clipboard::Selection::clipboard)
                && c.holdsOwnUtf8(before);
            owed->inSelection = owed->inSelection && !c.takenSinceOwnWrite(Clipboard::Selection::primary)
                && c.holdsOwnSelectionUtf8(before);
            if (!owed->inClipboard && !owed->inSelection)
                owed.reset();
            else
                offerOwed();
            if (owed && first)
                heir = owed->texts.front().request;
        }
    }
    const auto it = std::find_if(m_held.begin(), m_held.end(), [&](const Held &h) { return h.request == request; });
    if (it == m_held.end())
        return;
    if (heir) {
        // The other answer's text stays over what the stopped one displaced: that comes back with it.
        it->request = *heir;
        return;
    }
    Held held = std::move(*it);
    const auto next = m_held.erase(it);
    Clipboard &c = Clipboard::shared();
    const auto putBack = [&c](const std::optional<Clipboard::Contents> &saved, Clipboard::Selection which) {
        // A copy the user made since stays; what could not be read is not put back, and the stopped
        // text goes all the same.
        if (c.takenSinceOwnWrite(which))
            return;
        if (which == Clipboard::Selection::primary)
            c.setSelectionContents(saved.value_or(Clipboard::Contents{}));
        else if (saved)
            c.setContents(*saved);
        else
            c.clear();
    };
    if (next == m_held.end()) {
        // The selection first, the clipboard last: a clipboard manager that copies the one into the
        // other ends with the user's clipboard.
        if (held.inSelection)
            putBack(held.selection, Clipboard::Selection::primary);
        putBack(held.clipboard, Clipboard::Selection::clipboard);
        return;
    }
    // A later text covers it: the one above displaced the stopped text and gets what that displaced.
    next->clipboard = std::move(held.clipboard);
    if (held.inSelection && next->inSelection)
        next->selection = std::move(held.selection);
    else if (held.inSelection)
        putBack(held.selection, Clipboard::Selection::primary);
}

void ClipboardLoan::forgetAll()
{
    m_held.clear();
    owed.reset();
}

void ClipboardLoan::giveBackSelection()
{
    // The oldest text held there displaced what the user had; each later one only displaced an
    // earlier text of this program.
    const auto oldest = std::find_if(m_held.begin(), m_held.end(), [](const Held &h) { return h.inSelection; });
    if (oldest == m_held.end())
        return;
    Clipboard &c = Clipboard::shared();
    if (!c.takenSinceOwnWrite(Clipboard::Selection::primary))
        c.setSelectionContents(oldest->selection.value_or(Clipboard::Contents{}));
    for (Held &held : m_held) {
        held.inSelection = false;
        held.selection.reset();
    }
}

void ClipboardLoan::giveBackAll()
{
    // Oldest first: each hands what it displaced to the one above it, and the last puts back the
    // user's own.
    std::vector<QUuid> requests;
    for (const Held &held : m_held)
        requests.push_back(held.request);
    for (const QUuid &request : requests)
        giveBack(request);
    owed.reset();
}
