// A streamed reply of N 8-character text deltas through the stream parser, against the least any
// reader of the stream does: the same lines split, parsed and their texts appended. Goal: within
// 3x, and the same ratio for 10,000 and 40,000 deltas (linear).

#include "messagestream.h"
#include "ratioreporter.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <map>

namespace {

// The parser is fed slices of this size, cut without regard to line ends, so an event can straddle
// two calls of feed.
constexpr qsizetype pieceSize = 16384;

QByteArray eventLine(const QJsonObject &event)
{
    // Compact JSON has no line breaks, so each event's data fits on the one line that plainAppend
    // parses; the empty line ends the event.
    return "event: " + event.value(u"type").toString().toUtf8()
        + "\ndata: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

const QByteArray &replyBytes(int deltas)
{
    static std::map<int, QByteArray> cache;
    // References into a std::map stay valid when other keys are added, so the reply for 10000
    // deltas survives building the one for 40000.
    QByteArray &bytes = cache[deltas];
    if (!bytes.isEmpty())
        return bytes;
    bytes += eventLine({ { "type", "content_block_start" }, { "index", 0 },
        { "content_block", QJsonObject { { "type", "text" }, { "text", "" } } } });
    for (int i = 0; i < deltas; ++i) {
        // Padding to seven digits plus a space keeps each text at 8 characters: i = 42 gives
        // "0000042 ".
        bytes += eventLine({ { "type", "content_block_delta" }, { "index", 0 },
            { "delta",
                QJsonObject { { "type", "text_delta" },
                    { "text", QStringLiteral("%1").arg(i, 7, 10, QChar(u'0')) + u' ' } } } });
    }
    bytes += eventLine({ { "type", "content_block_stop" }, { "index", 0 } });
    bytes += eventLine({ { "type", "message_delta" },
        { "delta", QJsonObject { { "stop_reason", "end_turn" } } } });
    return bytes;
}

void streamParser(benchmark::State &state)
{
    // Built before the timed loop, so generating the reply does not count.
    const QByteArray &bytes = replyBytes(int(state.range(0)));
    for (auto _ : state) {
        MessageStream stream;
        for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
            stream.feed(QByteArrayView(bytes).sliced(at, std::min(pieceSize, bytes.size() - at)));
        benchmark::DoNotOptimize(stream.finish());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void plainAppend(benchmark::State &state)
{
    const QByteArray &bytes = replyBytes(int(state.range(0)));
    for (auto _ : state) {
        QString text;
        for (qsizetype at = 0; at < bytes.size();) {
            qsizetype end = bytes.indexOf('\n', at);
            // Without a final line feed the rest is one line; at then becomes size + 1, which ends
            // the loop.
            if (end < 0)
                end = bytes.size();
            const QByteArrayView line = QByteArrayView(bytes).sliced(at, end - at);
            at = end + 1;
            if (!line.startsWith("data: "))
                continue;
            const QJsonObject event
                = QJsonDocument::fromJson(line.sliced(6).toByteArray()).object();
            // Missing keys read as empty, so events without a text, such as content_block_stop,
            // append nothing and need no check of their type.
            text += event.value(u"delta").toObject().value(u"text").toString();
        }
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

} // namespace

// The arguments become part of the benchmark names, as in streamParser/10000, which main uses to
// pair the runs; change both together.
BENCHMARK(streamParser)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(plainAppend)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return runWithRatios(argc, argv,
        { { "stream parser / split, parse and append, 10000 deltas", "streamParser/10000",
              "plainAppend/10000", 3.0 },
            { "stream parser / split, parse and append, 40000 deltas", "streamParser/40000",
                "plainAppend/40000", 3.0 } });
}
