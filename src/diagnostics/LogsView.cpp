#include "diagnostics/LogsView.h"

#include "core/Dispatch.h"
#include "design/DesignColors.h"
#include "diagnostics/LogsTableModel.h"
#include "platform/Alerts.h"
#include "platform/FilePicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QString css(const QColor &c)
{
    return c.name(QColor::HexRgb);
}

// Cell text 8 points in from both edges of its cell.
class InsetDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem inset(option);
        inset.rect.adjust(8, 0, -8, 0);
        QStyledItemDelegate::paint(painter, inset, index);
    }
};

} // namespace

const QList<LogLevel> &LogsView::levelOrder()
{
    static const QList<LogLevel> order{LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error};
    return order;
}

LogsView::LogsView(QWidget *parent)
    : QWidget(parent)
    , m_alive(std::make_shared<std::atomic<bool>>(true))
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("logs-view")))
{
    setupUI();
    setupObservers();
    refreshLogs();
}

LogsView::~LogsView()
{
    m_alive->store(false);
    for (NotificationCenter::Token t : m_observers)
        NotificationCenter::defaultCenter().removeObserver(t);
}

void LogsView::setupUI()
{
    setObjectName(QStringLiteral("logsView"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#logsView { background: %1; }").arg(css(DesignColors::bgSoft())));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("logsHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#logsHeader { background: %1; }").arg(css(DesignColors::bgCard())));
    header->setFixedHeight(50);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("📋 Application Logs"), header);
    QFont tf = title->font();
    tf.setPointSize(16);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    title->setStyleSheet(QStringLiteral("color: %1;").arg(css(DesignColors::textDark())));
    m_filterField = new QLineEdit(header);
    m_filterField->setPlaceholderText(QStringLiteral("Filter logs..."));
    QFont ff = m_filterField->font();
    ff.setPointSize(12);
    m_filterField->setFont(ff);
    m_filterField->setFixedSize(200, 24);
    m_filterField->setClearButtonEnabled(true);
    m_levelFilter = new QComboBox(header);
    m_levelFilter->addItems({QStringLiteral("All Levels"), QStringLiteral("DEBUG+"), QStringLiteral("INFO+"),
        QStringLiteral("WARN+"), QStringLiteral("ERROR")});
    m_levelFilter->setCurrentIndex(0);
    m_levelFilter->setFixedWidth(120);
    m_autoScrollButton = new QCheckBox(QStringLiteral("Auto-scroll"), header);
    m_autoScrollButton->setChecked(true);
    m_exportButton = new QPushButton(QStringLiteral("Export"), header);
    m_clearButton = new QPushButton(QStringLiteral("Clear"), header);
    row->addWidget(title);
    row->addSpacing(20);
    row->addWidget(m_filterField);
    row->addSpacing(12);
    row->addWidget(m_levelFilter);
    row->addSpacing(20);
    row->addWidget(m_autoScrollButton);
    row->addStretch(1);
    row->addWidget(m_exportButton);
    row->addSpacing(8);
    row->addWidget(m_clearButton);
    layout->addWidget(header);

    m_model = new LogsTableModel(this);
    m_tableView = new QTableView(this);
    m_tableView->setModel(m_model);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(24);
    m_tableView->horizontalHeader()->setSectionsMovable(false);
    m_tableView->horizontalHeader()->setMinimumSectionSize(60);
    m_tableView->horizontalHeader()->setStretchLastSection(true);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(true);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setStyleSheet(QStringLiteral("QTableView { background: %1; border: none; }").arg(css(DesignColors::bgSoft())));
    m_tableView->setItemDelegate(new InsetDelegate(m_tableView));
    // At least as wide as the longest time and level in the cells' own font, padding included.
    QFont cell = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    cell.setPointSize(11);
    QFont bold = cell;
    bold.setWeight(QFont::DemiBold);
    const int widths[] = {std::max(100, QFontMetrics(cell).horizontalAdvance(QStringLiteral("00:00:00.000")) + 20),
        std::max(70, QFontMetrics(bold).horizontalAdvance(QStringLiteral("ERROR")) + 20), 150, 600};
    for (int c = 0; c < LogsTableModel::columnCount_; ++c)
        m_tableView->setColumnWidth(c, widths[c]);
    layout->addWidget(m_tableView, 1);

    // A text field reports Return, not each keystroke.
    connect(m_filterField, &QLineEdit::returnPressed, this, &LogsView::filterChanged);
    connect(m_levelFilter, &QComboBox::currentIndexChanged, this, &LogsView::levelFilterChanged);
    connect(m_autoScrollButton, &QCheckBox::toggled, this, &LogsView::autoScrollToggled);
    connect(m_exportButton, &QPushButton::clicked, this, &LogsView::exportLogs);
    connect(m_clearButton, &QPushButton::clicked, this, &LogsView::clearLogs);
}

void LogsView::setupObservers()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QPointer<LogsView> self(this);
    for (const QString &name : {Logger::logEntriesBatchAdded, Logger::logEntryAdded, Logger::logsCleared}) {
        m_observers << center.addObserver(name, [self](const Notification &) {
            if (self)
                self->refreshLogs();
        });
    }
}

