#pragma once

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

// One camera offered to the picker.
struct CameraDevice
{
    // Stable for the same camera on the same port across runs, never a /dev/videoN path.
    QString uniqueID;
    QString name;

    bool operator==(const CameraDevice &) const = default;

    // What a device provider reports of one video source.
    struct Probe
    {
        QString provider; // the kind of provider (v4l2, PipeWire, ...)
        QString name;
        QHash<QString, QString> properties; // the device's text properties
    };

    struct Listed;

    // One entry per camera: providers in the order they first appear, each one's cameras in
    // device-node order. A camera offered by more than one provider is listed once, under its
    // first offer.
    static QList<Listed> fromProbes(const QList<Probe> &probes);

    // The selection after a refresh: selected when a listed camera has it, otherwise the first
    // camera's id, otherwise the empty text.
    static QString settledSelection(const QList<CameraDevice> &cameras, const QString &selected);
};

struct CameraDevice::Listed
{
    CameraDevice device;
    qsizetype probe = -1; // index into the probes
};

Q_DECLARE_METATYPE(CameraDevice)
