#pragma once

#include <gst/gst.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;

// Small pieces shared by the GStreamer-based recorders.
namespace GstUtil {

// Initialises GStreamer once per process, from any thread; false when it could not be.
bool ensureInitialized();

struct ObjectUnref
{
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};
template <typename T> using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// The GLib description carried by an error or warning message ("the disk is full." when a sink
// met a full disk), or the empty text.
QString messageText(GstMessage *message);
// True for the generic "Internal data stream error" that elements post when a push fails
// downstream: the element that met the real cause usually posts its own error too, which may
// arrive after this one when streaming threads race.
bool isFlowError(GstMessage *message);

// True when object is ancestor or lies inside it.
bool isWithin(GstObject *object, GstObject *ancestor);

// The non-blank launch description held by the environment variable name, if any.
std::optional<QString> sourceFromEnvironment(const char *name);

// A bin made from a launch description with its one unlinked source pad ghosted as "src";
// null, with *error set, when the description does not parse.
GstElement *sourceBin(const QString &description, QString *error);

// Hands every message posted on a pipeline's bus to handler on the thread of context, in order.
// Messages still queued when the forwarder is destroyed are dropped. The pipeline must be shut
// down (state NULL) before context is destroyed. observer, when set, sees each message first, at
// once, on the thread that posts it.
class BusForwarder
{
public:
    BusForwarder(GstElement *pipeline, QObject *context, std::function<void(GstMessage *)> handler,
        std::function<void(GstMessage *)> observer = {});
    ~BusForwarder();
    BusForwarder(const BusForwarder &) = delete;
    BusForwarder &operator=(const BusForwarder &) = delete;

    struct Shared;

private:
    GstBus *m_bus = nullptr;
    std::shared_ptr<Shared> m_shared;
};

} // namespace GstUtil
