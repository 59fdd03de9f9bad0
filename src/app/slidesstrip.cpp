/*
 * Shows the number of captured screens above a horizontally scrolling row of thumbnails. setSlides
 * takes the full list on each update, refreshes the count when it moved, and passes the newest
 * slides to rebuild when they or the folder differ from what is on show. rebuild then discards the
 * old labels and decodes the files on the calling thread. The row's layout is the record of which
 * labels exist: thumbnails() reads them back from it, and rebuild deletes what that returns.
 */
#include "slidesstrip.h"

#include "focusring.h"
#include "fonts.h"
#include "plainlabel.h"
#include "textformat.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int thumbHeight = 60;
constexpr qreal thumbRadius = 4;

QPixmap thumbnail(const QString &path, qreal devicePixelRatio)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the height used for scaling is that of the
    // upright picture.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull() || image.height() == 0)
        return {};
    // Works in device pixels: at a ratio of 2 the picture is 120 pixels high and still takes 60
    // units in the layout.
    const int height = int(thumbHeight * devicePixelRatio);
    const QImage scaled = image.scaledToHeight(height, Qt::SmoothTransformation);
    QPixmap rounded(scaled.size());
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(
        QRectF(rounded.rect()), thumbRadius * devicePixelRatio, thumbRadius * devicePixelRatio);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, scaled);
    painter.end();
    // Set after painting, so that the clip and the drawing above use plain device pixels.
    rounded.setDevicePixelRatio(devicePixelRatio);
    return rounded;
}

} // namespace

SlidesStrip::SlidesStrip(QWidget *parent)
    : QWidget(parent)
    , m_count(PlainLabel::make({}, Fonts::caption(), Roles::Color::secondary, this, false))
    , m_row(new QWidget)
    , m_rowLayout(new QHBoxLayout(m_row))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_count->setObjectName(QStringLiteral("presenting.slidesCount"));
    column->addWidget(m_count);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(6);
    // The stretch stays last in the row; thumbnails go in before it and so pack to the left.
    m_rowLayout->addStretch(1);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("presenting.slides"));
    scroll->setAccessibleName(tr("Screens captured"));
    FocusRing::attach(scroll);
    scroll->setWidget(m_row);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Leaves room below the thumbnails for the horizontal scroll bar.
    scroll->setFixedHeight(thumbHeight + scroll->horizontalScrollBar()->sizeHint().height() + 4);
    column->addWidget(scroll);
    // m_countShown starts at -1, so even an empty list writes the label: "Screens captured: 0".
    setSlides({}, std::nullopt);
}

QString SlidesStrip::countLabel(qsizetype count)
{
    return QStringLiteral("Screens captured: ") + cformat("%lld", static_cast<long long>(count));
}

void SlidesStrip::setSlides(const QList<SlideCapture> &slides, const std::optional<QString> &folder)
{
    if (slides.size() != m_countShown) {
        m_countShown = slides.size();
        m_count->setText(countLabel(slides.size()));
    }
    // With 15 slides this skips 3 and keeps 12; with 5 it skips none.
    const QList<SlideCapture> shown
        = slides.mid(std::max<qsizetype>(0, slides.size() - shownLimit));
    // The files are read again only when the twelve slides or the folder change.
    if (m_built && shown == m_shown && folder == m_folder)
        return;
    rebuild(shown, folder);
}

void SlidesStrip::rebuild(const QList<SlideCapture> &shown, const std::optional<QString> &folder)
{
    // Recorded before any file is read: a file that fails now is not tried again until the slides
    // or the folder change.
    m_built = true;
    m_shown = shown;
    m_folder = folder;
    ++m_rebuilds;
    // thumbnails() returns a list of its own, so emptying the layout does not disturb this loop.
    for (QLabel *old : thumbnails()) {
        m_rowLayout->removeWidget(old);
        delete old;
    }
    if (!folder)
        return;
    int at = 0;
    for (const SlideCapture &slide : shown) {
        const std::optional<QString> path = slideFilePath(*folder, slide.file);
        if (!path)
            continue;
        const QPixmap picture = thumbnail(*path, devicePixelRatioF());
        if (picture.isNull())
            continue;
        auto *label = new QLabel(m_row);
        label->setObjectName(QStringLiteral("presenting.slide"));
        label->setPixmap(picture);
        label->setFixedSize(picture.deviceIndependentSize().toSize());
        label->setToolTip(formatClock(slide.time));
        // The position advances only for labels really added, so skipped slides leave no gap.
        m_rowLayout->insertWidget(at++, label);
    }
}

QString SlidesStrip::countText() const
{
    return m_count->text();
}

QList<QLabel *> SlidesStrip::thumbnails() const
{
    QList<QLabel *> labels;
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        // The stretch has no widget, so the cast gives null and it is passed over.
        if (auto *label = qobject_cast<QLabel *>(m_rowLayout->itemAt(i)->widget()))
            labels.append(label);
    }
    return labels;
}
