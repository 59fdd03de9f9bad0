#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

// The change test of the screenshot loop. Each pass takes one screen picture; a JPEG of it is
// handed on when the screen has settled (hardly changed since the previous pass) on a picture that
// differs enough from the last one handed on. Not thread-safe; one pass at a time.
class ScreenshotSampler
{
public:
    static constexpr int screenshotWidth = 1600;
    static constexpr int jpegQuality = 72;
    static constexpr int thumbnailWidth = 32;
    static constexpr int thumbnailHeight = 20;
    static constexpr double settledBelow = 0.02;
    static constexpr double newFrom = 0.06;

    // One pass over a picture of the captured area: the JPEG to hand on, if any.
    std::optional<QByteArray> pass(const QImage &picture);

    // The screenshot's size for a captured area: 1600 wide, proportional height.
    static QSize screenshotSize(QSize captured);
    static QImage screenshot(const QImage &picture);
    // 640 grey bytes, 32 columns by 20 rows, the whole image stretched; empty for a null image.
    static QByteArray thumbnail(const QImage &image);
    // Mean absolute byte difference over 255; 1.0 when a is empty or the lengths differ.
    static double difference(const QByteArray &a, const QByteArray &b);
    // The emit rule, with previous the thumbnail of the last successful pass and lastEmitted that
    // of the last screen handed on (none before the first).
    static bool shouldEmit(const std::optional<QByteArray> &previous,
        const std::optional<QByteArray> &lastEmitted, const QByteArray &current);

private:
    std::optional<QByteArray> m_previous;
    std::optional<QByteArray> m_lastEmitted;
};
