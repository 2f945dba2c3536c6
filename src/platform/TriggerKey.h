#pragma once

#include <QString>

// What the trigger key is called in the program's texts. The key tap says which keysym it watches
// once it has chosen; until then the configured key (QUOVELL_TRIGGER_KEY), else Right Ctrl.
class TriggerKey {
public:
    // "Fn" for XF86Fn, "Right Ctrl" for Control_R, else the keysym's own name.
    static QString displayName(const QString &keysym);
    // The keysym watched: the configured one when there is one, else XF86Fn where the keyboard map
    // has it, else Control_R.
    static QString chooseKeysym(const QString &configured, bool mapHasFn);

    // The keysym in use; set by the key tap when it starts watching.
    static void setInUse(const QString &keysym);
    static QString keysymInUse();
    // The name of the key in use, for texts ("Hold Right Ctrl to record").
    static QString name();
};
