#include "lettertosound.h"

#include <QStringList>

#include <mutex>

extern "C" {
#include <flite/cst_lexicon.h>
#include <flite/cst_val.h>

// The US English lexicon of libflite_cmulex; its header is not installed.
cst_lexicon *cmu_lex_init(void);
}

namespace LetterToSound {

namespace {

std::mutex &lexiconMutex()
{
    static std::mutex mutex;
    return mutex;
}

// flite's phones ("ax", "ey1", "pau") in the acoustic model's set ("AH", "EY"); empty to drop.
QString modelPhone(QString phone)
{
    while (!phone.isEmpty() && phone.back().isDigit())
        phone.chop(1);
    if (phone == QLatin1String("pau"))
        return {};
    if (phone == QLatin1String("ax"))
        return QStringLiteral("AH");
    if (phone == QLatin1String("axr"))
        return QStringLiteral("ER");
    return phone.toUpper();
}

} // namespace

std::optional<QString> phones(const QString &word)
{
    if (word.isEmpty())
        return std::nullopt;
    for (QChar c : word) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')))
            return std::nullopt;
    }
    const QByteArray lower = word.toLower().toLatin1();
    QStringList result;
    {
        // The lexicon is one static object of the library; its lookups are not known to be
        // safe from several threads at once.
        std::lock_guard lock(lexiconMutex());
        static cst_lexicon *const lexicon = cmu_lex_init();
        if (!lexicon)
            return std::nullopt;
        cst_val *list = lex_lookup(lexicon, lower.constData(), nullptr, nullptr);
        for (const cst_val *p = list; p; p = val_cdr(p)) {
            if (const QString phone = modelPhone(QString::fromLatin1(val_string(val_car(p))));
                !phone.isEmpty())
                result << phone;
        }
        delete_val(list);
    }
    if (result.isEmpty())
        return std::nullopt;
    return result.join(u' ');
}

} // namespace LetterToSound
