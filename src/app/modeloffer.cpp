/*
 * Keeps one card in step with the models chosen in the settings and with the store that fetches
 * them. A changed choice, or a store signal about a chosen model, leads to refresh(), which asks
 * offered() for the names still to deal with, hides the card when there are none, and otherwise
 * sets the line, the buttons and the bar. The buttons only call the store; the card changes when
 * the store's signals come back. No download state is kept here, so each refresh reads it anew.
 */
#include "modeloffer.h"

#include "appsettings.h"
#include "fonts.h"
#include "modelstore.h"
#include "plainlabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

ModelOffer::ModelOffer(AppSettings *settings, ModelStore *store, QWidget *parent)
    : Card(parent)
    , m_settings(settings)
    , m_store(store)
{
    setObjectName(QStringLiteral("setup.modelOffer"));
    setTintRole(Roles::Color::accent, 0.10);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    m_text = PlainLabel::make({}, Fonts::callout(), Roles::Color::primary, this);
    m_text->setObjectName(QStringLiteral("setup.modelOffer.text"));
    line->addWidget(m_text, 1);
    m_download = new QPushButton(tr("Download"), this);
    m_download->setObjectName(QStringLiteral("setup.modelOffer.download"));
    m_download->setAutoDefault(false);
    line->addWidget(m_download, 0, Qt::AlignVCenter);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("setup.modelOffer.cancel"));
    m_cancel->setAutoDefault(false);
    line->addWidget(m_cancel, 0, Qt::AlignVCenter);
    column->addLayout(line);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("setup.modelOffer.progress"));
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(m_progress->fontMetrics().height() / 2 + 2);
    column->addWidget(m_progress);

    connect(m_download, &QPushButton::clicked, this, [this] {
        // offered() is evaluated once per click and returns its own list, so signals the store
        // sends during the loop cannot change what is walked.
        for (const QString &name : offered())
            m_store->startFetch(name);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        for (const QString &name : offered())
            m_store->cancel(name);
    });
    connect(settings, &AppSettings::speechRecognizerChanged, this, &ModelOffer::refresh);
    connect(settings, &AppSettings::examinerVoiceChanged, this, &ModelOffer::refresh);
    // The store reports on models by name, and one that is not chosen causes no refresh. The
    // settings are read when the signal arrives, so a changed choice needs no new connection.
    const auto chosen = [this](const QString &name) {
        if (name == m_settings->speechRecognizer() || name == m_settings->examinerVoice())
            refresh();
    };
    connect(store, &ModelStore::progressChanged, this, chosen);
    connect(store, &ModelStore::activityChanged, this, chosen);
    connect(store, &ModelStore::readyChanged, this, chosen);
    connect(store, &ModelStore::fetchFailed, this, chosen);
    refresh();
}

namespace {

bool isVoice(const CatalogModel &model)
{
    return model.kind == CatalogModel::Kind::voice;
}

} // namespace