std::optional<LogLevel> LogsView::minimumLevel(int index)
{
    if (index >= 1 && index <= 4)
        return levelOrder().at(index - 1);
    return std::nullopt;
}

QList<LogEntry> LogsView::applyLevel(const QList<LogEntry> &entries, std::optional<LogLevel> minimum)
{
    if (!minimum)
        return entries;
    const qsizetype floor = levelOrder().indexOf(*minimum);
    QList<LogEntry> kept;
    kept.reserve(entries.size());
    for (const LogEntry &e : entries)
        if (std::max<qsizetype>(levelOrder().indexOf(e.level), 0) >= floor)
            kept.append(e);
    return kept;
}

int LogsView::rowHeight(const QString &message)
{
    const int lines = int(message.size() / 80) + (message.contains('\n') ? 1 : 0);
    return std::max(20 * std::max(lines, 1), 24);
}

QString LogsView::exportText(const QList<LogEntry> &entries)
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const LogEntry &e : entries)
        lines << e.formatted();
    return lines.join('\n');
}

QString LogsView::suggestedExportName(const QDate &today)
{
    // A fixed pattern: a locale's short date may hold "/", which cannot be in a file name.
    return QStringLiteral("quovell-logs-") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

const QList<LogEntry> &LogsView::filteredEntries() const
{
    return m_model->entries();
}

void LogsView::refreshLogs()
{
    const QString filter = m_filterField->text();
    const std::optional<LogLevel> minimum = minimumLevel(m_levelFilter->currentIndex());
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    QPointer<LogsView> self(this);
    ++m_pendingRefreshes;
    m_queue->async([alive, self, filter, minimum] {
        if (!alive->load())
            return;
        QList<int> heights;
        QList<LogEntry> entries = readRows(filter, minimum, &heights);
        Dispatch::main([self, entries = std::move(entries), heights = std::move(heights)]() mutable {
            if (self)
                self->applyRows(std::move(entries), heights);
        });
    });
}

QList<LogEntry> LogsView::readRows(const QString &filter, std::optional<LogLevel> minimum, QList<int> *heights)
{
    QList<LogEntry> entries = applyLevel(Logger::shared().getEntries(filter), minimum);
    heights->clear();
    heights->reserve(entries.size());
    for (const LogEntry &e : entries)
        heights->append(rowHeight(e.message));
    return entries;
}

void LogsView::applyRows(QList<LogEntry> entries, const QList<int> &heights)
{
    --m_pendingRefreshes;
    QScrollBar *bar = m_tableView->verticalScrollBar();
    // Measured on the old content, before the reload.
    const bool bottomInView = m_isAutoScrolling && bar->value() >= bar->maximum() - 50;
    m_model->setEntries(std::move(entries));
    QHeaderView *rows = m_tableView->verticalHeader();
    for (int i = 0; i < heights.size(); ++i)
        if (heights.at(i) != 24)
            rows->resizeSection(i, heights.at(i));
    const int count = m_model->rowCount();
    if (m_isAutoScrolling && count > 0 && (bottomInView || count < 50))
        m_tableView->scrollToBottom();
    emit refreshed();
}

void LogsView::filterChanged()
{
    refreshLogs();
}

void LogsView::levelFilterChanged()
{
    filterChanged();
}

void LogsView::autoScrollToggled()
{
    m_isAutoScrolling = m_autoScrollButton->isChecked();
}

void LogsView::clearLogs()
{
    Logger::shared().clear();
    refreshLogs();
}

void LogsView::exportLogs()
{
    // The whole log at the moment of the click, whatever the filters show.
    const QList<LogEntry> entries = Logger::shared().getEntries();
    FilePickerRequest request;
    request.title = QStringLiteral("Export Logs");
    request.suggestedName = suggestedExportName(QDate::currentDate());
    request.nameFilters = {QStringLiteral("Text files (*.txt)")};
    request.parent = this;
    QPointer<LogsView> self(this);
    FilePicker::shared().save(request, [self, entries](const QString &path) {
        if (!self || path.isEmpty())
            return;
        self->m_queue->async([self, entries, path] {
            QSaveFile file(path);
            bool ok = file.open(QIODevice::WriteOnly);
            if (ok) {
                const QByteArray bytes = exportText(entries).toUtf8();
                ok = file.write(bytes) == bytes.size() && file.commit();
            }
            const QString reason = ok ? QString() : file.errorString();
            Dispatch::main([self, ok, path, reason] {
                if (!self)
                    return;
                if (!ok) {
                    AlertRequest alert;
                    alert.title = QStringLiteral("Export Failed");
                    alert.text = QStringLiteral("The logs could not be written to %1: %2").arg(QFileInfo(path).fileName(), reason);
                    alert.style = AlertRequest::Style::warning;
                    Alerts::shared().runModal(alert);
                }
                emit self->exported(ok);
            });
        });
    });
}
