/*
 * Tells from the box structure of a movie file whether its recording was finished, and rebuilds an
 * unfinished one with a GStreamer pipeline. repair() takes the movie's lock, asks state(), remuxes
 * into a work file, puts that copy through state() as well, syncs it and renames it over the
 * original. Errors travel as text, and an empty text lets the next step run. repairUnfinished()
 * does this for a list of paths away from the calling thread.
 */
#include "movierepair.h"

#include "gstutil.h"
#include "movielock.h"
#include "serialqueue.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

struct Box
{
    QByteArray type;
    qint64 offset = 0;
    qint64 size = 0; // header included
    int header = 8;
};

// The box at offset, when its header is whole and its size is sane; size 0 runs to the end.
std::optional<Box> readBox(QFile &file, qint64 offset, qint64 end)
{
    if (offset + 8 > end || !file.seek(offset))
        return std::nullopt;
    // Sixteen bytes cover both header forms; a short read near the end of the file still serves
    // the eight-byte form.
    const QByteArray head = file.read(16);
    if (head.size() < 8)
        return std::nullopt;
    auto be32 = [&head](int at) {
        return (quint32(uchar(head[at])) << 24) | (quint32(uchar(head[at + 1])) << 16)
            | (quint32(uchar(head[at + 2])) << 8) | quint32(uchar(head[at + 3]));
    };
    Box box { head.mid(4, 4), offset, be32(0), 8 };
    // A size field of 1 means that the real size follows as 64 bits, in bytes 8 to 15, which makes
    // the header 16 bytes long.
    if (box.size == 1) {
        if (head.size() < 16)
            return std::nullopt;
        box.size = qint64((quint64(be32(8)) << 32) | be32(12));
        box.header = 16;
    } else if (box.size == 0) {
        box.size = end - offset;
    }
    // Keeps the callers' walks moving forward: a size of 0 to 7, or a 64-bit one that turned
    // negative, would stall them or send them back. A box reaching past end is still returned, so
    // callers check that themselves.
    if (box.size < box.header)
        return std::nullopt;
    return box;
}

// Looks at direct children only. A moov at 32 with size 600 and an 8-byte header is searched from
// 40 up to 632.
bool hasChild(QFile &file, const Box &parent, const QByteArray &type)
{
    const qint64 end = parent.offset + parent.size;
    for (qint64 at = parent.offset + parent.header; at < end;) {
        const std::optional<Box> box = readBox(file, at, end);
        if (!box)
            return false;
        if (box->type == type)
            return true;
        at += box->size;
    }
    return false;
}

bool syncFile(const QString &path)
{
    // Read-only is enough for fsync() and also opens a directory, which repair() needs.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Each stream the demuxer finds goes through a queue of its own into the muxer.
void linkStream(GstElement *, GstPad *pad, gpointer user)
{
    auto *mux = static_cast<GstElement *>(user);
    // The demuxer names its pads after their kind: "video_0", "audio_0", ...
    gchar *name = gst_pad_get_name(pad);
    const char *templ = g_str_has_prefix(name, "video_")
        ? "video_%u"
        : (g_str_has_prefix(name, "audio_") ? "audio_%u" : nullptr);
    g_free(name);
    // Streams of other kinds stay unlinked and are left out of the copy.
    if (!templ)
        return;
    GstObject *pipeline = gst_element_get_parent(mux);
    GstElement *queue = gst_element_factory_make("queue", nullptr);
    gst_bin_add(GST_BIN(pipeline), queue);
    GstPad *queueSink = gst_element_get_static_pad(queue, "sink");
    GstPad *queueSrc = gst_element_get_static_pad(queue, "src");
    GstPad *muxPad = gst_element_request_pad_simple(mux, templ);
    // The pipeline is already starting when pads appear, so the late queue must catch up with its
    // state before data reaches it. Its output is linked before its input for the same reason.
    gst_element_sync_state_with_parent(queue);
    if (muxPad)
        gst_pad_link(queueSrc, muxPad);
    gst_pad_link(pad, queueSink);
    for (GstPad *p : { queueSink, queueSrc, muxPad }) {
        if (p)
            gst_object_unref(p);
    }
    gst_object_unref(pipeline);
}

// Copies every stream of the movie at from into a finished movie at to.
QString remux(const QString &from, const QString &to)
{
    if (!GstUtil::ensureInitialized())
        return QStringLiteral("GStreamer cannot be initialised.");
    GstElement *pipeline = gst_pipeline_new("movie-repair");
    GstElement *source = gst_element_factory_make("filesrc", nullptr);
    GstElement *demux = gst_element_factory_make("qtdemux", nullptr);
    GstElement *mux = gst_element_factory_make("qtmux", nullptr);
    GstElement *sink = gst_element_factory_make("filesink", nullptr);
    // Nothing is in the pipeline yet, so each element is released by itself; once added, they go
    // with the pipeline.
    if (!pipeline || !source || !demux || !mux || !sink) {
        for (GstElement *e : { pipeline, source, demux, mux, sink }) {
            if (e)
                gst_object_unref(e);
        }
        return QStringLiteral("the GStreamer movie elements are not installed.");
    }
    g_object_set(source, "location", QFile::encodeName(from).constData(), nullptr);
    g_object_set(sink, "location", QFile::encodeName(to).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, demux, mux, sink, nullptr);
    gst_element_link(source, demux);
    gst_element_link(mux, sink);
    // The demuxer has no source pads until it has read the movie's header, so its link to the
    // muxer is made then.
    g_signal_connect(demux, "pad-added", G_CALLBACK(linkStream), mux);

    QString error;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        error = QStringLiteral("the movie cannot be read.");
    GstBus *bus = gst_element_get_bus(pipeline);
    // No fixed limit for a long movie; only a copy that stops making progress is given up.
    qint64 written = -1;
    // The -1 in written matches no size, so the first look counts as progress. With a work file
    // stuck at 0 bytes, the first one-second wait leaves the count at 0 and the 31st brings it to
    // 30, which ends the copy.
    int idleSeconds = 0;
    while (error.isEmpty()) {
        GstMessage *message = gst_bus_timed_pop_filtered(
            bus, GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (message) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                error = GstUtil::messageText(message);
            gst_message_unref(message);
            break;
        }
        const qint64 size = QFileInfo(to).size();
        idleSeconds = size == written ? idleSeconds + 1 : 0;
        written = size;
        if (idleSeconds >= 30)
            error = QStringLiteral("the copy made no progress.");
    }
    gst_object_unref(bus);
    // Closes the work file before repair() examines it, and must precede the last unref.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return error;
}

} // namespace

