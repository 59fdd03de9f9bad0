#include "speechdecoder.h"

#include "captureerror.h"
#include "lettertosound.h"
#include "trigrammodel.h"

#include <pocketsphinx.h>
#include <sphinxbase/feat.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char *const acousticModel = "en-us";
const char *const languageModel = "en-us.lm.bin";
const char *const dictionary = "cmudict-en-us.dict";
// The search the decoder makes of its stock model, and the one biased towards the materials.
const char *const defaultSearch = "_default";
const char *const materialsSearch = "materials";

// Letter names in the model's phone set, for spelling acronyms.
const char *const letterNames[26] = {
    "EY",
    "B IY",
    "S IY",
    "D IY",
    "IY",
    "EH F",
    "JH IY",
    "EY CH",
    "AY",
    "JH EY",
    "K EY",
    "EH L",
    "EH M",
    "EH N",
    "OW",
    "P IY",
    "K Y UW",
    "AA R",
    "EH S",
    "T IY",
    "Y UW",
    "V IY",
    "D AH B AH L Y UW",
    "EH K S",
    "W AY",
    "Z IY",
};
const char *const digitNames[10]
    = { "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine" };

bool isUpperAscii(QChar c)
{
    return c >= u'A' && c <= u'Z';
}
bool isLowerAscii(QChar c)
{
    return c >= u'a' && c <= u'z';
}
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Splits a word at hyphens, at lower-to-upper case changes, between letters and digits, and
// before the last capital of a capital run that a lower-case letter follows ("HTMLParser" ->
// "HTML", "Parser"). Characters other than ASCII letters, digits and hyphens make it unsplittable.
std::optional<QStringList> splitParts(const QString &word)
{
    QStringList parts;
    QString current;
    auto flush = [&] {
        if (!current.isEmpty())
            parts << current;
        current.clear();
    };
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar c = word.at(i);
        if (c == u'-') {
            flush();
            continue;
        }
        if (!isUpperAscii(c) && !isLowerAscii(c) && !isDigit(c))
            return std::nullopt;
        if (!current.isEmpty()) {
            const QChar prev = current.back();
            const bool digitChange = isDigit(prev) != isDigit(c);
            const bool camel = isLowerAscii(prev) && isUpperAscii(c);
            const bool capitalRunEnds = isUpperAscii(prev) && isUpperAscii(c) && i + 1 < word.size()
                && isLowerAscii(word.at(i + 1));
            if (digitChange || camel || capitalRunEnds)
                flush();
        }
        current += c;
    }
    flush();
    if (parts.isEmpty())
        return std::nullopt;
    return parts;
}

bool isReal(const char *word)
{
    // Fillers and silences: <s>, </s>, <sil>, [NOISE], [SPEECH], ++GARBAGE++.
    return word && *word && *word != '<' && *word != '[' && *word != '+';
}

} // namespace

SpeechDecoder::SpeechDecoder(const QString &modelFolder)
    : m_folder(modelFolder)
{
    const QDir dir(modelFolder);
    const QByteArray hmm = QFile::encodeName(dir.filePath(QString::fromLatin1(acousticModel)));
    const QByteArray lm = QFile::encodeName(dir.filePath(QString::fromLatin1(languageModel)));
    const QByteArray dict = QFile::encodeName(dir.filePath(QString::fromLatin1(dictionary)));
    const QByteArray postSpeech = QByteArray::number(endOfSpeechFrames);
    m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(),
        "-dict", dict.constData(), "-logfn", "/dev/null", "-vad_postspeech", postSpeech.constData(),
        nullptr);
    if (m_config)
        m_decoder = ps_init(m_config);
    if (!m_decoder) {
        if (m_config)
            cmd_ln_free_r(m_config);
        m_config = nullptr;
        throw CaptureError(QStringLiteral("The speech model in %1 could not be loaded.")
                               .arg(QDir::toNativeSeparators(modelFolder)));
    }
    m_frameRate = cmd_ln_int32_r(m_config, "-frate");
    if (m_frameRate <= 0)
        m_frameRate = 100;
    saveNormalisation();
}

SpeechDecoder::~SpeechDecoder()
{
    if (m_inUtterance)
        ps_end_utt(m_decoder);
    ps_free(m_decoder);
    cmd_ln_free_r(m_config);
}

bool SpeechDecoder::modelExists(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    return QFileInfo(dir.filePath(QString::fromLatin1(acousticModel) + QStringLiteral("/mdef")))
               .isFile()
        && QFileInfo(dir.filePath(QString::fromLatin1(languageModel))).isFile()
        && QFileInfo(dir.filePath(QString::fromLatin1(dictionary))).isFile();
}

std::optional<QString> SpeechDecoder::lookup(const QString &word) const
{
    const QByteArray key = word.toUtf8();
    char *phones = ps_lookup_word(m_decoder, key.constData());
    if (!phones)
        return std::nullopt;
    QString result = QString::fromLatin1(phones);
    std::free(phones);
    return result;
}

