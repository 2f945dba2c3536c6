/*
 * Builds the log page and keeps its table in step with the logger. A refresh takes the filter text
 * and level from the widgets, has m_queue read, filter and measure the entries, and passes the
 * result back to applyRows, which swaps it into the model. Logger notifications, filter changes
 * and clearing all start such a refresh, and exports write their file on the same queue. Work may
 * outlast the view, so its tasks hold a QPointer or the shared m_alive flag instead of a plain
 * pointer.
 */
#include "diagnostics/LogsView.h"

#include "core/Dispatch.h"
#include "design/AccessibleControls.h"
#include "design/DesignColors.h"
#include "diagnostics/LogsTableModel.h"
#include "platform/Alerts.h"
#include "platform/FilePicker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// HexRgb gives #rrggbb without alpha, so a translucent colour would enter the style sheets as an
// opaque one.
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
        // The option is const, so a copy is narrowed: a cell 100 wide is painted in the 84 between
        // its insets.
        QStyleOptionViewItem inset(option);
        inset.rect.adjust(kInset, 0, -kInset, 0);
        QStyledItemDelegate::paint(painter, inset, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Asks for the 16 that paint takes away, or text of exactly the hinted width would be cut
        // short.
        return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * kInset, 0);
    }
    static constexpr int kInset = 8;
};

// The width a cell needs for text in font: the delegate's inset and the style's text margins.
int cellWidth(const QWidget *view, const QFont &font, const QString &text)
{
    // Item views keep this style metric plus one pixel free on each side of the text. With a
    // metric of 2 the margin is 3, and the cell gets 2 * (8 + 3) + 2 = 24 more than its text.
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return QFontMetrics(font).horizontalAdvance(text) + 2 * (InsetDelegate::kInset + margin) + 2;
}

} // namespace

// Runs from least to most severe. applyLevel compares positions in this list and minimumLevel
// looks pop-up choices up in it, so a changed order changes what both let through.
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
    // refreshLogs reads the filter field and level box that setupUI creates, so it comes after it.
    // The observers are registered before the first read, so entries logged in between still cause
    // a refresh.
    setupUI();
    setupObservers();
    refreshLogs();
}

LogsView::~LogsView()
{
    // Queued refreshes own a share of this flag, so those that have not begun can still read it
    // once the view is gone, and then skip their work.
    m_alive->store(false);
    for (NotificationCenter::Token t : m_observers)
        NotificationCenter::defaultCenter().removeObserver(t);
}