MovieRepair::State MovieRepair::state(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return State::NotAMovie;
    const qint64 end = file.size();
    bool sawMoov = false;
    bool fragmented = false;
    bool sawFragment = false;
    QByteArray last;
    for (qint64 at = 0; at < end;) {
        const std::optional<Box> box = readBox(file, at, end);
        if (!box || box->offset + box->size > end) {
            // Cut inside a box: the process died while writing it.
            break;
        }
        if (box->type == "moov") {
            // An mvex box inside moov announces fragments; without it, a whole moov already
            // describes the entire movie.
            sawMoov = true;
            fragmented = hasChild(file, *box, "mvex");
        } else if (box->type == "moof") {
            sawFragment = true;
        }
        // Only whole boxes get here. In a file of 1000 bytes, an mfra at 900 with size 150 would
        // end at 1050, so last keeps the box before it and the movie counts as unfinished.
        last = box->type;
        at += box->size;
    }
    if (!sawMoov)
        return State::NotAMovie;
    if (!fragmented)
        return State::Finished;
    // A finished fragmented movie ends with its fragment index.
    if (last == "mfra")
        return State::Finished;
    // A header without a single whole moof has no pictures to save.
    return sawFragment ? State::Unfinished : State::NotAMovie;
}

MovieRepair::Result MovieRepair::repair(const QString &path)
{
    // Held to the end: a recorder writing the movie, or another repair of it, is never crossed.
    const MovieLock lock = MovieLock::forRepair(path);
    if (lock.outcome() == MovieLock::Outcome::busy)
        return { false, QStringLiteral("the movie is being recorded.") };
    // A finished movie and a file that is no movie both give repaired false with an empty error.
    if (state(path) != State::Unfinished)
        return {};
    // The same folder means the same file system, which rename() requires.
    const QString work = path + QLatin1String(workSuffix);
    QFile::remove(work); // left by a repair that was itself interrupted
    QString error = remux(path, work);
    if (error.isEmpty() && state(work) != State::Finished)
        error = QStringLiteral("the copy is not a finished movie.");
    // The data must reach the disk before the rename does, or a power cut could leave the movie's
    // name on an incomplete copy.
    if (error.isEmpty() && !syncFile(work))
        error = QStringLiteral("the copy cannot be written to the disk.");
    // rename() replaces the original in one step: at every moment one whole movie is in place.
    if (error.isEmpty()
        && std::rename(QFile::encodeName(work).constData(), QFile::encodeName(path).constData())
            != 0)
        error = QStringLiteral("the copy cannot replace the movie.");
    if (!error.isEmpty()) {
        QFile::remove(work);
        return { false, error };
    }
    // Makes the rename itself durable. Its result is not used, as the new movie is already in
    // place.
    syncFile(QFileInfo(path).absolutePath());
    return { true, {} };
}

QCoro::Task<QStringList> MovieRepair::repairUnfinished(QStringList paths)
{
    // Lives in the coroutine's frame, so it outlasts the job awaited below.
    SerialQueue queue;
    const QFuture<QStringList> job = queue.run([paths] {
        QStringList repaired;
        for (const QString &path : paths) {
            // A failed repair is passed over and the next path still gets its turn; its error text
            // is not reported.
            if (repair(path).repaired)
                repaired.append(path);
        }
        return repaired;
    });
    co_return co_await qCoro(job).waitForFinished();
}
