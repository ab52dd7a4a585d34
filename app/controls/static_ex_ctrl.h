#pragma once
// A label with its own colours and an optional bold font.
#include <QColor>
#include <QLabel>

namespace tarvell::mfc {

class CStaticExCtrl : public QLabel {
    Q_OBJECT
public:
    explicit CStaticExCtrl(QWidget* parent = nullptr);
    void SetBold();
    void SetColors(const QColor& background, const QColor& text);
};

} // namespace tarvell::mfc
