#pragma once
// One picture stretched over the control's area, optionally with a colour
// drawn transparent. The owner sets the colours and the flag, then loads.
#include <cstdint>

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tarvell::mfc {

class CPicBoxCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPicBoxCtrl(QWidget* parent = nullptr);

    // Loads picture 300 of the program's resources (":/pictures/300.png").
    void LoadPicture();
    // Takes a picture directly; a null picture leaves the control empty.
    void SetPicture(const QImage& image, int resourceId = 0);
    bool IsLoaded() const { return m_loaded; }

    QColor m_background;
    QColor m_transparentColor{Qt::black};
    bool m_transparent = false;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_resourceId = 0;
    QImage m_image;
    bool m_loaded = false;
};

} // namespace tarvell::mfc
