#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>

// Reads back the movies the recorders write, through GStreamer's own demuxers and decoders.
namespace MediaProbe {

struct Info
{
    QString error; // empty when the file could be read
    QString container;
    double duration = 0; // seconds
    QString videoCodec; // caps name, e.g. "video/x-h264"
    QString videoProfile;
    int width = 0;
    int height = 0;
    QString audioCodec; // caps name, e.g. "audio/mpeg"
    int audioMpegVersion = 0;
};

Info probe(const QString &path);

struct Decoded
{
    QString error;
    int frames = 0;
    double lastTimestamp = -1; // seconds, of the last decoded frame
    QImage frame; // the first frame at or after the asked time
    QList<QPointF> brightness; // per frame: its time in seconds, its mean grey level (0-255)
};

// Decodes every video frame of the movie.
Decoded decode(const QString &path, double frameAt = 0);

struct Sound
{
    QString error;
    double start = -1; // seconds, of the first sample
    int rate = 0;
    QList<float> samples; // mono, -1 to 1
};

// Decodes the movie's sound track.
Sound decodeSound(const QString &path);

} // namespace MediaProbe