void LogsView::setupUI()
{
    setObjectName(QStringLiteral("logsView"));
    // A plain QWidget subclass paints a style sheet background only with this attribute set. The
    // #logsView selector keeps the colour from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#logsView { background: %1; }").arg(css(DesignColors::bgSoft())));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("logsHeader"));
    header->setAttribute(Qt::WA_StyledBackground, true);
    header->setStyleSheet(QStringLiteral("#logsHeader { background: %1; }").arg(css(DesignColors::bgCard())));
    header->setFixedHeight(kHeaderHeight);
    // Its controls move below the title rather than widen the page.
    header->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_header = header;
    auto *grid = new QGridLayout(header);
    grid->setContentsMargins(16, 0, 16, 0);
    grid->setSpacing(0);
    // One container holds all the controls, so that placeHeaderControls can move them between the
    // lines as a single grid item.
    m_headerControls = new QWidget(header);
    auto *row = new QHBoxLayout(m_headerControls);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *title = new QLabel(QStringLiteral("📋 Application Logs"), header);
    m_headerTitle = title;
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
    // The order is tied to levelOrder: index 0 means no minimum, and index n above it means
    // position n - 1 there.
    m_levelFilter->addItems({QStringLiteral("All Levels"), QStringLiteral("DEBUG+"), QStringLiteral("INFO+"),
        QStringLiteral("WARN+"), QStringLiteral("ERROR")});
    m_levelFilter->setCurrentIndex(0);
    m_levelFilter->setFixedWidth(120);
    m_autoScrollButton = new QCheckBox(QStringLiteral("Auto-scroll"), header);
    m_autoScrollButton->setChecked(true);
    m_exportButton = new QPushButton(QStringLiteral("Export"), header);
    m_clearButton = new QPushButton(QStringLiteral("Clear"), header);
    grid->addWidget(title, 0, 0);
    row->addWidget(m_filterField);
    row->addSpacing(12);
    row->addWidget(m_levelFilter);
    row->addSpacing(20);
    row->addWidget(m_autoScrollButton);
    row->addStretch(1);
    row->addWidget(m_exportButton);
    row->addSpacing(8);
    row->addWidget(m_clearButton);
    // Comes after the row is filled and the title font set, because it measures both. This first
    // call also puts the controls into the grid.
    placeHeaderControls();
    layout->addWidget(header);

    m_model = new LogsTableModel(this);
    m_tableView = new QTableView(this);
    m_tableView->setAccessibleName(QStringLiteral("Log entries"));
    m_tableView->setModel(m_model);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The same 24 is the least that rowHeight returns and the height applyRows leaves alone, so
    // the three have to change together.
    m_tableView->verticalHeader()->setDefaultSectionSize(24);
    m_tableView->horizontalHeader()->setSectionsMovable(false);
    m_tableView->horizontalHeader()->setMinimumSectionSize(60);
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(true);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The arrows move inside the table; Tab leaves it, and its row then no longer reads as focused.
    m_tableView->setTabKeyNavigation(false);
    AccessibleControls::focusesItsItemOnlyWhileFocused(m_tableView);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setStyleSheet(QStringLiteral("QTableView { background: %1; border: none; }").arg(css(DesignColors::bgSoft())));
    // A view does not take ownership of its delegate, so the table is made its parent as well.
    m_tableView->setItemDelegate(new InsetDelegate(m_tableView));
    // At least as wide as the longest time and level in the cells' own font, padding included.
    QFont cell = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    cell.setPointSize(11);
    QFont bold = cell;
    bold.setWeight(QFont::DemiBold);
    // One width for each Column value, in the order of the enum. The 600 for the message is only a
    // start, as the Stretch mode set below replaces it.
    const int widths[] = {std::max(100, cellWidth(m_tableView, cell, QStringLiteral("00:00:00.000"))),
        std::max(70, cellWidth(m_tableView, bold, QStringLiteral("ERROR"))), 150, 600};
    for (int c = 0; c < LogsTableModel::columnCount_; ++c)
        m_tableView->setColumnWidth(c, widths[c]);
    // The message takes the width the others leave, so it wraps or ends with "…" inside the view.
    m_tableView->horizontalHeader()->setSectionResizeMode(LogsTableModel::messageColumn, QHeaderView::Stretch);
    layout->addWidget(m_tableView, 1);

    // A text field reports Return, not each keystroke.
    connect(m_filterField, &QLineEdit::returnPressed, this, &LogsView::filterChanged);
    // Connected only now, so that filling the box above, which changes its current index, does not
    // start a refresh during setup.
    connect(m_levelFilter, &QComboBox::currentIndexChanged, this, &LogsView::levelFilterChanged);
    connect(m_autoScrollButton, &QCheckBox::toggled, this, &LogsView::autoScrollToggled);
    connect(m_exportButton, &QPushButton::clicked, this, &LogsView::exportLogs);
    connect(m_clearButton, &QPushButton::clicked, this, &LogsView::clearLogs);
}

void LogsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHeaderControls();
}

// The controls follow the title on one line when they fit beside it, else on a line of their own.
void LogsView::placeHeaderControls()
{
    auto *grid = static_cast<QGridLayout *>(m_header->layout());
    const QMargins margins = grid->contentsMargins();
    // With a title 200 wide and controls that need at least 480, one line takes 16 + 200 + 20 +
    // 480 + 16 = 732, so a page of 731 wraps.
    const int oneLine = margins.left() + m_headerTitle->sizeHint().width() + kTitleGap
        + m_headerControls->minimumSizeHint().width() + margins.right();
    const bool wrapped = width() < oneLine;
    // Resizing calls this often, so an unchanged state ends here. The indexOf test lets the first
    // call through: m_headerWrapped starts as false, and on a wide page the controls would
    // otherwise never be added.
    if (grid->indexOf(m_headerControls) >= 0 && wrapped == m_headerWrapped)
        return;
    m_headerWrapped = wrapped;
    grid->removeWidget(m_headerControls);
    if (wrapped) {
        // The gap column matters only between title and controls on one line. Wrapped, the
        // controls span all three columns of the second row, and the header grows to 50 + 36 = 86.
        grid->setColumnMinimumWidth(1, 0);
        grid->addWidget(m_headerControls, 1, 0, 1, 3);
        m_header->setFixedHeight(kHeaderHeight + kControlsLineHeight);
    } else {
        grid->setColumnMinimumWidth(1, kTitleGap);
        grid->addWidget(m_headerControls, 0, 2);
        m_header->setFixedHeight(kHeaderHeight);
    }
    grid->setColumnStretch(2, 1);
}

