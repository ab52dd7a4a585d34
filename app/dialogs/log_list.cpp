#include "app/dialogs/log_list.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <algorithm>
#include <mutex>

#include "app/dialogs/dialog_texts.h"
#include "core/util/sys_utils.h"

using tarvell::logger::TLogLine;
using tarvell::logger::TSystemTime;

const QEvent::Type CLogList::kFlushLogLinesEvent = static_cast<QEvent::Type>(QEvent::User + 500);

namespace {

struct TColumn {
    std::uint32_t textId;
    const wchar_t* title;
    int width;
    Qt::Alignment alignment;
};

const TColumn kColumns[CLogListModel::kColumnCount] = {
    {100410, L"Time", 90, Qt::AlignLeft},
    {100411, L"Type", 60, Qt::AlignLeft},
    {100412, L"Thread", 50, Qt::AlignRight},
    {100413, L"Module", 100, Qt::AlignLeft},
    {100414, L"Message", 620, Qt::AlignLeft},
};

} // namespace

const wchar_t* GetLogLevelTag(std::int32_t level)
{
    static const wchar_t* const kTags[] = {L"OFFFF", L"FATAL", L"ERROR", L"WARNG", L"INFRM", L"DEBUG", L"TRACE"};
    if (level < 0 || level > 6)
        return L"XXXXX";
    return kTags[level];
}

QString FormatLogTime(const TSystemTime& time)
{
    return QString::asprintf("%02i:%02i:%02i:%03i", int(time.hour), int(time.minute), int(time.second),
                             int(time.milliseconds));
}

// ---------------------------------------------------------------- model

int CLogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CLogListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant CLogListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= kColumnCount)
        return {};
    const TRow& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.texts[index.column()];
    case Qt::ForegroundRole:
        return CLogList::GetLevelColor(row.level);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(kColumns[index.column()].alignment | Qt::AlignVCenter);
    case Qt::UserRole:
        return row.level;
    default:
        return {};
    }
}

QVariant CLogListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount)
        return {};
    if (role == Qt::DisplayRole)
        return m_headers[section];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(kColumns[section].alignment | Qt::AlignVCenter);
    return {};
}

void CLogListModel::AppendRows(std::vector<TRow> rows)
{
    if (rows.empty())
        return;
    const int first = rowCount();
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    endInsertRows();
}

