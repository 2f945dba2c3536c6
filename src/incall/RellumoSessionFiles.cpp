/*
 * Shows and changes the files attached to a session, through one window listing them and another
 * for picking from Google Drive. The session manager owns the list of files: handlers here change
 * it there and then call renderSessionFilesList(), which rebuilds the rows from it. Local files
 * arrive through the system picker, Drive files through a backend request whose reply fills the
 * picker window or puts a message in it. Windows can close and this object can go away while a
 * picker, timer or request is pending, so callbacks hold it weakly and look the windows up again.
 */
#include "incall/RellumoSessionFiles.h"

#include "core/DeviceIdManager.h"
#include "core/Dispatch.h"
#include "core/Logger.h"
#include "core/Scheduler.h"
#include "core/UserDefaults.h"
#include "design/DesignColors.h"
#include "design/DesignTypography.h"
#include "design/ElidingLabel.h"
#include "incall/ClickableCard.h"
#include "incall/RellumoBackendClient.h"
#include "incall/RellumoSessionManager.h"
#include "incall/RellumoSheets.h"
#include "incall/RellumoView.h"
#include "platform/FilePicker.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using RellumoSheets::clearList;
using RellumoSheets::label;
using RellumoSheets::elidingLabel;
using RellumoSheets::scrollingList;
using RellumoSheets::window;

// The view is kept by reference and must outlive this object. m_self is what the callbacks watch:
// it dies with this object, after which their lock() gives nothing and they return.
RellumoSessionFiles::RellumoSessionFiles(RellumoView &view)
    : m_view(view), m_self(std::make_shared<RellumoSessionFiles *>(this))
{
}

// The windows are made with the view as parent, so they would otherwise stay open after this
// object is gone. Deleting a null pointer is harmless when one was never opened.
RellumoSessionFiles::~RellumoSessionFiles()
{
    delete m_sessionFilesWindow;
    delete m_drivePickerWindow;
}

// The summary for the attached files label. One file is named, as in "Attached: a.pdf (1 used)";
// three files with two ticked give "3 files (2 used)"; with none the text is empty.
QString RellumoSessionFiles::attachedFilesText(const QList<RLAttachedFile> &files)
{
    int used = 0;
    for (const RLAttachedFile &f : files)
        used += f.useForContext;
    if (files.isEmpty())
        return {};
    if (files.size() == 1)
        return QStringLiteral("📎 Attached: %1 (%2 used)").arg(files.first().name).arg(used);
    return QStringLiteral("📎 Attached: %1 files (%2 used)").arg(files.size()).arg(used);
}

QString RellumoSessionFiles::driveIcon(const QString &mimeType)
{
    // The first needle found wins, so the order matters: the MIME type of an .xlsx file contains
    // both "spreadsheet" and "officedocument", and gets the chart because its needle is tried
    // before "document". A type that matches none gets the folder.
    static const QList<std::pair<const char *, const char *>> icons{
        {"spreadsheet", "📊"}, {"document", "📄"}, {"presentation", "📽"}, {"pdf", "📕"}, {"image", "🖼"}};
    for (const auto &[needle, icon] : icons)
        if (mimeType.contains(QLatin1String(needle), Qt::CaseSensitive))
            return QString::fromUtf8(icon);
    return QStringLiteral("📁");
}

