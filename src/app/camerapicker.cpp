/*
 * Mirrors the recorder's camera list and selection in a combo box. The recorder holds the real
 * choice: picking an entry only sets its camera ID, and its change signal then refills the box and
 * restarts the preview.
 */
#include "camerapicker.h"

#include "camerarecorder.h"

#include <QComboBox>
#include <QFormLayout>
#include <QSignalBlocker>

CameraPicker::CameraPicker(CameraRecorder *camera, QWidget *parent)
    : QWidget(parent)
    , m_camera(camera)
    , m_box(new QComboBox(this))
{
    setObjectName(QStringLiteral("setup.cameraPicker"));
    m_box->setObjectName(QStringLiteral("setup.camera"));
    auto *form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(tr("Camera"), m_box);

    connect(m_camera, &CameraRecorder::camerasChanged, this, &CameraPicker::refill);
    connect(m_camera, &CameraRecorder::selectedCameraIDChanged, this, [this] {
        // The order matters: refill() sets the visibility that selectionChanged() tests.
        refill();
        selectionChanged();
    });
    connect(m_camera, &CameraRecorder::isRecordingChanged, this, &CameraPicker::refill);
    // activated is emitted for the user's choices only, not for setCurrentIndex, so refilling
    // cannot select a camera.
    connect(m_box, &QComboBox::activated, this,
        [this](int index) { m_camera->setSelectedCameraID(m_box->itemData(index).toString()); });
    refill();
}

void CameraPicker::refill()
{
    const QList<CameraDevice> cameras = m_camera->cameras();
    setVisible(cameras.size() >= 2);
    const QSignalBlocker blocker(m_box);
    m_box->clear();
    for (const CameraDevice &device : cameras)
        m_box->addItem(device.name, device.uniqueID);
    // findData gives -1 for an ID that is not listed, which leaves the box with nothing selected.
    m_box->setCurrentIndex(m_box->findData(m_camera->selectedCameraID()));
    m_box->setEnabled(!m_camera->isRecording());
}

void CameraPicker::selectionChanged()
{
    // Only a change while the picker is shown switches the camera, and never under a recording.
    if (isVisible() && !m_camera->isRecording())
        m_camera->start();
}