std::optional<QString> SpeechDecoder::pronunciation(const QString &word) const
{
    if (word.isEmpty())
        return std::nullopt;
    if (auto own = lookup(word))
        return own;
    if (auto lower = lookup(word.toLower()))
        return lower;
    const auto parts = splitParts(word);
    if (!parts)
        return std::nullopt;
    QStringList phones;
    for (const QString &part : *parts) {
        const bool acronym = std::all_of(part.begin(), part.end(), isUpperAscii);
        const bool number = std::all_of(part.begin(), part.end(), isDigit);
        if (number) {
            for (QChar c : part) {
                const auto digit = lookup(QString::fromLatin1(digitNames[c.unicode() - u'0']));
                if (!digit)
                    return std::nullopt;
                phones << *digit;
            }
        } else if (acronym && (part.size() > 1 || parts->size() > 1)) {
            for (QChar c : part)
                phones << QString::fromLatin1(letterNames[c.unicode() - u'A']);
        } else if (auto known = lookup(part.toLower())) {
            phones << *known;
        } else if (auto rules = LetterToSound::phones(part)) {
            phones << *rules;
        } else {
            return std::nullopt;
        }
    }
    return phones.join(u' ');
}

QStringList SpeechDecoder::addTerms(const QStringList &terms)
{
    return bias(terms, QString());
}

QStringList SpeechDecoder::bias(const QStringList &terms, const QString &materials)
{
    QList<std::pair<QString, QString>> additions;
    QSet<QString> pending;
    // Whether the word can be decoded once the additions are made.
    auto ensure = [&](const QString &word) {
        if (pending.contains(word) || lookup(word))
            return true;
        if (auto phones = pronunciation(word)) {
            additions.append({ word, *phones });
            pending.insert(word);
            return true;
        }
        return false;
    };
    for (const QString &term : terms) {
        for (const QString &word : term.split(u' ', Qt::SkipEmptyParts)) {
            if (!lookup(word.toLower()))
                ensure(word);
        }
    }

    QList<QStringList> sentences;
    if (!materials.isEmpty()) {
        // The materials as the dictionary spells their words; words that cannot be spoken are
        // left out.
        QHash<QString, QString> spelled; // as written -> as decoded, empty when left out
        auto spelling = [&](const QString &word) {
            if (const auto it = spelled.constFind(word); it != spelled.cend())
                return it.value();
            QString as = word.toLower();
            if (lookup(word))
                as = word;
            else if (!lookup(as) && std::any_of(word.begin() + 1, word.end(), [](QChar c) {
                         return isUpperAscii(c);
                     }))
                as = word;
            if (!ensure(as))
                as.clear();
            spelled.insert(word, as);
            return as;
        };
        for (const QStringList &sentence : TrigramModel::sentences(materials)) {
            QStringList words;
            for (const QString &word : sentence) {
                if (const QString as = spelling(word); !as.isEmpty())
                    words << as;
            }
            if (!words.isEmpty())
                sentences << words;
        }
    }

    // Every word of the materials' model must be in the dictionary before the model is used.
    const QStringList added = addWords(additions);
    if (!sentences.isEmpty())
        useMaterialsModel(sentences, added);
    return added;
}

QStringList SpeechDecoder::addWords(const QList<std::pair<QString, QString>> &additions)
{
    QStringList added;
    for (qsizetype i = 0; i < additions.size(); ++i) {
        // Rebuilding the search is costly: only the last addition asks for it.
        const bool last = i + 1 == additions.size();
        const QByteArray word = additions[i].first.toUtf8();
        const QByteArray phones = additions[i].second.toLatin1();
        if (ps_add_word(m_decoder, word.constData(), phones.constData(), last ? TRUE : FALSE) >= 0)
            added << additions[i].first;
    }
    return added;
}

