#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A clipboard manager from the distribution running in the test's desktop session, as many
// desktops have one, with its settings in a home of its own, until the end of the scope. Started
// as a desktop session starts it (nothing on its standard input), and waited for until it has read
// a copy: from then on it watches the clipboard.
class ClipboardManagerProcess {
public:
    enum class Kind {
        // ClipIt with the clipboard and the selection synchronised.
        clipItSynchronising,
        // Parcellite putting its newest item back into an emptied clipboard.
        parcelliteRestoring,
        // Diodon as Debian sets it up (it too refills an emptied clipboard).
        diodon,
    };
    explicit ClipboardManagerProcess(Kind kind);
    ~ClipboardManagerProcess();
    ClipboardManagerProcess(const ClipboardManagerProcess &) = delete;
    ClipboardManagerProcess &operator=(const ClipboardManagerProcess &) = delete;

    static const char *name(Kind kind);
    // Empty once it runs and watches; otherwise what went wrong.
    QString why() const { return m_why; }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_why;
};
