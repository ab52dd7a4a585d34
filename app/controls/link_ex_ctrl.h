#pragma once
// A link label with its own background. The owner handles linkActivated.
#include <QColor>
#include <QLabel>

namespace tarvell::mfc {

class CLinkExCtrl : public QLabel {
    Q_OBJECT
public:
    explicit CLinkExCtrl(QWidget* parent = nullptr);
    void SetBackgroundColor(const QColor& color);
};

} // namespace tarvell::mfc
