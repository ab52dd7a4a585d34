#pragma once
// The desktop alert: a small frameless window at the bottom-right corner of
// the screen with a caption, an icon and a text, that closes by itself after
// the given time and says so with closed(). It never takes the focus.
#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace tarvell::mfc {

class CDesktopAlertWnd : public QWidget {
    Q_OBJECT
public:
    explicit CDesktopAlertWnd(QWidget* owner = nullptr);

    // Shows the alert; it closes itself after `autoCloseMs` milliseconds.
    void Create(const QIcon& icon, const QString& text, int autoCloseMs);
    void SetCaption(const QString& caption);
    QString GetText() const;
    QString GetCaption() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QLabel* m_caption = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace tarvell::mfc
