#pragma once

#include "core/Logger.h"
#include "core/NotificationCenter.h"

#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class LogsTableModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class SerialQueue;

// The developer page over the application log: a table with a text filter, a minimum level,
// follow-the-end, export and clear. The log is read and filtered off the main thread.
class LogsView : public QWidget {
    Q_OBJECT

public:
    static const QList<LogLevel> &levelOrder();

    explicit LogsView(QWidget *parent = nullptr);
    ~LogsView() override;

    void refreshLogs();
    void filterChanged();
    void levelFilterChanged();
    void autoScrollToggled();
    void exportLogs();
    void clearLogs();

    // The minimum level of a pop-up index (0 and unknown indexes: none).
    static std::optional<LogLevel> minimumLevel(int index);
    // The entries of the logger's filtered read that pass the minimum level, in order.
    static QList<LogEntry> applyLevel(const QList<LogEntry> &entries, std::optional<LogLevel> minimum);
    static int rowHeight(const QString &message);
    static QString exportText(const QList<LogEntry> &entries);
    static QString suggestedExportName(const QDate &today);

    const QList<LogEntry> &filteredEntries() const;
    // Refreshes started and not yet swapped in.
    int pendingRefreshes() const { return m_pendingRefreshes; }
    bool isAutoScrolling() const { return m_isAutoScrolling; }
    QTableView *tableView() const { return m_tableView; }
    QLineEdit *filterField() const { return m_filterField; }
    QComboBox *levelFilter() const { return m_levelFilter; }
    QCheckBox *autoScrollButton() const { return m_autoScrollButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *exportButton() const { return m_exportButton; }
    // Whether the header's controls are on a line below the title (a narrow page).
    bool headerWrapped() const { return m_headerWrapped; }

    // The main-thread half of a refresh: swaps in the rows and their heights, follows the end.
    void applyRows(QList<LogEntry> entries, const QList<int> &heights);
    // The background half: the logger's filtered read, the level, the row heights.
    static QList<LogEntry> readRows(const QString &filter, std::optional<LogLevel> minimum, QList<int> *heights);

signals:
    // A refresh has swapped in its rows.
    void refreshed();
    // An export has ended; ok false when the file could not be written.
    void exported(bool ok);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUI();
    void setupObservers();
    void placeHeaderControls();

    static constexpr int kHeaderHeight = 50;
    static constexpr int kControlsLineHeight = 36;
    static constexpr int kTitleGap = 20;
    QWidget *m_header = nullptr;
    QLabel *m_headerTitle = nullptr;
    QWidget *m_headerControls = nullptr;
    bool m_headerWrapped = false;

    QTableView *m_tableView = nullptr;
    LogsTableModel *m_model = nullptr;
    QLineEdit *m_filterField = nullptr;
    QComboBox *m_levelFilter = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_exportButton = nullptr;
    QCheckBox *m_autoScrollButton = nullptr;
    bool m_isAutoScrolling = true;
    int m_pendingRefreshes = 0;
    QList<NotificationCenter::Token> m_observers;
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::unique_ptr<SerialQueue> m_queue;
};
