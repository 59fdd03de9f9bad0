/*
 * Connects a camera to the previews that show it, and tells the camera how large its preview
 * frames need to be. Frames go straight from the camera's signal to the preview; visibility and
 * size travel back through an event filter on the preview, and a change there has the wanted size
 * worked out again from the list of previews.
 */
#include "previewfeed.h"

#include "camerapreview.h"
#include "camerarecorder.h"

#include <QEvent>
#include <QList>
#include <QPointer>

namespace {

// The previews attached to one camera. The camera makes preview frames only while one of them
// is visible, at the size of the largest.
class PreviewDemand : public QObject
{
public:
    explicit PreviewDemand(CameraRecorder &camera)
        : QObject(&camera)
        , m_camera(camera)
    { }

    static PreviewDemand &of(CameraRecorder &camera)
    {
        if (auto *demand = camera.findChild<PreviewDemand *>(QString(), Qt::FindDirectChildrenOnly))
            return *demand;
        return *new PreviewDemand(camera);
    }

    void add(CameraPreview *preview)
    {
        m_previews.append(preview);
        preview->installEventFilter(this);
        // Still visible, as far as it says, while it is being destroyed.
        connect(preview, &QObject::destroyed, this, [this](QObject *gone) {
            m_previews.removeIf([gone](const QPointer<CameraPreview> &p) {
                return p.isNull() || static_cast<QObject *>(p.data()) == gone;
            });
            update();
        });
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Resize:
        // Moving to another screen can change the pixel ratio, and so the pixels needed, without a
        // resize.
        case QEvent::ScreenChangeInternal:
            update();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Works in device pixels and takes the largest width and height separately: 400 x 250 at ratio
    // 2 and 600 x 600 at ratio 1 give 800 x 600. With no preview visible, the invalid QSize it
    // starts from is passed on.
    void update()
    {
        QSize largest;
        m_previews.removeIf([](const QPointer<CameraPreview> &p) { return p.isNull(); });
        for (const QPointer<CameraPreview> &preview : std::as_const(m_previews)) {
            if (!preview->isVisible())
                continue;
            const QSize size = preview->size() * preview->devicePixelRatioF();
            largest = largest.expandedTo(size);
        }
        m_camera.setPreviewSize(largest);
    }

    CameraRecorder &m_camera;
    QList<QPointer<CameraPreview>> m_previews;
};

} // namespace

namespace PreviewFeed {

void attach(CameraRecorder &camera, CameraPreview *preview)
{
    // The last frame fills the preview at once, rather than leaving it without a picture until the
    // next one arrives.
    const QImage latest = camera.latestFrame();
    if (!latest.isNull())
        preview->setFrame(latest);
    QObject::connect(
        &camera, &CameraRecorder::previewFrameChanged, preview, &CameraPreview::setFrame);
    PreviewDemand::of(camera).add(preview);
}

} // namespace PreviewFeed