QString RellumoSessionFiles::fileSizeText(qint64 bytes)
{
    // Sizes use powers of 1000 and one decimal, so 1500000 bytes read "1.5 MB". The English locale
    // is fixed to match the English texts around it, whatever the system language is.
    return QLocale(QLocale::English).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

qint64 RellumoSessionFiles::sizeFromText(const QString &text)
{
    // Drive sizes come as text. An empty text, one that is not a whole number or one too large for
    // 64 bits gives 0.
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? value : 0;
}

// Remembers, per session id, which local paths were attached, for isRecordedLocalPath() to look up
// later. Paths are only added here, so detaching a file does not take its path out of the record.
void RellumoSessionFiles::recordLocalPaths(const QString &sessionId, const QList<RLAttachedFile> &files)
{
    UserDefaults &defaults = UserDefaults::standard();
    QVariantMap record = defaults.dictionaryForKey(attachedPathsKey);
    QStringList paths = record.value(sessionId).toStringList();
    for (const RLAttachedFile &f : files)
        if (f.source == RLAttachedFileSource::local && !paths.contains(f.id))
            paths << f.id;
    record.insert(sessionId, paths);
    // The record is one dictionary for all sessions, so it is read whole, changed in one entry and
    // written back whole.
    defaults.set(attachedPathsKey, record);
}

bool RellumoSessionFiles::isRecordedLocalPath(const QString &sessionId, const QString &path)
{
    // An exact text comparison: another spelling of the same path does not match. An unknown
    // session yields an empty list and so false.
    return UserDefaults::standard().dictionaryForKey(attachedPathsKey).value(sessionId).toStringList().contains(path);
}

void RellumoSessionFiles::openSessionFiles()
{
    // Opening again replaces the window rather than raising the old one. The old one is deleted
    // later, from the event loop, since this call may come from one of its own events.
    if (m_sessionFilesWindow)
        m_sessionFilesWindow->deleteLater();
    QWidget *w = window(QStringLiteral("Session Files"), QSize(460, 520), &m_view);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(12, 14, 12, 20);
    layout->setSpacing(6);
    // The 5 is spelled out here, in the count label, in the empty notice and in the status text of
    // driveFileSelected(), while the check there uses maxFiles. They have to be changed together.
    auto *title = label(QStringLiteral("Files for this session (max 5)"), DesignTypography::systemFont(15, QFont::DemiBold),
                        RLTheme::textPrimary(), w);
    title->setContentsMargins(4, 0, 0, 0);
    m_filesCountLabel = label(QString(), DesignTypography::systemFont(11, QFont::Medium), RLTheme::textMuted(), w);
    m_filesCountLabel->setContentsMargins(4, 0, 0, 6);
    layout->addWidget(title);
    layout->addWidget(m_filesCountLabel);
    // From here on the list pointer means the new window's list, so renderSessionFilesList() at
    // the end fills that one.
    m_filesList = scrollingList(w, layout, 6);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(4, 10, 0, 0);
    footer->setSpacing(10);
    QPushButton *local = m_view.createButton(QStringLiteral("➕ Add Local"), RLTheme::accentGreen());
    local->setParent(w);
    local->setFixedSize(130, 36);
    QPushButton *drive = m_view.createButton(QStringLiteral("☁️ Add Drive"), RLTheme::accentBlue());
    drive->setParent(w);
    drive->setFixedSize(130, 36);
    std::weak_ptr<RellumoSessionFiles *> weak = m_self;
    // The window is the context object, so the connection ends with it; the weak pointer covers
    // the other case, this object going first.
    QObject::connect(local, &QPushButton::clicked, w, [weak] {
        if (const auto self = weak.lock())
            (*self)->showLocalFilePicker();
    });
    QObject::connect(drive, &QPushButton::clicked, w, [weak] {
        if (const auto self = weak.lock())
            (*self)->showDriveFilePicker();
    });
    auto *hint = label(QStringLiteral("Tick files to use for Rellumo context."), DesignTypography::systemFont(11),
                       RLTheme::textMuted(), w);
    hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    hint->setWordWrap(true);
    footer->addWidget(local);
    footer->addWidget(drive);
    footer->addWidget(hint, 1);
    layout->addLayout(footer);

    m_sessionFilesWindow = w;
    w->show();
    w->raise();
    w->activateWindow();
    renderSessionFilesList();
}

void RellumoSessionFiles::renderSessionFilesList()
{
    // Done before the test for the list, because the view's label has to follow changes made while
    // the files window is closed, such as a Drive file attached from the picker.
    m_view.refreshAttachedFilesLabel();
    if (!m_filesList)
        return;
    // Rows are not updated one by one: all are removed and built anew, so pointers to rows or
    // their controls must not be kept across a call.
    clearList(m_filesList);
    const QList<RLAttachedFile> &files = m_view.sessionManager().attachedFiles();
    int used = 0;
    for (const RLAttachedFile &f : files)
        used += f.useForContext;
    if (m_filesCountLabel)
        m_filesCountLabel->setText(QStringLiteral("%1/5 attached • %2 used for context").arg(files.size()).arg(used));
    if (files.isEmpty()) {
        auto *empty = label(QStringLiteral("No files attached.\nAdd up to 5 files from Local or Drive."),
                            DesignTypography::systemFont(12), RLTheme::textMuted(), m_filesList);
        empty->setObjectName(QStringLiteral("files-empty"));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        m_filesList->layout()->addWidget(empty);
        return;
    }
    for (const RLAttachedFile &file : files)
        m_filesList->layout()->addWidget(buildSessionFileRow(file));
}

QWidget *RellumoSessionFiles::buildSessionFileRow(const RLAttachedFile &file)
{
    auto *row = new QWidget(m_filesList);
    row->setObjectName(QStringLiteral("file-row"));
    row->setAttribute(Qt::WA_StyledBackground);
    row->setFixedHeight(44);
    row->setStyleSheet(QStringLiteral("#file-row{background:%1;border-radius:8px;}").arg(DesignColors::css(RLTheme::bgCard())));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(10, 0, 10, 0);
    h->setSpacing(8);
    auto *check = new QCheckBox(row);
    check->setObjectName(file.id);
    // Set before the toggled signal is connected below, so building a row for a ticked file does
    // not count as a click.
    check->setChecked(file.useForContext);
    check->setFixedWidth(18);
    // The box shows no text: it is read as the file it puts into the context, and what it does.
    check->setAccessibleName(file.name);
    check->setAccessibleDescription(QStringLiteral("Use for context"));
    check->setToolTip(QStringLiteral("Use for context"));
    auto *icon = label(file.source == RLAttachedFileSource::drive ? QStringLiteral("☁️") : QStringLiteral("📄"),
                       DesignTypography::systemFont(14), RLTheme::textPrimary(), row);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 6, 0, 6);
    auto *name = elidingLabel(file.name, DesignTypography::systemFont(12, QFont::Medium), RLTheme::textPrimary(), row);
    name->setObjectName(QStringLiteral("file-name"));
    auto *size = elidingLabel(fileSizeText(file.size) + (file.source == RLAttachedFileSource::drive ? QStringLiteral(" · Drive")
                                                                                             : QStringLiteral(" · Local")),
                       DesignTypography::systemFont(10), RLTheme::textMuted(), row);
    size->setObjectName(QStringLiteral("file-size"));
    texts->addWidget(name);
    texts->addWidget(size);
    auto *remove = new QPushButton(QStringLiteral("✕"), row);
    remove->setObjectName(file.id);
    remove->setFlat(true);
    remove->setFixedSize(18, 18);
    remove->setAccessibleName(QStringLiteral("Remove ") + file.name);
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setFont(DesignTypography::systemFont(12, QFont::DemiBold));
    remove->setStyleSheet(QStringLiteral("border:none;color:%1;").arg(DesignColors::css(RLTheme::textMuted())));
    h->addWidget(check);
    h->addWidget(icon);
    h->addLayout(texts, 1);
    h->addWidget(remove);
    std::weak_ptr<RellumoSessionFiles *> weak = m_self;
    // The handlers keep a copy of the id, not the file or its position, because the list may have
    // changed by the time they run.
    const QString id = file.id;
    // fileUseToggled() rebuilds the list and with it this check box, so the work is queued until
    // the signal has returned. The weak pointer is locked again inside, since this object may be
    // gone by then.
    QObject::connect(check, &QCheckBox::toggled, row, [weak, id](bool on) {
        if (const auto self = weak.lock())
            Dispatch::main([weak, id, on] {
                if (const auto s = weak.lock())
                    (*s)->fileUseToggled(id, on);
            });
    });
    QObject::connect(remove, &QPushButton::clicked, row, [weak, id] {
        // The row goes away with the list: act after the click has returned.
        Dispatch::main([weak, id] {
            if (const auto self = weak.lock())
                (*self)->removeFileClicked(id);
        });
    });
    return row;
}

