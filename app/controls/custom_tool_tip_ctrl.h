#pragma once
// The main window's hints: a bold label per button and, for the four buttons
// that have keyboard shortcuts, a longer description. Hints show only while
// the control is active. User-interface thread only.
#include <functional>
#include <map>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class CCustomToolTipCtrl : public QObject {
    Q_OBJECT
public:
    // Localized text of a string id with its English default.
    using TTextLoader = std::function<QString(unsigned id, const wchar_t* english)>;

    explicit CCustomToolTipCtrl(QObject* parent = nullptr);

    void SetTextLoader(TTextLoader loader) { m_loader = std::move(loader); }
    void AddTool(QWidget* tool, int controlId, const QString& label);
    void SetToolLabel(int controlId, const QString& label);
    void Activate(bool active);
    bool IsActive() const { return m_active; }
    // The description shown for a control id (empty for other controls).
    QString GetDescription(int controlId) const;
    // The whole hint of a tool as shown; empty while inactive.
    QString GetToolTipText(int controlId) const;
    // The control id of the hint shown last, 0 before any.
    int GetCurrentId() const { return m_currentId; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TTool {
        QPointer<QWidget> widget;
        QString label;
    };
    std::map<int, TTool> m_tools;
    TTextLoader m_loader;
    bool m_active = false;
    int m_currentId = 0;
};