// Decides in a fixed order: a fetch under way hides an earlier error, and an error hides the
// offer. Names the store does not know are dropped, and with none left the text is empty.
QString ModelOffer::text(const ModelStore &store, const QStringList &names)
{
    QList<const CatalogModel *> models;
    QList<const CatalogModel *> fetching;
    for (const QString &name : names) {
        if (const CatalogModel *model = store.model(name)) {
            models << model;
            if (store.isFetching(name))
                fetching << model;
        }
    }
    if (models.isEmpty())
        return {};
    // Adds to *size rather than setting it, so callers start from 0.
    const auto described = [](const QList<const CatalogModel *> &list, qint64 *size) {
        QStringList what;
        for (const CatalogModel *model : list) {
            what << (isVoice(*model) ? QStringLiteral("the %1").arg(model->title)
                                     : QStringLiteral("the %1 speech model").arg(model->title));
            *size += model->downloadSize();
        }
        return what.join(QStringLiteral(" and "));
    };

    if (!fetching.isEmpty()) {
        qint64 size = 0;
        const QString what = described(fetching, &size);
        qint64 done = 0;
        bool downloading = false;
        // done and size cover just the models being fetched. A model past its download counts in
        // full: with 100 MB being checked and 300 MB half downloaded, the line says 250 of 400 MB.
        for (const CatalogModel *model : std::as_const(fetching)) {
            if (store.activity(model->name) == ModelStore::Activity::downloading) {
                downloading = true;
                // A negative progress counts as nothing downloaded yet, so it cannot pull the sum
                // down.
                done += qint64(
                    std::max(store.progress(model->name), 0.0) * double(model->downloadSize()));
            } else {
                done += model->downloadSize();
            }
        }
        // arg() with several strings fills the places in one pass, so a percent sign and digit
        // inside a title would not be replaced.
        if (downloading)
            return tr("Downloading %1\u2026 %2 of %3")
                .arg(what, CatalogModel::sizeText(done), CatalogModel::sizeText(size));
        return tr("Preparing %1\u2026").arg(what);
    }
    for (const CatalogModel *model : std::as_const(models)) {
        if (!store.lastError(model->name).isEmpty())
            return store.lastError(model->name);
    }
    qint64 size = 0;
    const QString what = described(models, &size);
    const bool voice = std::any_of(
        models.cbegin(), models.cend(), [](const CatalogModel *model) { return isVoice(*model); });
    // The names hold at most one recogniser and one voice, so two models mean both. A lone voice
    // makes speech false; a lone recogniser makes voice false.
    const bool speech = !voice || models.size() > 1;
    const QString gain = speech && voice ? tr("Better transcripts and a natural examiner voice")
        : speech                         ? tr("Better transcripts")
                                         : tr("A natural examiner voice");
    return tr("%1: download %2 (%3).").arg(gain, what, CatalogModel::sizeText(size));
}

QStringList ModelOffer::offered() const
{
    QStringList names;
    for (const QString &name : { m_settings->speechRecognizer(), m_settings->examinerVoice() }) {
        // A ready model that is being fetched stays listed, so its progress and Cancel remain in
        // view. A choice with no model in the store has nothing to fetch and is left out.
        if (m_store->model(name) && (m_store->isFetching(name) || !m_store->isReady(name)))
            names << name;
    }
    return names;
}

void ModelOffer::refresh()
{
    const QStringList names = offered();
    setVisible(!names.isEmpty());
    if (names.isEmpty())
        return;
    m_text->setText(text(*m_store, names));
    bool fetching = false;
    bool failed = false;
    bool downloading = false;
    double done = 0;
    double size = 0;
    for (const QString &name : names) {
        // offered() lists only names that model() finds, so the pointer needs no check here.
        const double modelSize = double(m_store->model(name)->downloadSize());
        if (m_store->isFetching(name)) {
            fetching = true;
            size += modelSize;
            const double progress = m_store->progress(name);
            if (m_store->activity(name) == ModelStore::Activity::downloading && progress >= 0) {
                downloading = true;
                done += progress * modelSize;
            } else {
                done += modelSize; // its download is over; it is being checked or prepared
            }
        } else if (!m_store->lastError(name).isEmpty()) {
            failed = true;
        }
    }
    // Red goes with the error text, which text() gives only when nothing is being fetched.
    PlainLabel::setTextRole(
        m_text, failed && !fetching ? Roles::Color::red : Roles::Color::primary);
    m_download->setVisible(!fetching);
    m_cancel->setVisible(fetching);
    m_progress->setVisible(fetching);
    // Checking and preparing have no measure: the bar just shows that work goes on.
    if (downloading && size > 0) {
        // The bar counts in thousandths of the bytes summed over the models: 250 of 400 MB gives
        // 625.
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(done / size * 1000));
    } else {
        m_progress->setRange(0, 0);
    }
}
