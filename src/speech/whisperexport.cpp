/*
 * Converts a Whisper model folder into the recogniser's files by writing out two neural network
 * graphs node by node and filling them with the folder's weights. The configuration is read and
 * checked first, because its sizes fix the shape of both graphs. A shared builder then adds layers
 * to a graph and passes tensors around by name: each step takes the names of its inputs and
 * returns the name of its output. The encoder graph is finished with metadata about the model and
 * its tokens, and the files are written one after another. Problems found on the way are thrown as
 * ModelError.
 */
#include "whisperexport.h"

#include "modelerror.h"
#include "onnxgraph.h"
#include "safetensors.h"
#include "whispertokenizer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

// The recogniser runs Whisper as two ONNX graphs: an encoder from the log-mel features of one
// utterance (any length up to 30 s) to each decoder layer's cross-attention keys and values, and
// a decoder that takes new tokens plus fixed-size self-attention caches and returns the next
// token's scores and the updated caches. Inputs, outputs and metadata are those the recogniser
// library expects of a Whisper model; the weights are the hub's, unchanged.

namespace {

using Graph = OnnxGraph;
using Attr = OnnxGraph::Attribute;

// The sizes both graphs are built from. exportWhisper() overwrites all of them from config.json,
// so the defaults here do not reach a graph.
struct Dims
{
    int nMels = 80;
    int state = 0; // d_model
    int encoderLayers = 0;
    int decoderLayers = 0;
    int encoderHeads = 0;
    int decoderHeads = 0;
    int audioContext = 1500;
    int textContext = 448;
    int vocab = 0;
};

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ModelError(QStringLiteral("The model file %1 is missing.")
                             .arg(QFileInfo(path).fileName())
                             .toStdString());
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    // JSON that parses but is not an object, such as a top-level array, is refused too, since the
    // callers look values up by key.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw ModelError(QStringLiteral("The model file %1 is damaged.")
                             .arg(QFileInfo(path).fileName())
                             .toStdString());
    return doc.object();
}

int positive(const QJsonObject &config, const char *key)
{
    // A missing key, a value that is not a number and a fraction all come back as 0, so the one
    // test below catches them together with zero and negative sizes. The head counts are later
    // used as divisors and rely on this.
    const int value = config.value(QLatin1String(key)).toInt(0);
    if (value <= 0)
        throw ModelError("The model's config.json is not a Whisper model's.");
    return value;
}

// Builds the pieces both graphs share over one set of weights.
class Builder
{
public:
    // Only references are kept, so the graph and the weights must outlive the builder.
    Builder(Graph &g, const SafeTensors &weights)
        : g(g)
        , w(weights)
    { }

    // A constant int64 tensor (1-D unless `scalar`).
    std::string ints(const std::vector<std::int64_t> &values, bool scalar = false)
    {
        // An empty shape makes a true scalar, which is not the same as a list of one: Range
        // accepts only scalars, and Gather with a scalar index removes the axis it picks from,
        // while Slice and Reshape need lists.
        const std::vector<std::int64_t> shape
            = scalar ? std::vector<std::int64_t> {} : std::vector<std::int64_t> { std::int64_t(values.size()) };
        return g.addInt64s(g.fresh("const"), shape, values);
    }

    std::string weight(const QString &name, int rank = 0)
    {
        const std::string key = name.toStdString();
        // A tensor is added to the graph once under its own name; asking again returns that name
        // instead of storing a second copy.
        if (auto it = m_added.find(key); it != m_added.end())
            return it->second;
        const SafeTensors::Tensor t = w.get(name, rank);
        m_added[key] = g.addWeight(key, t.shape, t.data);
        return key;
    }

