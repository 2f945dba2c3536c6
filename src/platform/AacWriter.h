#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <functional>
#include <memory>

// Writes 16 kHz mono sound into an MPEG-4 AAC file (.m4a). The file is written under a temporary
// name in the same folder and takes its own name only when finish() succeeds, so an interrupted
// recording never looks like a complete one. One thread at a time.
//
// FFmpeg's writer lives in the AAC module (libavcodec and libavformat with everything they pull in),
// opened the first time a writer is made. Without the module, open() fails with the reason.
class AacWriter {
public:
    static constexpr int sampleRate = 16000;
    using Factory = std::function<std::unique_ptr<AacWriter>()>;

    virtual ~AacWriter() = default;

    // Starts a recording that will be named `path`. False, with the reason in *error, when the
    // encoder or the file cannot be made.
    virtual bool open(const QString &path, QString *error) = 0;
    // Appends signed 16-bit samples at 16 kHz, one channel. False once the writer has failed.
    virtual bool write(const qint16 *samples, int count) = 0;
    // Encodes what is left, closes the file and gives it its name. False, with the reason, when
    // that fails; the temporary file is removed then.
    virtual bool finish(QString *error) = 0;
    // Seconds of sound written so far.
    virtual double writtenSeconds() const = 0;

    // A writer of the current kind (the AAC module's unless replaced). Any thread.
    static std::unique_ptr<AacWriter> create();
    // Replaces the kind of writer made by create() (tests); an empty factory restores FFmpeg's.
    static void setFactory(Factory factory);
    // The temporary name a recording to `path` is written under until it is finished.
    static QString temporaryPath(const QString &path)
    {
        const QFileInfo info(path);
        return info.dir().filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".part"));
    }

    // Where the AAC module is looked for ($QUOVELL_AAC_MODULE, lib/quovell, the build tree).
    static QStringList modulePaths();
    // Replaces the places looked in (tests); an empty list restores them.
    static void setModulePaths(const QStringList &paths);
    static bool isModuleLoaded();
    // Why the module could not be opened; empty when it was or has not been tried.
    static QString loadError();
};
