// What the desktop tests of the running program start: the program, a text field application and
// the fake docker, given by the test target's definitions.
#pragma once

#include "support/EndToEndRig.h"
#include "support/TestOutput.h"

#include <QDir>
#include <QString>

inline EndToEndRig::Paths rigPaths()
{
#ifdef QUOVELL_GTK_FIELD_APP
    const QString gtkField = QStringLiteral(QUOVELL_GTK_FIELD_APP);
#else
    const QString gtkField; // this test target does not build the GTK field
#endif
    return {QStringLiteral(QUOVELL_PROGRAM), QStringLiteral(QUOVELL_TIMED_FIELD_APP),
        QStringLiteral(QUOVELL_FAKE_DOCKER), gtkField};
}

// Screenshots go next to the build, never into the sources.
inline QString shotsDir()
{
    return testOutputFolder(QStringLiteral("e2e-screenshots"));
}
