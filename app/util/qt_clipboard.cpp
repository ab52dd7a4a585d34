#include "app/util/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QThread>

namespace apputil {

namespace {

constexpr std::uint32_t kNoText = 1805;
constexpr std::uint32_t kAccessDenied = 5;

// The clipboard when the caller may use it, else the status to answer.
QClipboard* UsableClipboard(std::uint32_t& status)
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app) {
        status = kNoText;
        return nullptr;
    }
    if (QThread::currentThread() != app->thread()) {
        status = kAccessDenied;
        return nullptr;
    }
    status = 0;
    return QGuiApplication::clipboard();
}

} // namespace

std::uint32_t CQtClipboard::GetText(std::wstring& text)
{
    std::uint32_t status = 0;
    QClipboard* clipboard = UsableClipboard(status);
    if (!clipboard)
        return status;
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText())
        return kNoText;
    QString value = data->text();
    const qsizetype zero = value.indexOf(QChar(0));
    if (zero >= 0)
        value.truncate(zero);
    text = value.toStdWString();
    return 0;
}

std::uint32_t CQtClipboard::SetText(const std::wstring& text)
{
    std::uint32_t status = 0;
    QClipboard* clipboard = UsableClipboard(status);
    if (!clipboard)
        return status;
    clipboard->setText(QString::fromStdWString(text));
    return 0;
}

CQtClipboardInstaller::CQtClipboardInstaller()
    : m_previous(tarvell::util::SetClipboardProvider(std::make_shared<CQtClipboard>()))
{
}

CQtClipboardInstaller::~CQtClipboardInstaller()
{
    tarvell::util::SetClipboardProvider(m_previous);
}

} // namespace apputil