void LogsView::setupObservers()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    QPointer<LogsView> self(this);
    // Each of the three notifications leads to a complete new read instead of an append, so
    // filters and a cleared log need no handling of their own here.
    for (const QString &name : {Logger::logEntriesBatchAdded, Logger::logEntryAdded, Logger::logsCleared}) {
        m_observers << center.addObserver(name, [self](const Notification &) {
            if (self)
                self->refreshLogs();
        });
    }
}

std::optional<LogLevel> LogsView::minimumLevel(int index)
{
    // Index 3, "WARN+", gives position 2, which is warning. The -1 of a box without a selection
    // falls through to no minimum.
    if (index >= 1 && index <= 4)
        return levelOrder().at(index - 1);
    return std::nullopt;
}

QList<LogEntry> LogsView::applyLevel(const QList<LogEntry> &entries, std::optional<LogLevel> minimum)
{
    if (!minimum)
        return entries;
    // Positions serve as ranks: with warning as the minimum the floor is 2, so info at 1 is
    // dropped and error at 3 is kept.
    const qsizetype floor = levelOrder().indexOf(*minimum);
    QList<LogEntry> kept;
    kept.reserve(entries.size());
    // A level that is not in the list has position -1. It is raised to 0 and so treated like
    // debug, which passes only when debug is the minimum.
    for (const LogEntry &e : entries)
        if (std::max<qsizetype>(levelOrder().indexOf(e.level), 0) >= floor)
            kept.append(e);
    return kept;
}

int LogsView::rowHeight(const QString &message)
{
    // An estimate from the length alone, which needs no font or widget and so can be made off the
    // main thread. 170 characters count as 2 lines and give 40; 100 characters with a line break
    // count as 1 + 1 and also give 40. Line breaks add one line in total, however many there are.
    const int lines = int(message.size() / 80) + (message.contains('\n') ? 1 : 0);
    return std::max(20 * std::max(lines, 1), 24);
}

QString LogsView::exportText(const QList<LogEntry> &entries)
{
    QStringList lines;
    lines.reserve(entries.size());
    for (const LogEntry &e : entries)
        lines << e.formatted();
    // No line break follows the last entry, and an empty list gives an empty text.
    return lines.join('\n');
}

QString LogsView::suggestedExportName(const QDate &today)
{
    // A fixed pattern: a locale's short date may hold "/", which cannot be in a file name.
    return QStringLiteral("quovell-logs-") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt");
}

const QList<LogEntry> &LogsView::filteredEntries() const
{
    // This refers to the model's own list, which the next applyRows replaces, so copy it if it has
    // to outlive a refresh.
    return m_model->entries();
}

void LogsView::refreshLogs()
{
    // Widgets may be read on the main thread only, so their values are copied before the work
    // moves to the queue.
    const QString filter = m_filterField->text();
    const std::optional<LogLevel> minimum = minimumLevel(m_levelFilter->currentIndex());
    std::shared_ptr<std::atomic<bool>> alive = m_alive;
    QPointer<LogsView> self(this);
    // Raised here and lowered in applyRows, so every path that ends in applyRows needs a matching
    // start.
    ++m_pendingRefreshes;
    m_queue->async([alive, self, filter, minimum] {
        // The atomic flag can be read on the queue while the view is being destroyed. The QPointer
        // is tested only after the return to the main thread, where the view lives.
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
    // Uses nothing but its arguments and the shared logger, as it runs off the main thread. The
    // heights line up with the returned entries index by index, and applyRows relies on that.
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
    // Rows of the default height are skipped, which saves a resize for each ordinary entry in a
    // long log.
    for (int i = 0; i < heights.size(); ++i)
        if (heights.at(i) != 24)
            rows->resizeSection(i, heights.at(i));
    // A table of under 50 rows follows the end wherever it was scrolled to. A longer one follows
    // only if the old content was within 50 pixels of its end: with a maximum of 1000, a value of
    // 950 still counts.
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
    // Switching it on does not scroll by itself; the next applyRows acts on it.
    m_isAutoScrolling = m_autoScrollButton->isChecked();
}

void LogsView::clearLogs()
{
    // Empties the shared log itself and not just the rows shown here, so other readers of the
    // logger lose the entries too.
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
    // The callback keeps its own copy of the entries, so what is logged while the picker is open
    // does not get into the file.
    FilePicker::shared().save(request, [self, entries](const QString &path) {
        // An empty path ends the export here, without a file and without the exported signal.
        if (!self || path.isEmpty())
            return;
        self->m_queue->async([self, entries, path] {
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // failed export leaves an existing file as it was.
            QSaveFile file(path);
            bool ok = file.open(QIODevice::WriteOnly);
            if (ok) {
                const QByteArray bytes = exportText(entries).toUtf8();
                // A short write counts as a failure and skips the commit, after which the
                // temporary file is discarded.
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
