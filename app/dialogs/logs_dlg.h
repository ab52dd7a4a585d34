#pragma once
// The log window: a modeless, resizable window that shows every line the
// logger delivers. It is a logger appender: Append runs on the logging
// thread and only queues the line in the list (see log_list.h).
//
// Lifetime: the owner removes the appender from the logger (which waits for
// every Append in flight) before it deletes the window. Closing the window
// only hides it.
#include <QDialog>
#include <QPointer>

#include "core/logger/logger_appender.h"
#include "localisation/culture/culture_advise_sink.h"
#include "localisation/culture/culture_advise_sink_holder.h"

class CLogList;

class CLogsDlg : public QDialog, public tarvell::logger::CLoggerAppender, public tarvell::i18n::CCultureAdviseSink {
    Q_OBJECT
public:
    // cultureHolder (may be null): where the window hears language changes;
    // it must outlive the window.
    explicit CLogsDlg(tarvell::i18n::CCultureAdviseSinkHolder* cultureHolder, QWidget* parent = nullptr);
    ~CLogsDlg() override;

    void Append(const tarvell::logger::TSystemTime* localTime, std::uint32_t threadId,
                tarvell::logger::TLogLevel level, const wchar_t* source, const wchar_t* message) override;
    void OnCultureChanged(std::uint32_t lcid, std::int32_t value) override;

    // The window that "Go to Application Window" brings forward.
    void SetMainWindow(QWidget* window) { m_mainWindow = window; }
    CLogList* GetList() const { return m_list; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AdjustLayout();
    void GoToApplicationWindow();

    tarvell::i18n::CCultureAdviseSinkHolder* m_cultureHolder;
    CLogList* m_list = nullptr; // 102
    QPointer<QWidget> m_mainWindow;
};
