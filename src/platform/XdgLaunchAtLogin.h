#pragma once

#include "platform/LaunchAtLogin.h"

// Launch at login through an XDG autostart entry: "$XDG_CONFIG_HOME/autostart/com.quovell.vesk.desktop"
// starting the running executable; removed to disable.
class XdgLaunchAtLogin : public LaunchAtLogin {
public:
    static inline const QString entryName = QStringLiteral("com.quovell.vesk.desktop");

    bool isEnabled() override;
    bool setEnabled(bool enabled, QString *error = nullptr) override;

    // Where the entry lives; empty when the config folder cannot be had.
    static QString entryPath();
    // The entry's text for an executable.
    static QByteArray entryText(const QString &executable);
    // A path as one argument of an Exec key: quoted, with '"', '`', '$' and '\' escaped, '%' doubled.
    static QString quoteExecArgument(const QString &argument);
};