void RellumoSessionFiles::fileUseToggled(const QString &fileId, bool on)
{
    if (fileId.isEmpty())
        return;
    // The manager is changed first, as the rebuilt rows and the used count are read back from it.
    m_view.sessionManager().setUseForContext(fileId, on);
    renderSessionFilesList();
}

void RellumoSessionFiles::removeFileClicked(const QString &fileId)
{
    if (fileId.isEmpty())
        return;
    // This refers to the manager's own list, not to a copy, so removeFile() changes it during the
    // loop.
    const QList<RLAttachedFile> &files = m_view.sessionManager().attachedFiles();
    for (int i = 0; i < files.size(); ++i) {
        if (files[i].id == fileId) {
            m_view.sessionManager().removeFile(i);
            // Ends the loop at once: after the removal the indexes have shifted. If no file has
            // this id, nothing is removed and the list is just drawn again.
            break;
        }
    }
    renderSessionFilesList();
}

void RellumoSessionFiles::showLocalFilePicker()
{
    std::weak_ptr<RellumoSessionFiles *> weak = m_self;
    // Kept as a function because it runs either at once or after a delay. It therefore locks the
    // weak pointer itself and reads the window only when it runs, as the window may have closed in
    // the meantime.
    auto present = [weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        FilePickerRequest request;
        request.title = QStringLiteral("Attach local files");
        request.parent = (*self)->m_sessionFilesWindow ? (*self)->m_sessionFilesWindow.data() : nullptr;
        FilePicker::shared().openFiles(request, [weak](const QStringList &paths) {
            const auto s = weak.lock();
            // No paths means nothing was chosen, and the session is left as it is.
            if (!s || paths.isEmpty())
                return;
            // The picker gives plain paths while the session manager takes URLs, so each path is
            // converted to a file URL.
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            (*s)->m_view.sessionManager().addLocalFiles(urls);
            (*s)->m_view.noteLocalFilesAttached();
            (*s)->renderSessionFilesList();
        });
    };
    // With the files window open, it is brought to the front first and the picker follows 0.1 s
    // later; without it there is nothing to wait for.
    if (m_sessionFilesWindow) {
        m_sessionFilesWindow->raise();
        m_sessionFilesWindow->activateWindow();
        Scheduler::shared().after(0.1, present);
    } else {
        present();
    }
}

