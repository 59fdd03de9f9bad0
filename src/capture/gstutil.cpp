/*
 * Wraps the GStreamer calls that need care with ownership or threads. Error messages become plain
 * text or a yes/no answer, and a launch description becomes a bin with one output. The forwarder
 * takes messages on whichever thread posts them, shows them to the observer there, and queues them
 * for the handler on the context's thread. Its state is shared with the queued calls, so they can
 * outlive the forwarder and still find out that it is gone.
 */
#include "gstutil.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>

namespace GstUtil {

bool ensureInitialized()
{
    // The static local makes concurrent first callers wait for one attempt. A failure is
    // remembered too: later calls return false without trying again.
    static const bool initialized = [] {
        GError *error = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error)
            g_error_free(error);
        return ok;
    }();
    return initialized;
}

QString messageText(GstMessage *message)
{
    GError *error = nullptr;
    gchar *debug = nullptr;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR:
        gst_message_parse_error(message, &error, &debug);
        break;
    case GST_MESSAGE_WARNING:
        gst_message_parse_warning(message, &error, &debug);
        break;
    default:
        // Nothing has been parsed yet, so there is nothing to free here.
        return {};
    }
    // A full disk reads as what it is, whichever element met it first.
    const QString text = !error ? QString()
        : g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT)
        ? QStringLiteral("the disk is full.")
        : QString::fromUtf8(error->message);
    g_clear_error(&error);
    g_free(debug);
    return text;
}

bool isFlowError(GstMessage *message)
{
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ERROR)
        return false;
    GError *error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    // Compares domain and code, not the text. A full disk is a resource error, so it gives false
    // here.
    const bool flow = error && g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_FAILED);
    g_clear_error(&error);
    return flow;
}

bool isWithin(GstObject *object, GstObject *ancestor)
{
    return object && ancestor
        && (object == ancestor || gst_object_has_as_ancestor(object, ancestor));
}

std::optional<QString> sourceFromEnvironment(const char *name)
{
    // Trimming first makes a value of only spaces count as unset.
    const QString value = qEnvironmentVariable(name).trimmed();
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

GstElement *sourceBin(const QString &description, QString *error)
{
    ensureInitialized();
    // A description may end in bare caps ("videotestsrc ! video/x-raw,width=640"), which the
    // parser reads as caps only between two elements.
    const QByteArray text = (description + QStringLiteral(" ! capsfilter")).toUtf8();
    GError *parseError = nullptr;
    GstElement *bin = gst_parse_bin_from_description(text.constData(), TRUE, &parseError);
    // The parser can return a bin and still report an error; such a partial bin is released and
    // counts as failure.
    if (!bin || parseError) {
        if (error)
            *error = parseError ? QString::fromUtf8(parseError->message)
                                : QStringLiteral("cannot build \"%1\"").arg(description);
        g_clear_error(&parseError);
        if (bin)
            gst_object_unref(bin);
        return nullptr;
    }
    GstPad *src = gst_element_get_static_pad(bin, "src");
    if (!src) {
        if (error)
            *error = QStringLiteral("\"%1\" has no free output").arg(description);
        gst_object_unref(bin);
        return nullptr;
    }
    // The lookup returned a reference of its own; the bin keeps the pad.
    gst_object_unref(src);
    return bin;
}

// The constructor fills in everything before it installs the sync handler. Afterwards only alive
// changes, which is why it alone is atomic.
struct BusForwarder::Shared
{
    QObject *context = nullptr;
    std::function<void(GstMessage *)> handler;
    std::function<void(GstMessage *)> observer;
    std::atomic<bool> alive { true };
};

namespace {

struct HandlerData
{
    std::shared_ptr<BusForwarder::Shared> shared;
};

} // namespace

BusForwarder::BusForwarder(GstElement *pipeline, QObject *context,
    std::function<void(GstMessage *)> handler, std::function<void(GstMessage *)> observer)
    : m_bus(gst_element_get_bus(pipeline))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->context = context;
    m_shared->handler = std::move(handler);
    m_shared->observer = std::move(observer);
    auto *data = new HandlerData { m_shared };
    gst_bus_set_sync_handler(
        m_bus,
        [](GstBus *, GstMessage *message, gpointer user) -> GstBusSyncReply {
            // The local copy keeps the state alive to the end of this call, even if the handler
            // data is deleted meanwhile.
            const std::shared_ptr<Shared> shared = static_cast<HandlerData *>(user)->shared;
            if (!shared->alive.load())
                return GST_BUS_DROP;
            if (shared->observer)
                shared->observer(message);
            std::shared_ptr<GstMessage> held(gst_message_ref(message), gst_message_unref);
            QMetaObject::invokeMethod(
                shared->context,
                [shared, held] {
                    // Checked again because the forwarder may have been destroyed between posting
                    // and delivery.
                    if (shared->alive.load())
                        shared->handler(held.get());
                },
                Qt::QueuedConnection);
            return GST_BUS_DROP;
        },
        data, [](gpointer user) { delete static_cast<HandlerData *>(user); });
}

BusForwarder::~BusForwarder()
{
    // Cleared first, so that calls already queued find it false and skip the handler. Removing the
    // sync handler then deletes its data through the destroy callback.
    m_shared->alive.store(false);
    gst_bus_set_sync_handler(m_bus, nullptr, nullptr, nullptr);
    gst_object_unref(m_bus);
}

} // namespace GstUtil
