#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// The environment the user started the program with. The program sets a few variables for its own
// libraries only (Qt's main-loop dispatcher, the media backend, the web engine's sandbox as root);
// every program it starts (docker, applications and addresses opened for the user, settings
// panes, sound tools) gets the user's environment as it was, without them.
namespace UserEnvironment {

// Keeps the environment as it is now, once; later calls do nothing. The program calls it first
// thing, before it writes its environment.
void capture();

// Sets a variable for this process and the libraries it loads; the programs it starts keep the
// user's value (or none). Takes the snapshot first. Only before any other thread runs.
void setForThisProcess(const char *name, const QByteArray &value);

// The user's environment (the current one when none was kept) with the given variables added or
// replaced. Any thread.
QProcessEnvironment forChildren(const QMap<QString, QString> &overrides = {});

// Starts a program that outlives this one, with the user's environment, in the given working
// directory (the current one when empty); false when it could not be started. Any thread.
bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDirectory = {});

} // namespace UserEnvironment