void SpeechDecoder::useMaterialsModel(
    const QList<QStringList> &sentences, const QStringList &addedWords)
{
    const auto failed = [] {
        return CaptureError(
            QStringLiteral("The language model of the materials could not be made."));
    };
    // A fresh copy of the stock model: the decoder's own one holds the words added to the
    // dictionary, and the library's interpolation crashes on those. Every model of the set must
    // use the decoder's own log tables.
    const QByteArray stockPath
        = QFile::encodeName(QDir(m_folder).filePath(QString::fromLatin1(languageModel)));
    ngram_model_t *stock
        = ngram_model_read(m_config, stockPath.constData(), NGRAM_AUTO, ps_get_logmath(m_decoder));
    if (!stock)
        throw failed();
    // The interpolation looks every word up in both models, histories included: the materials'
    // model knows the stock vocabulary and the added words too.
    QStringList vocabulary = addedWords;
    const uint32 *counts = ngram_model_get_counts(stock);
    const int32 stockSize = counts ? int32(counts[0]) : 0;
    vocabulary.reserve(vocabulary.size() + stockSize);
    for (int32 wid = 0; wid < stockSize; ++wid) {
        if (const char *word = ngram_word(stock, wid))
            vocabulary << QString::fromUtf8(word);
    }
    const QByteArray arpa = TrigramModel::arpa(sentences, vocabulary);
    QTemporaryFile file(QDir::tempPath() + QStringLiteral("/kestova-materials-XXXXXX.lm"));
    if (!file.open() || file.write(arpa) != arpa.size() || !file.flush()) {
        ngram_model_free(stock);
        throw failed();
    }
    const QByteArray path = QFile::encodeName(file.fileName());
    ngram_model_t *materials
        = ngram_model_read(m_config, path.constData(), NGRAM_ARPA, ps_get_logmath(m_decoder));
    if (!materials) {
        ngram_model_free(stock);
        throw failed();
    }
    ngram_model_t *models[2] = { stock, materials };
    char stockName[] = "stock";
    char materialsName[] = "materials";
    char *names[2] = { stockName, materialsName };
    // Plain probabilities, not logs; giving weights makes the set interpolate. The set adds each
    // model's score after the language weight has raised its probability to that power, so a
    // weight w given as it is would act as about w^(1/lw) (0.1 as 0.70): it is given as w^lw.
    const double lw = cmd_ln_float32_r(m_config, "-lw");
    const float32 weights[2]
        = { float32(std::pow(1.0 - materialsWeight, lw)), float32(std::pow(materialsWeight, lw)) };
    ngram_model_t *set = ngram_model_set_init(m_config, models, names, weights, 2);
    // The set holds them now.
    ngram_model_free(stock);
    ngram_model_free(materials);
    if (!set)
        throw failed();
    // The search keeps the set as it is, without a reference of its own: it is not freed here.
    const int made = ps_set_lm(m_decoder, materialsSearch, set);
    // ps_set_lm only adds the search.
    if (made < 0 || ps_set_search(m_decoder, materialsSearch) < 0)
        throw failed();
}

void SpeechDecoder::saveNormalisation()
{
    const feat_t *features = ps_get_feat(m_decoder);
    const cmn_t *cmn = features ? features->cmn_struct : nullptr;
    if (!cmn)
        return;
    const auto copy = [&](const mfcc_t *values) {
        return values ? QByteArray(reinterpret_cast<const char *>(values),
                   qsizetype(cmn->veclen) * qsizetype(sizeof(mfcc_t)))
                      : QByteArray();
    };
    m_initialNormalisation
        = { copy(cmn->cmn_mean), copy(cmn->cmn_var), copy(cmn->sum), cmn->nframe };
}

void SpeechDecoder::restoreNormalisation()
{
    feat_t *features = ps_get_feat(m_decoder);
    cmn_t *cmn = features ? features->cmn_struct : nullptr;
    if (!cmn)
        return;
    const auto restore = [&](mfcc_t *values, const QByteArray &saved) {
        if (values && saved.size() == qsizetype(cmn->veclen) * qsizetype(sizeof(mfcc_t)))
            std::memcpy(values, saved.constData(), std::size_t(saved.size()));
    };
    restore(cmn->cmn_mean, m_initialNormalisation.mean);
    restore(cmn->cmn_var, m_initialNormalisation.variance);
    restore(cmn->sum, m_initialNormalisation.sum);
    cmn->nframe = m_initialNormalisation.frames;
}

void SpeechDecoder::startStream()
{
    if (m_inUtterance) {
        ps_end_utt(m_decoder);
        m_inUtterance = false;
    }
    // The noise estimate starts afresh with the stream; the normalisation does not by itself.
    ps_start_stream(m_decoder);
    restoreNormalisation();
}

bool SpeechDecoder::startUtterance()
{
    if (m_inUtterance)
        return true;
    m_inUtterance = ps_start_utt(m_decoder) >= 0;
    return m_inUtterance;
}

bool SpeechDecoder::process(const std::int16_t *samples, std::size_t count)
{
    if (!m_inUtterance)
        return false;
    return ps_process_raw(m_decoder, samples, count, FALSE, FALSE) >= 0;
}

bool SpeechDecoder::inSpeech() const
{
    return m_inUtterance && ps_get_in_speech(m_decoder);
}

QString SpeechDecoder::hypothesis() const
{
    if (!m_inUtterance)
        return {};
    int32 score = 0;
    const char *hyp = ps_get_hyp(m_decoder, &score);
    return hyp ? QString::fromUtf8(hyp).trimmed() : QString();
}

SpeechDecoder::Utterance SpeechDecoder::endUtterance()
{
    Utterance result;
    if (!m_inUtterance)
        return result;
    ps_end_utt(m_decoder);
    m_inUtterance = false;
    int32 score = 0;
    if (const char *hyp = ps_get_hyp(m_decoder, &score))
        result.text = QString::fromUtf8(hyp).trimmed();
    for (ps_seg_t *seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
        const char *word = ps_seg_word(seg);
        if (!isReal(word))
            continue;
        int start = 0;
        int end = 0;
        ps_seg_frames(seg, &start, &end);
        QString text = QString::fromUtf8(word);
        // Alternative pronunciations come as "word(2)".
        if (const qsizetype paren = text.indexOf(u'('); paren > 0 && text.endsWith(u')'))
            text.truncate(paren);
        result.words.append({ text, start, end + 1 });
    }
    return result;
}