    // A linear layer's weight turned to (in, out) for MatMul.
    std::string transposed(const QString &name)
    {
        const SafeTensors::Tensor t = w.get(name, 2);
        const std::int64_t rows = t.shape[0], cols = t.shape[1];
        std::vector<float> out(std::size_t(rows * cols));
        // The weights are stored row by row as (out, in). In a 2 x 3 weight, the entry at row 0,
        // column 2 moves from index 2 to index 2 * 2 + 0 = 4 of the 3 x 2 result. Unlike weight(),
        // this keeps no record of what it added, so each layer should be asked for once per graph.
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t c = 0; c < cols; ++c)
                out[std::size_t(c * rows + r)] = t.data[r * cols + c];
        return g.addWeight(name.toStdString() + ".T", { cols, rows }, out.data());
    }

    std::string linear(const std::string &x, const QString &prefix, bool bias = true)
    {
        // MatMul works on the last axis, so the same code serves any number of frames or tokens,
        // and the 1-D bias is broadcast over them.
        std::string y = g.node("MatMul", { x, transposed(prefix + ".weight") });
        if (bias)
            y = g.node("Add", { y, weight(prefix + ".bias", 1) });
        return y;
    }

    std::string layerNorm(const std::string &x, const QString &prefix)
    {
        // Axis -1 normalises each frame or token by itself over its state values, so the result
        // does not depend on how many are fed at once.
        return g.node("LayerNormalization",
            { x, weight(prefix + ".weight", 1), weight(prefix + ".bias", 1) }, {},
            { Attr::integer("axis", -1), Attr::real("epsilon", 1e-5f) });
    }

    // The exact (erf) GELU Whisper uses; ONNX Runtime fuses this pattern into one kernel.
    std::string gelu(const std::string &x)
    {
        // Computes x * 0.5 * (1 + erf(x / sqrt 2)). For x = 1 that is 0.5 * (1 + 0.683), about
        // 0.841; large negative inputs go to 0 and large positive ones pass almost unchanged.
        const std::string scaled = g.node("Mul", { x, scalar(float(M_SQRT1_2)) });
        const std::string erf = g.node("Erf", { scaled });
        const std::string one = g.node("Add", { erf, scalar(1.0f) });
        const std::string half = g.node("Mul", { x, scalar(0.5f) });
        return g.node("Mul", { half, one });
    }

    std::string scalar(float value)
    {
        // The same few constants come back in every layer, so each value is stored once per graph
        // and shared by name.
        if (auto it = m_scalars.find(value); it != m_scalars.end())
            return it->second;
        return m_scalars[value] = g.addScalar(g.fresh("scalar"), value);
    }

    // Scaled dot-product attention of (1, Tq, d) queries over (1, Tk, d) keys and values.
    std::string attention(const std::string &q, const std::string &k, const std::string &v,
        int heads, int state, const std::string &mask = {})
    {
        // The division must be exact, which exportWhisper() checks before any graph is built. With
        // a state of 384 and 6 heads, each head gets 64 values. In the shape below, 0 copies the
        // batch size and -1 lets the length follow from the input.
        const std::int64_t head = state / heads;
        const std::string split = ints({ 0, -1, heads, head });
        const std::string qh = g.node("Transpose", { g.node("Reshape", { q, split }) }, {},
            { Attr::list("perm", { 0, 2, 1, 3 }) });
        // The keys are turned to (batch, heads, head, Tk) in one step, unlike the queries and
        // values, so that the MatMul of queries and keys gives (batch, heads, Tq, Tk) without
        // another transpose.
        const std::string kh = g.node("Transpose", { g.node("Reshape", { k, split }) }, {},
            { Attr::list("perm", { 0, 2, 3, 1 }) });
        const std::string vh = g.node("Transpose", { g.node("Reshape", { v, split }) }, {},
            { Attr::list("perm", { 0, 2, 1, 3 }) });
        std::string scores = g.node("MatMul", { qh, kh });
        // Dividing by the root of the head size keeps the scores from growing with it: for 64
        // values per head the factor is 1 / 8 = 0.125.
        scores = g.node("Mul", { scores, scalar(float(1.0 / std::sqrt(double(head)))) });
        // The mask has to be added before the Softmax, so that hidden positions get no weight and
        // the visible ones still sum to 1.
        if (!mask.empty())
            scores = g.node("Add", { scores, mask });
        const std::string weights
            = g.node("Softmax", { scores }, {}, { Attr::integer("axis", -1) });
        // Heads and time are swapped back before the Reshape; without that the Reshape would join
        // values of different positions instead of the heads of one position.
        const std::string mixed = g.node("Transpose", { g.node("MatMul", { weights, vh }) }, {},
            { Attr::list("perm", { 0, 2, 1, 3 }) });
        return g.node("Reshape", { mixed, ints({ 0, -1, state }) });
    }

    std::string mlp(const std::string &x, const QString &prefix)
    {
        const std::string h = gelu(linear(x, prefix + ".fc1"));
        return linear(h, prefix + ".fc2");
    }

    // The new first axis is the layer axis, along which the callers concatenate one tensor per
    // layer.
    std::string unsqueeze0(const std::string &x) { return g.node("Unsqueeze", { x, ints({ 0 }) }); }

    Graph &g;

