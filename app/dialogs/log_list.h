#pragma once
// The log window's list: five columns (time, level tag, thread, module,
// message), a text colour per level, a row cap and a context menu.
//
// Threads: EnqueueLogLine runs on any logging thread. It only appends to the
// queue and, unless one is already on its way, posts a flush event to the
// list, both under the queue lock; it never waits for the user-interface
// thread. A flush moves every queued line in one batch. Everything else runs on the
// user-interface thread. The destructor clears the post target under the
// queue lock before the widget goes, so a late line is kept in the queue
// and never posted to a deleted object.
#include <QAbstractTableModel>
#include <QColor>
#include <QEvent>
#include <QTableView>
#include <cstdint>
#include <vector>

#include "core/logger/log_line.h"
#include "core/sys/safe_data_holder.h"

class QMenu;
class QAction;

// The rows of the list.
class CLogListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumnCount = 5;

    struct TRow {
        QString texts[kColumnCount];
        std::int32_t level = 0; // the row's item data
    };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void AppendRows(std::vector<TRow> rows);
    void DeleteAllItems();
    void SetHeaders(const QString (&headers)[kColumnCount]);
    const TRow& Row(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

private:
    std::vector<TRow> m_rows;
    QString m_headers[kColumnCount];
};

class CLogList : public QTableView {
    Q_OBJECT
public:
    // Above this many rows the next flush empties the list first.
    static constexpr int kMaxRows = 9999;
    static const QEvent::Type kFlushLogLinesEvent; // WM_FLUSH_LOG_LINES

    explicit CLogList(QWidget* parent = nullptr);
    ~CLogList() override;

    // Any thread. Null texts become empty texts.
    void EnqueueLogLine(const tarvell::logger::TSystemTime* localTime, std::uint32_t threadId,
                        tarvell::logger::TLogLevel level, const wchar_t* source, const wchar_t* message);
    // Moves every queued line into the list.
    void FlushLogLines();

    void DeleteAllItems();
    // Both need at least one selected row; the rows go to the clipboard as
    // five fields joined by ",\t", each row ended by "\r\n".
    void CopySelectedLines();
    void CopyAllLines();
    void UpdateCultureTexts();

    CLogListModel* GetModel() const { return m_model; }
    QMenu* GetContextMenu() const { return m_menu; }
    // The text colour of a level (black for any level without one).
    static QColor GetLevelColor(std::int32_t level);

signals:
    // "Go to Application Window".
    void GoToApplicationWindow();

protected:
    bool event(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct TQueue {
        std::vector<tarvell::logger::TLogLine> lines;
        QObject* target = nullptr; // where flush events go; null once the list is going
        bool flushPosted = false;  // one flush event is on its way; it takes every line queued
    };

    void CopyRows(const std::vector<int>& rows);

    tarvell::sys::CSafeDataHolder<TQueue> m_queue;
    CLogListModel* m_model = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_clearAll = nullptr;   // 32772
    QAction* m_copyLine = nullptr;   // 32774
    QAction* m_copyAll = nullptr;    // 32776
    QAction* m_goToApp = nullptr;    // 32778
};

// Level tags, always five letters: "OFFFF" ... "TRACE", "XXXXX" for others.
const wchar_t* GetLogLevelTag(std::int32_t level);
// "hh:mm:ss:mmm".
QString FormatLogTime(const tarvell::logger::TSystemTime& time);
