#pragma once
// Shows the video's thumbnail, or a placeholder, scaled into its area with the
// picture's aspect ratio and drawn at the top-left corner on its background.
// Pictures come from the network, so decoding is bounded: DecodeImageFile
// refuses pictures whose pixels would take more than kMaxImageBytes, and can
// run on any thread (the window decodes off the user-interface thread and
// hands the result over with FitImage).
//
// Results: 0 success, 87 invalid parameter or unreadable picture, 2 no such
// file.
#include <cstdint>

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tarvell::mfc {

class CGdiPicBoxForFileCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxImageMegabytes = 64;

    explicit CGdiPicBoxForFileCtrl(QWidget* parent = nullptr);

    // Any thread: reads and decodes a picture file; 0, 87 or 2.
    static std::uint32_t DecodeImageFile(const QString& path, QImage& image);

    // UI thread: decodes the file and holds it scaled to the area.
    std::uint32_t LoadImageFile(const QString& path);
    // Holds the placeholder picture.
    std::uint32_t LoadDefaultImage();
    // Holds the picture, scaled down or up to fit the area.
    std::uint32_t FitImage(const QImage& image);

    const QImage& GetImage() const { return m_image; }
    bool IsDefaultImage() const { return m_default; }
    void SetBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    QColor m_background;
    bool m_default = false;
};

} // namespace tarvell::mfc