private:
    const SafeTensors &w;
    std::map<std::string, std::string> m_added;
    std::map<float, std::string> m_scalars;
};

QByteArray buildEncoder(const SafeTensors &weights, const Dims &dims)
{
    Graph g;
    Builder b(g, weights);
    const std::string e = "model.encoder";
    g.addInput("mel", Graph::Type::float32, { 1, dims.nMels, "T" });

    // With a kernel of 3 and one frame of padding on each side, this convolution keeps the length.
    // The second one has a stride of 2 and halves it, rounding up: 3000 feature frames become 1500
    // positions, and 301 become 151.
    std::string x = g.node("Conv",
        { "mel", b.weight("model.encoder.conv1.weight", 3), b.weight("model.encoder.conv1.bias", 1) },
        {}, { Attr::list("pads", { 1, 1 }), Attr::list("kernel_shape", { 3 }) });
    x = b.gelu(x);
    x = g.node("Conv",
        { x, b.weight("model.encoder.conv2.weight", 3), b.weight("model.encoder.conv2.bias", 1) }, {},
        { Attr::list("pads", { 1, 1 }), Attr::list("kernel_shape", { 3 }),
            Attr::list("strides", { 2 }) });
    x = b.gelu(x);
    // Convolutions want (batch, channels, time), while the attention layers below want (batch,
    // time, state).
    x = g.node("Transpose", { x }, {}, { Attr::list("perm", { 0, 2, 1 }) });

    // Shorter audio than 30 s uses the first positions only.
    const std::string frames = g.node(
        "Slice", { g.node("Shape", { x }), b.ints({ 1 }), b.ints({ 2 }), b.ints({ 0 }) });
    // The end of the slice is the length measured at run time, which is what lets the graph take
    // audio of varying length. Slice stops at the end of the table, so audio with more positions
    // than it has rows would no longer match in the Add.
    const std::string positions = g.node("Slice",
        { b.weight("model.encoder.embed_positions.weight", 2), b.ints({ 0 }), frames, b.ints({ 0 }) });
    x = g.node("Add", { x, positions });

    // Each layer normalises its input first and adds its result back to the unnormalised x, once
    // for attention and once for the feed-forward part. The final layer norm after the loop
    // completes this scheme.
    for (int l = 0; l < dims.encoderLayers; ++l) {
        const QString p = QStringLiteral("model.encoder.layers.%1").arg(l);
        const std::string h = b.layerNorm(x, p + ".self_attn_layer_norm");
        const std::string q = b.linear(h, p + ".self_attn.q_proj");
        // Whisper's key projections have no bias tensor, so asking for one would look up a name
        // the weights lack. The same holds for the decoder's keys.
        const std::string k = b.linear(h, p + ".self_attn.k_proj", false);
        const std::string v = b.linear(h, p + ".self_attn.v_proj");
        x = g.node("Add",
            { x, b.linear(b.attention(q, k, v, dims.encoderHeads, dims.state),
                     p + ".self_attn.out_proj") });
        x = g.node("Add", { x, b.mlp(b.layerNorm(x, p + ".final_layer_norm"), p) });
    }
    const std::string audio = b.layerNorm(x, "model.encoder.layer_norm");

    // These projections belong to the decoder's layers but depend on the audio alone. Computing
    // them here does the work once per utterance instead of at each decoding step; the decoder
    // graph takes them as inputs and must not project them again.
    std::vector<std::string> keys, values;
    for (int l = 0; l < dims.decoderLayers; ++l) {
        const QString p = QStringLiteral("model.decoder.layers.%1.encoder_attn").arg(l);
        keys.push_back(b.unsqueeze0(b.linear(audio, p + ".k_proj", false)));
        values.push_back(b.unsqueeze0(b.linear(audio, p + ".v_proj")));
    }
    // Naming the output here is what ties the node to the graph output declared below, so the two
    // spellings must agree.
    g.node("Concat", keys, { "n_layer_cross_k" }, { Attr::integer("axis", 0) });
    g.node("Concat", values, { "n_layer_cross_v" }, { Attr::integer("axis", 0) });
    g.addOutput("n_layer_cross_k", Graph::Type::float32,
        { dims.decoderLayers, "n_audio", "T_out", dims.state });
    g.addOutput("n_layer_cross_v", Graph::Type::float32,
        { dims.decoderLayers, "n_audio", "T_out", dims.state });
    return g.serialize();
}