// Opens a new picker window with a loading text and asks the backend for up to 30 files. The
// window is shown before the request, so the reply finds a label to replace or to write a message
// into.
void RellumoSessionFiles::showDriveFilePicker()
{
    QWidget *w = window(QStringLiteral("Google Drive — Select Files"), QSize(420, 480), &m_view);
    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(10, 10, 10, 15);
    layout->setSpacing(8);
    m_driveLoadingLabel = label(QStringLiteral("Loading files from Google Drive..."), DesignTypography::systemFont(14),
                                RLTheme::textSecondary(), w);
    m_driveLoadingLabel->setObjectName(QStringLiteral("drive_loading"));
    m_driveLoadingLabel->setAlignment(Qt::AlignCenter);
    m_driveLoadingLabel->setWordWrap(true);
    layout->addWidget(m_driveLoadingLabel, 1);
    if (m_drivePickerWindow)
        m_drivePickerWindow->deleteLater();
    m_drivePickerWindow = w;
    m_driveList = nullptr;
    w->show();
    w->raise();
    w->activateWindow();

    const QString path = QStringLiteral("/drive/files?device_user_id=") +
                         RellumoBackendClient::queryValue(DeviceIdManager::shared().deviceId()) +
                         QStringLiteral("&limit=30");
    const auto url = RellumoBackendClient::url(path, QStringLiteral("Files"));
    if (!url)
        return;
    // The address holds the device id: it stays out of the log, as does the reply body.
    Logger::shared().log(QStringLiteral("Files"), LogLevel::info, QStringLiteral("☁️ Fetching Drive files"));
    std::weak_ptr<RellumoSessionFiles *> weak = m_self;
    QPointer<QWidget> picker = w;
    RellumoBackendClient::get(*url, 60.0, [weak, picker](const NetworkResult &result) {
        const auto self = weak.lock();
        // A reply is used only if its own picker is still the current one. When the picker was
        // opened twice, the answer to the first request is dropped instead of filling the second
        // window.
        if (!self || !picker || picker != (*self)->m_drivePickerWindow)
            return;
        // Must come before the status and body are read: an error that passes this test is an
        // answer from the server, with a status code and a body of its own.
        if (const auto error = RellumoBackendClient::transportError(result)) {
            Logger::shared().log(QStringLiteral("Files"), LogLevel::error, QStringLiteral("❌ Drive API error: ") + *error);
            (*self)->showDriveText(QStringLiteral("Failed to connect. Check internet."));
            return;
        }
        const int status = result.error ? result.error->statusCode : result.response.statusCode;
        Logger::shared().log(QStringLiteral("Files"), LogLevel::info, QStringLiteral("☁️ Drive API status: %1").arg(status));
        // For such an answer the body is taken from the error, so a message the server sends with
        // a failure status can still be shown below.
        const QByteArray body = result.error ? result.error->body : result.response.body;
        if (body.isEmpty()) {
            (*self)->showDriveText(QStringLiteral("No response from server."));
            return;
        }
        // An empty body was handled above, so this branch means a body that could not be read as a
        // reply object.
        const auto reply = RellumoBackendClient::replyObject(result);
        if (!reply) {
            (*self)->showDriveText(QStringLiteral("Invalid response."));
            return;
        }
        if (reply->value(QStringLiteral("success")) != QJsonValue(true)) {
            // The server's own message is shown when it is text; a missing error or one of another
            // type becomes "Unknown error".
            const QJsonValue error = reply->value(QStringLiteral("error"));
            (*self)->showDriveText(QStringLiteral("Error: ") +
                                   (error.isString() ? error.toString() : QStringLiteral("Unknown error")) +
                                   QStringLiteral("\nEnable Drive access in Settings."));
            return;
        }
        // Entries that are not objects are left out, so populateDriveWindow() can read each one as
        // an object and the footer's count matches the rows.
        QJsonArray files;
        for (const QJsonValue &v : reply->value(QStringLiteral("files")).toArray())
            if (v.isObject())
                files.append(v);
        Logger::shared().log(QStringLiteral("Files"), LogLevel::info,
                             QStringLiteral("☁️ Drive API returned %1 files").arg(files.size()));
        if (files.isEmpty()) {
            (*self)->showDriveText(QStringLiteral("No files found in your Drive."));
            return;
        }
        (*self)->populateDriveWindow(files);
    });
}

