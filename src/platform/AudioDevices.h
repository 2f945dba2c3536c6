#pragma once

#include <QList>
#include <QString>

enum class AudioDeviceScope { input, output };

struct AudioDeviceInfo {
    QString id;   // the sound server's device name, stable across runs
    QString name; // the description shown to people
    bool hasInput = false;
    bool hasOutput = false;

    bool hasStreams(AudioDeviceScope scope) const { return scope == AudioDeviceScope::input ? hasInput : hasOutput; }
};

// What the sound server said, when asked, of its default input.
struct AudioInputCheck {
    enum class Outcome { available, noInput, serverUnavailable };
    Outcome outcome = Outcome::serverUnavailable;
    QString reason; // readable; empty when available
};

// The system's audio devices and its default input and output.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;

    // Every device, inputs and outputs, in the sound server's order.
    virtual QList<AudioDeviceInfo> devices() = 0;
    // Asks the sound server now whether it has a default input to record from. Waits on the server
    // (bounded): never on the main thread.
    virtual AudioInputCheck checkInput() = 0;
    // Capture is possible only when some input device exists. As checkInput().
    bool hasInputDevice() { return checkInput().outcome == AudioInputCheck::Outcome::available; }
    virtual QString defaultDeviceId(AudioDeviceScope scope) = 0;
    // Makes the device the system default for the scope; false when the sound server refuses.
    virtual bool setDefaultDevice(const QString &id, AudioDeviceScope scope) = 0;

    static AudioDevices &shared();
    // Replaces the shared instance (tests); nullptr restores the system's.
    static void setShared(AudioDevices *devices);
};