QByteArray buildDecoder(const SafeTensors &weights, const Dims &dims)
{
    // The graph keeps no state between runs: the caller passes in the caches and the number of
    // tokens already in them as offset, and gets updated caches back. The offset plus the new
    // tokens must stay within textContext, the size of the caches and of the position table.
    Graph g;
    Builder b(g, weights);
    const int L = dims.decoderLayers;
    g.addInput("tokens", Graph::Type::int64, { "n_audio", "n_tokens" });
    g.addInput("in_n_layer_self_k_cache", Graph::Type::float32,
        { L, "n_audio", dims.textContext, dims.state });
    g.addInput("in_n_layer_self_v_cache", Graph::Type::float32,
        { L, "n_audio", dims.textContext, dims.state });
    g.addInput("n_layer_cross_k", Graph::Type::float32, { L, "n_audio", "T", dims.state });
    g.addInput("n_layer_cross_v", Graph::Type::float32, { L, "n_audio", "T", dims.state });
    g.addInput("offset", Graph::Type::int64, { 1 });

    // offset .. end are the positions of the new tokens.
    const std::string count = g.node(
        "Slice", { g.node("Shape", { "tokens" }), b.ints({ 1 }), b.ints({ 2 }), b.ints({ 0 }) });
    const std::string end = g.node("Add", { "offset", count });
    const std::string embedding = b.weight("model.decoder.embed_tokens.weight", 2);
    std::string x = g.node("Gather", { embedding, "tokens" }, {}, { Attr::integer("axis", 0) });
    const std::string positions = g.node("Slice",
        { b.weight("model.decoder.embed_positions.weight", 2), "offset", end, b.ints({ 0 }) });
    x = g.node("Add", { x, positions });

    // A new token sees the cache and the new tokens up to itself.
    const std::string offsetScalar = g.node("Squeeze", { "offset", b.ints({ 0 }) });
    const std::string endScalar = g.node("Squeeze", { end, b.ints({ 0 }) });
    const std::string one = b.ints({ 1 }, true);
    const std::string queryPos = g.node("Range", { offsetScalar, endScalar, one });
    const std::string keyPos = g.node("Range", { b.ints({ 0 }, true), endScalar, one });
    // Comparing a row of key positions with a column of query positions gives one mask row per new
    // token. With offset 3 and two new tokens, the queries are 3 and 4 and the keys 0 to 4: the
    // first row hides only key 4, the second hides nothing.
    const std::string future = g.node("Greater",
        { g.node("Unsqueeze", { keyPos, b.ints({ 0 }) }),
            g.node("Unsqueeze", { queryPos, b.ints({ 1 }) }) });
    // After the Softmax a score lowered by 1e9 has a weight of zero, while 0 leaves a score as it
    // is. The two-dimensional mask is broadcast over batch and heads.
    const std::string mask = g.node("Where", { future, b.scalar(-1e9f), b.scalar(0.0f) });

    const std::string capacity = b.ints({ dims.textContext });
    std::vector<std::string> newKeys, newValues;
    for (int l = 0; l < L; ++l) {
        const QString p = QStringLiteral("model.decoder.layers.%1").arg(l);
        const std::string layer = b.ints({ l }, true);
        // Puts the new keys or values into the cache at offset and returns the filled part for
        // this run's attention. With a capacity of 448, offset 3 and two new tokens, 3 old, 2 new
        // and 443 remaining rows make up the full 448 again, while the returned part has 5 rows,
        // as many as the mask has columns.
        auto cached = [&](const std::string &cacheInput, const std::string &fresh,
                          std::vector<std::string> &updated) {
            const std::string cache
                = g.node("Gather", { cacheInput, layer }, {}, { Attr::integer("axis", 0) });
            // Time is axis 1 here, because the scalar index in the Gather above has already
            // removed the layer axis.
            const std::string before
                = g.node("Slice", { cache, b.ints({ 0 }), "offset", b.ints({ 1 }) });
            const std::string after = g.node("Slice", { cache, end, capacity, b.ints({ 1 }) });
            const std::string seen
                = g.node("Concat", { before, fresh }, {}, { Attr::integer("axis", 1) });
            updated.push_back(b.unsqueeze0(
                g.node("Concat", { seen, after }, {}, { Attr::integer("axis", 1) })));
            return seen;
        };

        std::string h = b.layerNorm(x, p + ".self_attn_layer_norm");
        const std::string q = b.linear(h, p + ".self_attn.q_proj");
        const std::string k = cached("in_n_layer_self_k_cache",
            b.linear(h, p + ".self_attn.k_proj", false), newKeys);
        const std::string v
            = cached("in_n_layer_self_v_cache", b.linear(h, p + ".self_attn.v_proj"), newValues);
        x = g.node("Add",
            { x, b.linear(b.attention(q, k, v, dims.decoderHeads, dims.state, mask),
                     p + ".self_attn.out_proj") });

        h = b.layerNorm(x, p + ".encoder_attn_layer_norm");
        const std::string cq = b.linear(h, p + ".encoder_attn.q_proj");
        // The keys and values come ready from the encoder graph, so only the query is projected.
        // No mask is passed: every token may attend to all of the audio.
        const std::string ck
            = g.node("Gather", { "n_layer_cross_k", layer }, {}, { Attr::integer("axis", 0) });
        const std::string cv
            = g.node("Gather", { "n_layer_cross_v", layer }, {}, { Attr::integer("axis", 0) });
        x = g.node("Add",
            { x, b.linear(b.attention(cq, ck, cv, dims.decoderHeads, dims.state),
                     p + ".encoder_attn.out_proj") });

        x = g.node("Add", { x, b.mlp(b.layerNorm(x, p + ".final_layer_norm"), p) });
    }
    x = b.layerNorm(x, "model.decoder.layer_norm");

    // The output layer is the token embedding itself.
    const std::string flat = g.node("Reshape", { x, b.ints({ -1, dims.state }) });
    // Gemm accepts only matrices, hence the flattening before it and the Reshape after it. With
    // transB, (n_tokens, state) times the turned (vocab, state) embedding gives one score per
    // vocabulary entry for each token. The final shape fixes the batch at 1.
    const std::string scores
        = g.node("Gemm", { flat, embedding }, {}, { Attr::integer("transB", 1) });
    g.node("Reshape", { scores, b.ints({ 1, -1, dims.vocab }) }, { "logits" });
    // The lists were filled in layer order, so layer l of the output is layer l of the input and
    // the caches can be fed straight back into the next run.
    g.node("Concat", newKeys, { "out_n_layer_self_k_cache" }, { Attr::integer("axis", 0) });
    g.node("Concat", newValues, { "out_n_layer_self_v_cache" }, { Attr::integer("axis", 0) });
    g.addOutput("logits", Graph::Type::float32, { 1, "n_tokens", dims.vocab });
    g.addOutput("out_n_layer_self_k_cache", Graph::Type::float32,
        { L, "n_audio", dims.textContext, dims.state });
    g.addOutput("out_n_layer_self_v_cache", Graph::Type::float32,
        { L, "n_audio", dims.textContext, dims.state });
    return g.serialize();
}