void CLogListModel::DeleteAllItems()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void CLogListModel::SetHeaders(const QString (&headers)[kColumnCount])
{
    for (int i = 0; i < kColumnCount; ++i)
        m_headers[i] = headers[i];
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

// ---------------------------------------------------------------- list

CLogList::CLogList(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("102"));
    m_model = new CLogListModel(this);
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setSortingEnabled(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setStretchLastSection(false);
    for (int i = 0; i < CLogListModel::kColumnCount; ++i)
        setColumnWidth(i, kColumns[i].width);

    m_menu = new QMenu(this);
    m_clearAll = m_menu->addAction(QString());
    m_clearAll->setObjectName(QStringLiteral("32772"));
    m_copyLine = m_menu->addAction(QString());
    m_copyLine->setObjectName(QStringLiteral("32774"));
    m_copyAll = m_menu->addAction(QString());
    m_copyAll->setObjectName(QStringLiteral("32776"));
    m_menu->addSeparator();
    m_goToApp = m_menu->addAction(QString());
    m_goToApp->setObjectName(QStringLiteral("32778"));
    connect(m_clearAll, &QAction::triggered, this, &CLogList::DeleteAllItems);
    connect(m_copyLine, &QAction::triggered, this, &CLogList::CopySelectedLines);
    connect(m_copyAll, &QAction::triggered, this, &CLogList::CopyAllLines);
    connect(m_goToApp, &QAction::triggered, this, &CLogList::GoToApplicationWindow);

    UpdateCultureTexts();

    std::lock_guard<tarvell::sys::CSafeDataHolder<TQueue>> g(m_queue);
    m_queue.Value().target = this;
}

CLogList::~CLogList()
{
    // From here on a logging thread only queues; the events already posted
    // die with this object.
    std::lock_guard<tarvell::sys::CSafeDataHolder<TQueue>> g(m_queue);
    m_queue.Value().target = nullptr;
}

void CLogList::EnqueueLogLine(const TSystemTime* localTime, std::uint32_t threadId, tarvell::logger::TLogLevel level,
                              const wchar_t* source, const wchar_t* message)
{
    TLogLine line;
    if (localTime != nullptr)
        line.time = *localTime;
    line.threadId = threadId;
    line.level = level;
    line.source = source != nullptr ? source : L"";
    line.message = message != nullptr ? message : L"";

    std::lock_guard<tarvell::sys::CSafeDataHolder<TQueue>> g(m_queue);
    TQueue& queue = m_queue.Value();
    queue.lines.push_back(std::move(line));
    if (queue.target != nullptr && !queue.flushPosted) {
        queue.flushPosted = true;
        QCoreApplication::postEvent(queue.target, new QEvent(kFlushLogLinesEvent));
    }
}

bool CLogList::event(QEvent* e)
{
    if (e->type() == kFlushLogLinesEvent) {
        FlushLogLines();
        return true;
    }
    return QTableView::event(e);
}

void CLogList::FlushLogLines()
{
    if (m_model->rowCount() > kMaxRows)
        m_model->DeleteAllItems();

    std::vector<TLogLine> lines;
    {
        std::lock_guard<tarvell::sys::CSafeDataHolder<TQueue>> g(m_queue);
        lines.swap(m_queue.Value().lines);
        m_queue.Value().flushPosted = false;
    }
    std::vector<CLogListModel::TRow> rows;
    rows.reserve(lines.size());
    for (const TLogLine& line : lines) {
        CLogListModel::TRow row;
        row.level = line.level;
        row.texts[0] = FormatLogTime(line.time);
        row.texts[1] = QString::fromWCharArray(GetLogLevelTag(line.level));
        row.texts[2] = QStringLiteral("0x") + QString::number(line.threadId, 16);
        row.texts[3] = QString::fromStdWString(line.source);
        row.texts[4] = QString::fromStdWString(line.message);
        rows.push_back(std::move(row));
    }
    m_model->AppendRows(std::move(rows));
    scrollToBottom();
}

void CLogList::DeleteAllItems() { m_model->DeleteAllItems(); }

QColor CLogList::GetLevelColor(std::int32_t level)
{
    switch (level) {
    case 1:
        return QColor(150, 0, 0);
    case 2:
        return QColor(255, 0, 0);
    case 3:
        return QColor(85, 85, 0);
    case 4:
        return QColor(0, 85, 0);
    case 5:
        return QColor(20, 20, 255);
    case 6:
        return QColor(0, 0, 130);
    default:
        return QColor(0, 0, 0);
    }
}

void CLogList::CopyRows(const std::vector<int>& rows)
{
    if (m_model->rowCount() == 0 || selectionModel()->selectedRows().isEmpty())
        return;
    std::wstring text;
    for (const int r : rows) {
        const CLogListModel::TRow& row = m_model->Row(r);
        for (int c = 0; c < CLogListModel::kColumnCount; ++c) {
            if (c > 0)
                text += L",\t";
            text += row.texts[c].toStdWString();
        }
        text += L"\r\n";
    }
    tarvell::util::SetClipboardText(text);
}

void CLogList::CopySelectedLines()
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    CopyRows(rows);
}

void CLogList::CopyAllLines()
{
    std::vector<int> rows(static_cast<std::size_t>(m_model->rowCount()));
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<int>(i);
    CopyRows(rows);
}

void CLogList::contextMenuEvent(QContextMenuEvent* e)
{
    m_menu->exec(e->globalPos());
    setFocus();
}

void CLogList::UpdateCultureTexts()
{
    QString headers[CLogListModel::kColumnCount];
    for (int i = 0; i < CLogListModel::kColumnCount; ++i)
        headers[i] = apputil::LoadDlgString(kColumns[i].textId, kColumns[i].title);
    m_model->SetHeaders(headers);
    m_clearAll->setText(apputil::LoadDlgString(100400, L"Clear All Logs"));
    m_copyLine->setText(apputil::LoadDlgString(100401, L"Copy Current Log Line"));
    m_copyAll->setText(apputil::LoadDlgString(100402, L"Copy All Log Lines"));
    m_goToApp->setText(apputil::LoadDlgString(100403, L"Go to Application Window"));
}
