#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CalendarService;
struct CalendarEvent;
struct NetworkRequest;
struct NetworkResult;
class QLabel;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;
class ShellCommandRunner;
class TerminalOutput;
class UserPreferences;

// The developer terminal: a dark console answering a one-line command language in coloured text.
// Everything here runs on the main thread; commands that wait run their work elsewhere and print
// when it comes back (a closed terminal prints nothing).
class TerminalView : public QWidget {
    Q_OBJECT

public:
    struct Theme {
        static QColor bgPrimary();
        static QColor bgSecondary();
        static QColor bgInput();
        static QColor accentGreen();
        static QColor accentCyan();
        static QColor accentYellow();
        static QColor accentRed();
        static QColor accentBlue();
        static QColor accentPurple();
        static QColor accentOrange();
        static QColor textPrimary();
        static QColor textSecondary();
        static QColor textMuted();
        static QColor borderSubtle();
    };

    struct ParsedFlags {
        bool verbose = false;
        bool json = false;
        qint64 limit = 10;
        bool all = false;
        bool exportFlag = false; // "-e", "--export"
        std::optional<QString> filter;
        bool tail = false;
        bool follow = false;
        bool raw = false;
        QStringList positionalArgs;
    };

    struct LogRecord {
        QDateTime timestamp;
        QString level;
        QString source;
        QString message;
    };

    // How the commands reach outside the application; tests point these at small programs.
    struct Settings {
        QString shellPath = QStringLiteral("/bin/sh");
        double shellTimeoutSeconds = 120;
        qint64 outputCapBytes = 1024 * 1024;
        // The scroll-back keeps about this many characters of the newest output.
        qint64 scrollbackChars = 5 * 1024 * 1024;
        QStringList dockerPaths;      // looked at in order, as the local runtime does
        double dockerTimeoutSeconds = 30;
        // Where the calendar command reads events; without one it finds none.
        CalendarService *calendar = nullptr;
        // The output's font family; empty: the system's fixed-width font.
        QString fontFamily;
        static Settings defaults();
    };

    enum class HistoryDirection { up, down };

    static constexpr int logBufferCapacity = 500;

    explicit TerminalView(QWidget *parent = nullptr, Settings settings = Settings::defaults());
    ~TerminalView() override;

    // The last entries of the application log, shared by every terminal (main thread only).
    static QList<LogRecord> &logBuffer();
    static ParsedFlags parseFlags(const QStringList &words);
    // The moment the process started, taken once.
    static QDateTime processStartTime();
    // "Dec 14, 2026, 13:46" in the user's locale.
    static QString mediumDateShortTime(const QDateTime &when);

    void focus();
    void executeCommand();
    void navigateHistory(HistoryDirection direction);
    void processCommand(const QString &line);
    void showHelp();

    void handleLogsCommand(const QStringList &args);
    void outputLogsAsJSON(const QList<LogRecord> &records);
    void handleStatsCommand(const QStringList &args);
    void handleConfigCommand(const QStringList &args);
    void handleDockerCommand(const QStringList &args);
    void runShellCommand(const QString &commandText);
    void handleHistoryCommand(const QStringList &args);
    void handleCallsCommand(const QStringList &args);
    void handleHealthCommand(const QStringList &args);
    void handleFirestoreCommand(const QStringList &args);
    void checkFirestoreStatus();
    void syncFirestore();
    void fetchFirestoreStats();
    void handleNotesCommand(const QStringList &args);
    void displayNoteDetails(const QJsonObject &note);
    void handleResearchCommand(const QStringList &args);
    void fetchResearchSessions(const ParsedFlags &flags);
    void fetchResearchSession(const QString &id, bool verbose);
    void fetchResearchStats();
    void handleModesCommand(const QStringList &args);
    void handlePersonalityCommand(const QStringList &args);
    void handleCalendarCommand(const QStringList &args);
    // The listing of the calendar command for events already fetched, at most `limit` of them.
    void printCalendarEvents(const QList<CalendarEvent> &events, const ParsedFlags &flags, qint64 limit);
    void handleUserCommand(const QStringList &args);
    void outputUserAsJSON(const UserPreferences &prefs);
    // The modes the modes command reports, in its order.
    static const QStringList &modeList();
    // How long one health probe may take.
    static constexpr double healthProbeTimeout = 5.0;
    // "45s", "2m 5s", "1h 1m".
    static QString formatDuration(qint64 seconds);
    // The list limit of the backend commands: 100 with -a, else -n; never below 0.
    static qint64 listLimit(const ParsedFlags &flags, qint64 all = 100);
    // The shared body of the JSON list outputs.
    void outputJSONList(const QList<QJsonObject> &objects);
    // Pretty JSON as the terminal prints it; nothing when the object holds text that is not valid Unicode.
    static std::optional<QString> prettyJSON(const QJsonObject &object);

    void appendText(const QString &text, const QColor &color);
    void scrollToBottom();
    void clearTerminal();

    void printSectionHeader(const QString &emojiAndSpace, const QString &title, const QStringList &tags = {});
    void printSectionRule();

    const QStringList &commandHistory() const { return m_commandHistory; }
    int historyIndex() const { return m_historyIndex; }
    QPlainTextEdit *outputTextView() const { return m_outputTextView; }
    QLineEdit *inputField() const { return m_inputField; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *runButton() const { return m_runButton; }
    const Settings &settings() const { return m_settings; }
    // Shell and docker commands still running.
    int runningCommands() const;
    // True while printed text is still being inserted into the output.
    bool outputPending() const;

    // "…" cuts of the config command, exposed for their tests.
    static QString documentsLine(const QString &path);
    static QString buildNumber();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // GETs a backend path with the signed-in account's token; the result reaches `done` on the main
    // thread, and only while this terminal exists. False when no address can be formed.
    bool fetchBackend(const QString &path, double timeout, std::function<void(const NetworkResult &)> done);
    // Sends a backend request with the signed-in account's token; `done` runs as for fetchBackend.
    void sendBackend(NetworkRequest request, std::function<void(const NetworkResult &)> done);
    void printNotesReply(const NetworkResult &result, const ParsedFlags &flags, const QString &subcommand, qint64 limit);
    void printResearchList(const NetworkResult &result, const ParsedFlags &flags, qint64 limit);
    // The reply as a JSON object, else the transport error or "Invalid response from server" printed.
    std::optional<QJsonObject> replyObject(const NetworkResult &result);
    void printHistoryReply(const NetworkResult &result, const ParsedFlags &flags, qint64 limit);
    void printCallsReply(const NetworkResult &result, const ParsedFlags &flags, qint64 limit);
    void setupHeader();
    void setupOutputArea();
    void setupInputArea();
    void showWelcomeMessage();
    void printDockerOutput(const QString &text, const QString &fallback);
    void printShellOutput(const QString &text);

    Settings m_settings;
    QWidget *m_headerView = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPlainTextEdit *m_outputTextView = nullptr;
    QWidget *m_inputContainer = nullptr;
    QLabel *m_promptLabel = nullptr;
    QLineEdit *m_inputField = nullptr;
    QPushButton *m_runButton = nullptr;
    QStringList m_commandHistory;
    int m_historyIndex = -1;
    QFont m_terminalFont;
    QFont m_promptFont;
    std::unique_ptr<ShellCommandRunner> m_runner;
    std::unique_ptr<TerminalOutput> m_output;
};
