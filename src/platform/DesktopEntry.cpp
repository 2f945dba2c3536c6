/*
 * Reads the main group of a .desktop file into a DesktopEntry and answers questions from the
 * stored fields: whether a name or window belongs to it, on which desktops it is shown, and which
 * argument list starts it. load() undoes the general string escapes for each value it keeps, while
 * Exec stays one string until commandLine() has splitExec() resolve its quotes and field codes.
 */
#include "platform/DesktopEntry.h"

#include <QFile>

namespace {

// Undoes the escapes every desktop entry string value may carry.
QString unescapeValue(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        QChar c = raw.at(i);
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's': out += u' '; break;
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        // An unknown escape keeps its backslash, so \" in an Exec value reaches splitExec()
        // intact.
        default:
            out += u'\\';
            out += n;
        }
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::load(const QString &path, const QString &id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    DesktopEntry entry;
    entry.id = id;
    entry.path = path;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other group header ends the main group; otherwise the Name and Exec of an
            // additional action would overwrite the application's own.
            inMainGroup = line == u"[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        // Translated keys such as Name[de] equal none of the names below, so the untranslated
        // value is kept.
        const QString key = line.left(eq).trimmed();
        // Exec is unescaped twice: four backslashes in the file become two here, and inside quotes
        // splitExec() makes them one.
        const QString value = unescapeValue(line.mid(eq + 1).trimmed());
        if (key == u"OnlyShowIn")
            entry.onlyShowIn = value.split(u';', Qt::SkipEmptyParts);
        else if (key == u"NotShowIn")
            entry.notShowIn = value.split(u';', Qt::SkipEmptyParts);
        else if (key == u"NoDisplay")
            entry.noDisplay = value == u"true";
        else if (key == u"X-GNOME-Settings-Panel")
            entry.gnomeSettingsPanel = true;
        else if (key == u"Type")
            entry.type = value;
        else if (key == u"Name")
            entry.name = value;
        else if (key == u"Exec")
            entry.exec = value;
        else if (key == u"StartupWMClass")
            entry.startupWMClass = value;
        else if (key == u"Categories")
            entry.categories = value.split(u';', Qt::SkipEmptyParts);
        else if (key == u"Hidden")
            entry.hidden = value == u"true";
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

bool DesktopEntry::matches(const QString &wanted) const
{
    const QString n = wanted.trimmed();
    if (n.isEmpty())
        return false;
    QString bareId = id;
    if (bareId.endsWith(u".desktop"))
        bareId.chop(8);
    // "org.gnome.Terminal" gives "Terminal"; an id without dots gives itself.
    const QString lastPart = bareId.section(u'.', -1);
    for (const QString &candidate : {name, id, bareId, lastPart, startupWMClass}) {
        if (!candidate.isEmpty() && candidate.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

int DesktopEntry::windowMatch(const QString &windowClass, const QString &instance, const QString &program) const
{
    // Empty never equals empty here, so an entry without StartupWMClass does not claim a window
    // without a class.
    const auto same = [](const QString &a, const QString &b) {
        return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
    };
    const auto isWindow = [&](const QString &candidate) {
        return same(candidate, windowClass) || same(candidate, instance);
    };
    if (isWindow(startupWMClass))
        return 3;
    QString bareId = id;
    if (bareId.endsWith(u".desktop"))
        bareId.chop(8);
    if (isWindow(bareId) || isWindow(bareId.section(u'.', -1)))
        return 2;
    // Only the Exec side is cut to its file name: "/usr/bin/foo --new" matches the program "foo",
    // so the caller must pass a name without its folder.
    const QStringList argv = commandLine();
    if (!argv.isEmpty() && same(argv.first().section(u'/', -1), program))
        return 1;
    return 0;
}

bool DesktopEntry::shownIn(const QStringList &desktops) const
{
    if (desktops.isEmpty())
        return true;
    // Exclusions are checked for the whole list first: with "ubuntu:GNOME", NotShowIn=GNOME hides
    // the entry even if OnlyShowIn names ubuntu.
    for (const QString &desktop : desktops) {
        if (notShowIn.contains(desktop))
            return false;
    }
    if (onlyShowIn.isEmpty())
        return true;
    for (const QString &desktop : desktops) {
        if (onlyShowIn.contains(desktop))
            return true;
    }
    return false;
}

QStringList DesktopEntry::commandLine() const
{
    return splitExec(exec, name, path).value_or(QStringList{});
}

std::optional<QStringList> DesktopEntry::splitExec(const QString &exec, const QString &name,
                                                   const QString &path)
{
    QStringList args;
    QString current;
    bool inArg = false;   // something (even an empty quoted text) belongs to the current argument
    bool quoted = false;
    // Depending on inArg rather than on the text makes a run of blanks add nothing, while "" adds
    // an empty argument.
    auto finish = [&] {
        if (inArg)
            args << current;
        current.clear();
        inArg = false;
    };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            // A closing quote does not end the argument, only a blank outside quotes does: a"b c"d
            // is the single argument ab cd.
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                if (i + 1 >= exec.size())
                    return std::nullopt;
                current += exec.at(++i);
            } else {
                current += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t') {
            finish();
        } else if (c == u'"') {
            quoted = true;
            inArg = true;
        } else if (c == u'%') {
            if (i + 1 >= exec.size())
                return std::nullopt;
            const QChar code = exec.at(++i);
            switch (code.unicode()) {
            case '%': current += u'%'; inArg = true; break;
            // The name is added after splitting, so "Text Editor" stays one argument despite its
            // space.
            case 'c': current += name; inArg = true; break;
            case 'k': current += path; inArg = true; break;
            // inArg is left alone, so a code on its own vanishes: "app %U" gives just "app".
            case 'f': case 'F': case 'u': case 'U': case 'i':
            case 'd': case 'D': case 'n': case 'N': case 'v': case 'm':
                break; // nothing to pass: no files, no icon
            default:
                return std::nullopt;
            }
        } else {
            current += c;
            inArg = true;
        }
    }
    if (quoted)
        return std::nullopt;
    finish();
    // The program must be named and hold no equals sign, so "A=1 app" is refused instead of
    // starting something called "A=1". A blank Exec ends here too.
    if (args.isEmpty() || args.first().isEmpty() || args.first().contains(u'='))
        return std::nullopt;
    return args;
}
