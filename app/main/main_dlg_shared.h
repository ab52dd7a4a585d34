#pragma once
// What the files of the main window share: their includes and small helpers.
// Included only by the main window's own source files.
#include "app/main/main_dlg.h"

#include <cmath>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/controls/combo_box_file_ctrl.h"
#include "app/controls/combo_box_url_ctrl.h"
#include "app/controls/custom_tool_tip_ctrl.h"
#include "app/controls/desktop_alert_wnd.h"
#include "app/controls/gdi_pic_box_for_file_ctrl.h"
#include "app/controls/rich_edit_utils.h"
#include "app/controls/shell_opener.h"
#include "app/controls/static_ex_ctrl.h"
#include "app/main/main_messages.h"
#include "app/main/main_texts.h"
#include "app/main/output_file.h"
#include "app/main/proxy_settings.h"
#include "app/power/shutdown_due.h"
#include "app/settings/settings_io.h"
#include "app/util/file_name_utils.h"
#include "app/util/proxy_text.h"
#include "app/util/widget_utils.h"
#include "core/io/stream_base.h"
#include "core/io/stream_file.h"
#include "core/logger/log_record.h"
#include "core/settings/settings_changer.h"
#include "core/settings/settings_provider.h"
#include "core/util/os_version.h"
#include "core/util/path_utils.h"
#include "core/util/sys_utils.h"
#include "core/util/text_utils.h"
#include "download/http/url_helpers.h"
#include "localisation/errors/err_msg_builder.h"
#include "localisation/errors/system_messages.h"
#include "localisation/names/setting_names.h"
#include "recognition/dwnld/video_format.h"

using namespace mainmsg;
using tarvell::dwnld::TMediaFile;
using tarvell::dwnld::TMediaItem;
using tarvell::logger::LogDebug;
using tarvell::logger::LogError;
using tarvell::logger::LogInformation;
using tarvell::logger::LogTrace;
using tarvell::logger::LogWarning;
namespace names = tarvell::names;
namespace fs = std::filesystem;

namespace maindlg {

using TStateLock = std::lock_guard<tarvell::sys::CSafeDataHolder<CMainDlg::_TCurrState>>;

QString Q(const std::wstring& text);
std::wstring W(const QString& text);
fs::path NativePath(const std::wstring& path);
bool IsExistingFolder(const std::wstring& path);
bool IsExistingFile(const std::wstring& path);
// A folder that exists or could be made, with every missing level.
bool IsUsableFolder(const std::wstring& path);
void RemoveFileIfExists(const std::wstring& path);
// The folder of a file path, without its closing separator (the root keeps it).
std::wstring FolderOf(const std::wstring& path);
std::wstring ResultText(TResult result);
// The picture of a button: the program's artwork is the desktop theme's icons.
QIcon ButtonImage(int imageId);
void SetButtonImage(QAbstractButton* button, int imageId, const QString* text, bool show);
QPushButton* MakeButton(QWidget* parent, int id, const QString& text);

// The section spin box with its edit field reachable as its own control.
class CSectionSpin : public QSpinBox {
public:
    explicit CSectionSpin(QWidget* parent) : QSpinBox(parent) {}
    QLineEdit* Editor() const { return lineEdit(); }
};

} // namespace maindlg

using namespace maindlg;
