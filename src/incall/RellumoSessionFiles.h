#pragma once

#include "incall/RLAttachedFile.h"

#include <QJsonArray>
#include <QPointer>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;
class RellumoView;

// The Rellumo screen's session files: the "Session Files" window with one row per attached file,
// the local open panel and the Drive picker (GET "/drive/files"). The list itself is the session
// manager's.
class RellumoSessionFiles {
public:
    static constexpr int maxFiles = 5;
    // Local paths the user attached on this machine, per session id (our own defaults key).
    static inline const QString attachedPathsKey = QStringLiteral("RL_LocalAttachmentPaths");

    explicit RellumoSessionFiles(RellumoView &view);
    ~RellumoSessionFiles();

    void openSessionFiles();
    void renderSessionFilesList();
    void showLocalFilePicker();
    void showDriveFilePicker();
    void populateDriveWindow(const QJsonArray &files);
    void driveFileSelected(const QString &id, const QString &name, const QString &sizeText, const QString &mimeType);
    void fileUseToggled(const QString &fileId, bool on);
    void removeFileClicked(const QString &fileId);

    // The attached-files line of the screen.
    static QString attachedFilesText(const QList<RLAttachedFile> &files);
    static QString driveIcon(const QString &mimeType);
    // Decimal units ("1.5 kB"); the text "0 bytes" for what is not a number.
    static QString fileSizeText(qint64 bytes);
    static qint64 sizeFromText(const QString &text);

    // Records the attached local files' paths for a session; whether a path was recorded for it.
    static void recordLocalPaths(const QString &sessionId, const QList<RLAttachedFile> &files);
    static bool isRecordedLocalPath(const QString &sessionId, const QString &path);

    QWidget *sessionFilesWindow() const { return m_sessionFilesWindow; }
    QWidget *drivePickerWindow() const { return m_drivePickerWindow; }
    QLabel *filesCountLabel() const { return m_filesCountLabel; }
    QLabel *driveStatusLabel() const { return m_driveLoadingLabel; }
    // Rows of the files window (or its one empty-list label), and of the Drive picker.
    QList<QWidget *> fileRows() const;
    QList<QWidget *> driveRows() const;

private:
    QWidget *buildSessionFileRow(const RLAttachedFile &file);
    void showDriveText(const QString &text);

    RellumoView &m_view;
    QPointer<QWidget> m_sessionFilesWindow;
    QPointer<QWidget> m_drivePickerWindow;
    QPointer<QLabel> m_filesCountLabel;
    QPointer<QWidget> m_filesList;
    QPointer<QLabel> m_driveLoadingLabel;
    QPointer<QWidget> m_driveList;
    std::shared_ptr<RellumoSessionFiles *> m_self;
};