void RellumoSessionFiles::showDriveText(const QString &text)
{
    // Once the rows have replaced the label, there is nowhere to write and the text is dropped.
    if (m_driveLoadingLabel)
        m_driveLoadingLabel->setText(text);
}

// Turns the loading window into the list of files: the label goes, then a scrolling list and a
// footer are added to the same layout, in that order from top to bottom.
void RellumoSessionFiles::populateDriveWindow(const QJsonArray &files)
{
    QWidget *w = m_drivePickerWindow;
    if (!w)
        return;
    if (m_driveLoadingLabel) {
        // Hidden at once because deleteLater() acts only later; otherwise the label would still
        // take up space beside the new list.
        m_driveLoadingLabel->hide();
        m_driveLoadingLabel->deleteLater();
    }
    // The cast relies on showDriveFilePicker() having given the window a QVBoxLayout; another
    // layout type there would break this line.
    auto *layout = static_cast<QVBoxLayout *>(w->layout());
    m_driveList = scrollingList(w, layout, 4);
    std::weak_ptr<RellumoSessionFiles *> weak = m_self;
    for (const QJsonValue &value : files) {
        const QJsonObject entry = value.toObject();
        const QJsonValue nameValue = entry.value(QStringLiteral("name"));
        // "Untitled" replaces a name that is missing or not text; an empty name stays empty.
        const QString name = nameValue.isString() ? nameValue.toString() : QStringLiteral("Untitled");
        const QString id = entry.value(QStringLiteral("id")).toString();
        const QString mime = entry.value(QStringLiteral("mimeType")).toString();
        // The size stays text until it is needed. Without one the label is blank, and the file is
        // attached with size 0.
        const QString size = entry.value(QStringLiteral("size")).toString();
        auto *row = new ClickableCard(m_driveList);
        row->setObjectName(QStringLiteral("drive-row"));
        row->setProperty("fileId", id);
        row->setAttribute(Qt::WA_StyledBackground);
        row->setFixedHeight(40);
        row->setCursor(Qt::PointingHandCursor);
        row->setStyleSheet(QStringLiteral("#drive-row{background:%1;border-radius:8px;}").arg(DesignColors::css(RLTheme::bgCard())));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(10, 0, 10, 0);
        h->setSpacing(8);
        auto *icon = label(driveIcon(mime), DesignTypography::systemFont(16), RLTheme::textPrimary(), row);
        icon->setObjectName(QStringLiteral("drive-icon"));
        auto *nameLabel = elidingLabel(name, DesignTypography::systemFont(12, QFont::Medium), RLTheme::textPrimary(), row);
        nameLabel->setObjectName(QStringLiteral("drive-name"));
        auto *sizeLabel = label(size.isEmpty() ? QString() : fileSizeText(sizeFromText(size)),
                                DesignTypography::systemFont(10), RLTheme::textMuted(), row);
        sizeLabel->setObjectName(QStringLiteral("drive-size"));
        h->addWidget(icon);
        h->addWidget(nameLabel, 1);
        h->addWidget(sizeLabel);
        row->onClick = [weak, id, name, size, mime] {
            // Queued, because driveFileSelected() closes the picker that holds this row, and the
            // click should have returned by then. The values are copied, as the reply they came
            // from is gone when the user clicks.
            Dispatch::main([weak, id, name, size, mime] {
                if (const auto self = weak.lock())
                    (*self)->driveFileSelected(id, name, size, mime);
            });
        };
        m_driveList->layout()->addWidget(row);
    }
    auto *footer = label(QStringLiteral("%1 files · Click to attach").arg(files.size()), DesignTypography::systemFont(11),
                         RLTheme::textMuted(), w);
    footer->setObjectName(QStringLiteral("drive-footer"));
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer);
}

