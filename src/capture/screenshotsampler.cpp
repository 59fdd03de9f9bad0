/*
 * Reduces each screen picture to a small grey thumbnail and decides from thumbnails alone whether
 * the picture becomes a JPEG. A pass compares the current thumbnail with that of the pass before,
 * to see that the screen has settled, and with that of the last screen handed on, to see that it
 * is new. Both are kept between passes, so pictures must come in the order they were taken.
 */
#include "screenshotsampler.h"

#include <QBuffer>

#include <algorithm>
#include <cstdlib>

std::optional<QByteArray> ScreenshotSampler::pass(const QImage &picture)
{
    if (picture.isNull())
        return std::nullopt; // no screenshot: both thumbnails stay
    // The thumbnail of the whole picture equals that of its proportional screenshot; the
    // screenshot itself is made only for a screen that is handed on.
    const QByteArray current = thumbnail(picture);
    std::optional<QByteArray> jpeg;
    if (shouldEmit(m_previous, m_lastEmitted, current)) {
        const QImage shot = screenshot(picture);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (shot.save(&buffer, "JPEG", jpegQuality) && !bytes.isEmpty())
            jpeg = bytes;
        m_lastEmitted = current;
    }
    // Kept also when nothing was handed on: a changed screen needs a second, similar pass before
    // it counts as settled.
    m_previous = current;
    return jpeg;
}

QSize ScreenshotSampler::screenshotSize(QSize captured)
{
    // For 1920 x 1080 this gives 1080 * 1600 / 1920 = 900. The lower bounds of 1 rule out a
    // division by zero and a height of 0 for a very flat picture.
    const qint64 height
        = qint64(captured.height()) * screenshotWidth / std::max(1, captured.width());
    return QSize(screenshotWidth, int(std::max<qint64>(1, height)));
}

QImage ScreenshotSampler::screenshot(const QImage &picture)
{
    return picture.scaled(
        screenshotSize(picture.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray ScreenshotSampler::thumbnail(const QImage &image)
{
    if (image.isNull())
        return {};
    const QImage grey = image
                            .scaled(thumbnailWidth, thumbnailHeight, Qt::IgnoreAspectRatio,
                                Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    QByteArray bytes(thumbnailWidth * thumbnailHeight, Qt::Uninitialized);
    for (int y = 0; y < thumbnailHeight; ++y)
        std::copy_n(grey.constScanLine(y), thumbnailWidth, bytes.data() + y * thumbnailWidth);
    return bytes;
}

double ScreenshotSampler::difference(const QByteArray &a, const QByteArray &b)
{
    if (a.isEmpty() || a.size() != b.size())
        return 1.0;
    qint64 sum = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        sum += std::abs(int(quint8(a[i])) - int(quint8(b[i])));
    // A uniform shift of 5 grey levels gives 5 / 255 = 0.0196, still settled; 16 levels (0.063)
    // count as new.
    return double(sum) / double(a.size()) / 255.0;
}

bool ScreenshotSampler::shouldEmit(const std::optional<QByteArray> &previous,
    const std::optional<QByteArray> &lastEmitted, const QByteArray &current)
{
    // The first pass has no previous thumbnail and so emits nothing.
    return previous && difference(*previous, current) < settledBelow
        && (!lastEmitted || difference(*lastEmitted, current) >= newFrom);
}
