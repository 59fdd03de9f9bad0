#pragma once

#include <QImage>
#include <QWidget>

// The live camera picture, mirrored and filling the widget (cropped, not letterboxed), with
// rounded corners. Frames arrive through setFrame().
class CameraPreview : public QWidget
{
    Q_OBJECT

public:
    explicit CameraPreview(QWidget *parent = nullptr, qreal cornerRadius = 8);

    QImage frame() const { return m_frame; }
    // Words shown on the black while there is no picture (no camera, say); none by default.
    void setPlaceholder(const QString &text);
    QString placeholder() const { return m_placeholder; }

    // The part of a frame of this size that fills the target when scaled to cover it.
    static QRectF fillSource(const QSizeF &frame, const QSizeF &target);

public Q_SLOTS:
    void setFrame(const QImage &frame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_frame;
    QString m_placeholder;
    qreal m_radius;
};