// The widgets in the list, from top to bottom. With no files attached this is not empty: it holds
// the notice named "files-empty".
QList<QWidget *> RellumoSessionFiles::fileRows() const
{
    QList<QWidget *> out;
    if (m_filesList)
        for (int i = 0; i < m_filesList->layout()->count(); ++i)
            out << m_filesList->layout()->itemAt(i)->widget();
    return out;
}

QList<QWidget *> RellumoSessionFiles::driveRows() const
{
    QList<QWidget *> out;
    // Null before the reply has been shown and after the picker is deleted; the result is then
    // empty.
    if (m_driveList)
        for (int i = 0; i < m_driveList->layout()->count(); ++i)
            out << m_driveList->layout()->itemAt(i)->widget();
    return out;
}

void RellumoSessionFiles::driveFileSelected(const QString &id, const QString &name, const QString &sizeText,
                                            const QString &mimeType)
{
    // The limit is tested at the click, not when the picker opens, since files may be added in
    // between. When it is reached the picker stays open and only the status changes.
    if (m_view.sessionManager().attachedFiles().size() >= maxFiles) {
        m_view.setStatus(QStringLiteral("Maximum 5 files"), RLTheme::accentRed());
        return;
    }
    m_view.sessionManager().addDriveFile(id, name, sizeFromText(sizeText), mimeType);
    renderSessionFilesList();
    // One click attaches one file and ends the picking; another file needs the picker opened
    // again.
    if (m_drivePickerWindow) {
        m_drivePickerWindow->close();
        m_drivePickerWindow->deleteLater();
    }
    // Cleared now because deleteLater() leaves the window alive for a while, and until then the
    // pointer would still lead to it.
    m_drivePickerWindow = nullptr;
    m_view.setStatus(QStringLiteral("📎 Attached: ") + name, RLTheme::accentGreen());
}
