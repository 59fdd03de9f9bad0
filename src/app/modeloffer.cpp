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

    connect(m_download, &QPushButton::clicked, this,
        [this] { m_store->startFetch(m_settings->speechRecognizer()); });
    connect(m_cancel, &QPushButton::clicked, this,
        [this] { m_store->cancel(m_settings->speechRecognizer()); });
    connect(settings, &AppSettings::speechRecognizerChanged, this, &ModelOffer::refresh);
    const auto chosen = [this](const QString &name) {
        if (name == m_settings->speechRecognizer())
            refresh();
    };
    connect(store, &ModelStore::progressChanged, this, chosen);
    connect(store, &ModelStore::activityChanged, this, chosen);
    connect(store, &ModelStore::readyChanged, this, chosen);
    connect(store, &ModelStore::fetchFailed, this, chosen);
    refresh();
}

QString ModelOffer::text(const ModelStore &store, const QString &name)
{
    const CatalogModel *model = store.model(name);
    if (!model)
        return {};
    const QString size = CatalogModel::sizeText(model->downloadSize());
    switch (store.activity(name)) {
    case ModelStore::Activity::downloading: {
        const double progress = store.progress(name);
        const QString done = CatalogModel::sizeText(
            qint64(std::max(progress, 0.0) * double(model->downloadSize())));
        return tr("Downloading the %1 speech model\u2026 %2 of %3").arg(model->title, done, size);
    }
    case ModelStore::Activity::waiting:
    case ModelStore::Activity::checking:
    case ModelStore::Activity::preparing:
        return tr("Preparing the %1 speech model\u2026").arg(model->title);
    case ModelStore::Activity::idle:
        break;
    }
    if (!store.lastError(name).isEmpty())
        return store.lastError(name);
    return tr("Better transcripts: download the %1 speech model (%2).").arg(model->title, size);
}

void ModelOffer::refresh()
{
    const QString name = m_settings->speechRecognizer();
    const bool neural = m_store->model(name) != nullptr;
    const bool fetching = neural && m_store->isFetching(name);
    const bool offered = neural && (fetching || !m_store->isReady(name));
    setVisible(offered);
    if (!offered)
        return;
    m_text->setText(text(*m_store, name));
    const bool failed = !fetching && !m_store->lastError(name).isEmpty();
    PlainLabel::setTextRole(m_text, failed ? Roles::Color::red : Roles::Color::primary);
    m_download->setVisible(!fetching);
    m_cancel->setVisible(fetching);
    m_progress->setVisible(fetching);
    const double progress = m_store->progress(name);
    if (m_store->activity(name) == ModelStore::Activity::downloading && progress >= 0) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(progress * 1000));
    } else {
        m_progress->setRange(0, 0);
    }
}
