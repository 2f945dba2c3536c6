#pragma once

#include <QString>

// A folder for what a test leaves for people to look at (screenshots, renders): name inside the
// build tree ($QUOVELL_BUILD_DIR, else the tree the tests were built in), made when missing. Never
// the sources, the working folder or a fixed name in the shared temporary folder.
QString testOutputFolder(const QString &name);
