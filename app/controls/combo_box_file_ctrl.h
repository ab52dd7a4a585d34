#pragma once
// The main window's output-folder box: a history box that takes files and
// folders dropped from the desktop and reports each through its callback, and
// keeps Enter from reaching the dialog's default button.
#include "app/controls/combo_box_history_ctrl.h"
#include "app/controls/drop_files_callback.h"

namespace tarvell::mfc {

class CComboBoxFileCtrl : public CComboBoxHistoryCtrl {
    Q_OBJECT
public:
    explicit CComboBoxFileCtrl(QWidget* parent = nullptr);

    // Not owned; null for none.
    void SetCallback(CDropFilesCallback* callback, int cookie = 0)
    {
        m_callback = callback;
        m_cookie = cookie;
    }
    // Hands the current text to the callback's OnPathEntered.
    virtual void NotifyPathEntered();
    // Reports each local path in order, as a drop does.
    void DropPaths(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CDropFilesCallback* m_callback = nullptr;
    int m_cookie = 0;
};

} // namespace tarvell::mfc