// An empty list gives an empty string, and 5, 6 gives "5,6" without spaces.
std::string joined(const std::vector<int> &ids)
{
    std::string out;
    for (int id : ids) {
        if (!out.empty())
            out += ',';
        out += std::to_string(id);
    }
    return out;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves an
    // earlier file at this path untouched. The direct-write fallback would give that up by writing
    // over the file in place.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || !file.commit()) {
        const bool full = file.error() == QFileDevice::ResourceError;
        throw ModelError(full ? "The disk is full: the speech model could not be prepared."
                              : QStringLiteral("The speech model could not be written: %1")
                                    .arg(file.errorString())
                                    .toStdString());
    }
}

} // namespace

void exportWhisper(const QString &hubFolder, const QString &outFolder)
{
    const QDir hub(hubFolder);
    const QJsonObject config = readJson(hub.filePath(QStringLiteral("config.json")));
    if (config.value(QLatin1String("model_type")).toString() != QLatin1String("whisper"))
        throw ModelError("The model's config.json is not a Whisper model's.");
    Dims dims;
    dims.nMels = positive(config, "num_mel_bins");
    dims.state = positive(config, "d_model");
    dims.encoderLayers = positive(config, "encoder_layers");
    dims.decoderLayers = positive(config, "decoder_layers");
    dims.encoderHeads = positive(config, "encoder_attention_heads");
    dims.decoderHeads = positive(config, "decoder_attention_heads");
    dims.audioContext = positive(config, "max_source_positions");
    dims.textContext = positive(config, "max_target_positions");
    dims.vocab = positive(config, "vocab_size");
    // Attention splits the state evenly among the heads by integer division; a remainder would
    // give shapes that do not fit. A state of 384 passes with 6 heads and fails with 5.
    if (dims.state % dims.encoderHeads || dims.state % dims.decoderHeads)
        throw ModelError("The model's config.json is not a Whisper model's.");

    const WhisperTokenizer tokenizer(hubFolder);
    const SafeTensors weights(hub.filePath(QStringLiteral("model.safetensors")));
    const SafeTensors::Tensor embedding = weights.get("model.decoder.embed_tokens.weight", 2);
    // Catches a configuration paired with another model's weights before the output folder is
    // created and the costly graph building starts.
    if (embedding.shape[0] != dims.vocab || embedding.shape[1] != dims.state)
        throw ModelError("The model's weights do not match its config.json.");

    if (!QDir().mkpath(outFolder))
        throw ModelError("The speech model's folder cannot be created.");
    const QDir out(outFolder);

    const bool multilingual = dims.vocab >= 51865;
    QByteArray encoder = buildEncoder(weights, dims);
    // Metadata can be added after serialising, because in the protobuf format of ONNX files
    // further entries may simply be appended to the bytes.
    auto put = [&encoder](const std::string &key, const std::string &value) {
        encoder.append(OnnxGraph::metadataEntry(key, value));
    };
    const int sot = tokenizer.special("<|startoftranscript|>");
    std::vector<int> languageTokens;
    std::vector<std::string> languageCodes;
    // Ids and codes are collected in one pass, so the n-th code in the metadata belongs to the
    // n-th id.
    for (const auto &[code, id] : tokenizer.languages()) {
        languageTokens.push_back(id);
        languageCodes.push_back(code.toStdString());
    }
    std::string codes;
    for (const std::string &c : languageCodes)
        codes += (codes.empty() ? "" : ",") + c;
    put("model_type", "whisper");
    put("comment", "converted by Kestova from the hub's weights");
    put("version", "1");
    put("maintainer", "Kestova");
    put("n_mels", std::to_string(dims.nMels));
    put("n_audio_ctx", std::to_string(dims.audioContext));
    put("n_audio_state", std::to_string(dims.state));
    put("n_audio_head", std::to_string(dims.encoderHeads));
    put("n_audio_layer", std::to_string(dims.encoderLayers));
    put("n_vocab", std::to_string(dims.vocab));
    put("n_text_ctx", std::to_string(dims.textContext));
    put("n_text_state", std::to_string(dims.state));
    put("n_text_head", std::to_string(dims.decoderHeads));
    put("n_text_layer", std::to_string(dims.decoderLayers));
    put("all_language_tokens", joined(languageTokens));
    put("all_language_codes", codes);
    put("sot", std::to_string(sot));
    put("sot_index", "0");
    put("eot", std::to_string(tokenizer.special("<|endoftext|>")));
    // The blank is the first token of a lone space; 220 is used only when the encoding comes back
    // empty.
    put("blank_id", std::to_string(tokenizer.encode(QStringLiteral(" ")).value(0, 220)));
    put("is_multilingual", multilingual ? "1" : "0");
    // This token goes by either of two names, depending on the model; the first is preferred and
    // the second serves as its fallback.
    put("no_speech",
        std::to_string(tokenizer.special(QStringLiteral("<|nocaptions|>"),
            tokenizer.special(QStringLiteral("<|nospeech|>"), -1))));
    put("non_speech_tokens", joined(tokenizer.nonSpeechTokens()));
    put("transcribe", std::to_string(tokenizer.special("<|transcribe|>")));
    put("translate", std::to_string(tokenizer.special("<|translate|>")));
    put("sot_prev", std::to_string(tokenizer.special("<|startofprev|>")));
    put("sot_lm", std::to_string(tokenizer.special("<|startoflm|>")));
    put("no_timestamps", std::to_string(tokenizer.special("<|notimestamps|>")));
    // The recogniser reads the tokens that start every transcript from here; a prompt of the
    // student's own words is put in front of them by appending a later entry (see
    // WhisperRecognizer).
    std::vector<int> start { sot };
    // Multilingual models need to be told the language and the task, so their sequence has three
    // tokens; the others start with the single start token.
    if (multilingual) {
        start.push_back(tokenizer.special("<|en|>"));
        start.push_back(tokenizer.special("<|transcribe|>"));
    }
    put("sot_sequence", joined(start));

    writeFile(out.filePath(QStringLiteral("encoder.onnx")), encoder);
    // Frees the encoder's bytes before the decoder is built, so that the two large models are not
    // held in memory together.
    encoder.clear();
    writeFile(out.filePath(QStringLiteral("decoder.onnx")), buildDecoder(weights, dims));
    writeFile(out.filePath(QStringLiteral("tokens.txt")), tokenizer.tokensFile());
    // WhisperRecognizer opens a tokenizer on the output folder to encode its prompt, so these
    // files have to be there as well. isModelFolder() asks for all of them, so an export into an
    // empty folder that stops halfway is not taken for a model.
    for (const char *name : { "vocab.json", "merges.txt", "added_tokens.json" }) {
        QFile source(hub.filePath(QLatin1String(name)));
        if (!source.open(QIODevice::ReadOnly))
            throw ModelError(QStringLiteral("The model file %1 is missing.")
                                 .arg(QLatin1String(name))
                                 .toStdString());
        writeFile(out.filePath(QLatin1String(name)), source.readAll());
    }
}
