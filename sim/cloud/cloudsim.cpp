/*
 * Assembles the simulated cloud for tests. The constructor makes the state, request journal, fault
 * table and update server, which last as long as the object. start loads the fixture into the
 * state and prepares the data folder and object store, then a TLS identity when asked. Last it
 * builds one dispatcher behind an HTTP front, plus a second plain-HTTP front for updates when TLS
 * is on. stop releases the fronts and dispatcher but keeps state, store and journal, so tests can
 * still read results after it. The other methods forward to those parts, and a failed start leaves
 * its message for errorString.
 */
#include "cloudsim.h"

#include "cloudstate.h"
#include "dispatcher.h"
#include "faulttable.h"
#include "httpfront.h"
#include "objectstore.h"
#include "requestjournal.h"
#include "tlsidentity.h"
#include "updateserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

CloudSim::CloudSim() : CloudSim(Options()) {}

// The STS lifetime and clock offset reach the state before any start; the setters below can change
// them later.
CloudSim::CloudSim(const Options &options)
    : options_(options),
      state_(std::make_unique<cloudsim::CloudState>()),
      journal_(std::make_unique<cloudsim::RequestJournal>()),
      faults_(std::make_unique<cloudsim::FaultTable>()),
      update_(std::make_unique<cloudsim::UpdateServer>())
{
    state_->setStsLifetime(options_.stsLifetime);
    state_->setClockOffset(options_.clockOffset);
}

CloudSim::~CloudSim()
{
    // Fronts and dispatcher are shut down and released here, while the state, store, journal and
    // fault table they were given still exist.
    stop();
}

bool CloudSim::start(int port)
{
    // While running, start neither reloads the fixture nor rebinds, whatever port is asked.
    if (isRunning()) {
        return true;
    }
    // fixtureJson comes first, then fixturePath, then the demo fixture.
    QByteArray fixture = options_.fixtureJson;
    if (fixture.isEmpty()) {
        const QString path =
            options_.fixturePath.isEmpty() ? demoFixturePath() : options_.fixturePath;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return fail(QStringLiteral("cannot read the fixture %1").arg(path));
        }
        fixture = file.readAll();
    }
    QString error;
    if (!state_->load(fixture, &error)) {
        return fail(error);
    }

    dataDir_ = options_.dataDir;
    // Without a caller's data folder a temporary one is made, which QTemporaryDir removes when it
    // goes.
    if (dataDir_.isEmpty()) {
        temporaryData_ = std::make_unique<QTemporaryDir>();
        if (!temporaryData_->isValid()) {
            return fail(QStringLiteral("cannot create a temporary data folder"));
        }
        dataDir_ = temporaryData_->path();
    }
    store_ = std::make_unique<cloudsim::ObjectStore>(dataDir_, options_.bucket);
    if (!store_->init(&error)) {
        return fail(error);
    }
    // Records go to exam-service.json only in a caller's folder. With the temporary folder
    // keepRecordsIn is never called.
    if (!options_.dataDir.isEmpty() &&
        !state_->keepRecordsIn(QDir(dataDir_).filePath(QStringLiteral("exam-service.json")),
                               &error)) {
        return fail(error);
    }

    if (options_.tls) {
        // The certificate is made for the bucket's name under .localhost. Its CA is written to
        // tls/ca.pem only in a caller's folder; otherwise only caCertificatePem hands it out.
        tls_ = std::make_unique<cloudsim::TlsIdentity>(
            QStringList{options_.bucket + QStringLiteral(".localhost")});
        if (!tls_->isValid()) {
            return fail(tls_->errorString());
        }
        if (!options_.dataDir.isEmpty()) {
            QFile ca(QDir(dataDir_).filePath(QStringLiteral("tls/ca.pem")));
            if (!QDir(dataDir_).mkpath(QStringLiteral("tls")) || !ca.open(QIODevice::WriteOnly) ||
                ca.write(tls_->caCertificatePem()) < 0) {
                return fail(QStringLiteral("cannot write %1").arg(ca.fileName()));
            }
        }
    }

    // Both fronts share this dispatcher, and the last argument of handle tells it whether a
    // request came through the update front. The lambdas hold a raw pointer, which stays usable
    // because stop releases the fronts before the dispatcher.
    dispatcher_ = std::make_unique<cloudsim::Dispatcher>(*state_, *store_, *journal_, *faults_,
                                                         *update_, options_.examPageRefresh);
    cloudsim::Dispatcher *dispatcher = dispatcher_.get();
    front_ = std::make_unique<cloudsim::HttpFront>(
        [dispatcher](const auto &request, auto &response, const auto *reader) {
            dispatcher->handle(request, response, reader, false);
        },
        tls_.get());
    // A failed listen calls stop, so front_ is null again and isRunning reports false.
    if (!front_->listen(options_.host, port, &error)) {
        stop();
        return fail(error);
    }
    // The update front is plain HTTP, with no TLS identity, and exists only beside a TLS front;
    // without TLS, update requests go to the main front.
    if (options_.tls) {
        updateFront_ = std::make_unique<cloudsim::HttpFront>(
            [dispatcher](const auto &request, auto &response, const auto *reader) {
                dispatcher->handle(request, response, reader, true);
            },
            nullptr);
        if (!updateFront_->listen(options_.host, 0, &error)) {
            stop();
            return fail(error);
        }
    }
    // The update server learns its base URL only now, because ports are known only after
    // listening.
    update_->setBaseUrl(updateServerUrl());
    return true;
}

void CloudSim::stop()
{
    // Each part is checked first, so stop also runs before any start or twice. The dispatcher
    // shuts down before the fronts stop.
    if (dispatcher_) {
        dispatcher_->shutdown();
    }
    if (front_) {
        front_->stop();
    }
    if (updateFront_) {
        updateFront_->stop();
    }
    updateFront_.reset();
    front_.reset();
    dispatcher_.reset();
}

bool CloudSim::isRunning() const
{
    return front_ != nullptr;
}

QString CloudSim::errorString() const
{
    return error_;
}

QString CloudSim::demoFixturePath()
{
    return QStringLiteral(CLOUDSIM_FIXTURE_DIR "/demo.json");
}

int CloudSim::port() const
{
    // Not running gives 0, so baseUrl and ossEndpoint then end in ":0".
    return front_ ? front_->port() : 0;
}

QString CloudSim::baseUrl() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(options_.tls ? QStringLiteral("https") : QStringLiteral("http"), options_.host)
        .arg(port());
}

QString CloudSim::userServiceUrl() const
{
    // Both services share one base under "/api", the prefix ApiService matches.
    return baseUrl() + QStringLiteral("/api");
}

QString CloudSim::examServiceUrl() const
{
    return baseUrl() + QStringLiteral("/api");
}

QString CloudSim::ossEndpoint() const
{
    // Object storage is served by the same front, named as host and port without a scheme.
    return QStringLiteral("%1:%2").arg(options_.host).arg(port());
}

QString CloudSim::ossBucket() const
{
    return options_.bucket;
}

QString CloudSim::examWebFrontEnd() const
{
    return baseUrl();
}

QString CloudSim::updateServerUrl() const
{
    // Without TLS there is no update front, so update requests go to the main base URL.
    if (!updateFront_) {
        return baseUrl();
    }
    return QStringLiteral("http://%1:%2").arg(options_.host).arg(updateFront_->port());
}

QString CloudSim::versionFileUrl() const
{
    return updateServerUrl() + cloudsim::UpdateServer::versionPath;
}

QString CloudSim::dataDir() const
{
    return dataDir_;
}

QByteArray CloudSim::caCertificatePem() const
{
    return tls_ ? tls_->caCertificatePem() : QByteArray();
}

QList<JournalEntry> CloudSim::journal() const
{
    return journal_->entries();
}

// Keeps entries whose path equals the given one exactly, in journal order.
QList<JournalEntry> CloudSim::journal(const QString &path) const
{
    QList<JournalEntry> found;
    for (const JournalEntry &entry : journal_->entries()) {
        if (entry.path == path) {
            found.append(entry);
        }
    }
    return found;
}

void CloudSim::clearJournal()
{
    journal_->clear();
}

void CloudSim::setFault(const QString &path, const CloudFault &fault)
{
    faults_->set(path, fault);
}

void CloudSim::clearFault(const QString &path)
{
    faults_->clear(path);
}

void CloudSim::clearFaults()
{
    faults_->clearAll();
}

void CloudSim::setUpdate(const QString &version, const QByteArray &patch, const QString &name)
{
    update_->setUpdate(version, patch, name);
}

void CloudSim::offerUpdateOnce(const QString &version, const QByteArray &patch, const QString &name)
{
    update_->offerUpdateOnce(version, patch, name);
}

void CloudSim::setVersionFile(const QByteArray &body)
{
    update_->setVersionFile(body);
}

void CloudSim::setPatch(const QByteArray &patch)
{
    update_->setPatch(patch);
}

QString CloudSim::patchUrl() const
{
    return update_->patchUrl();
}

QString CloudSim::mintToken(const QString &userName)
{
    return state_->mintToken(userName);
}

StsCredentials CloudSim::issueCredentials()
{
    return state_->issueCredentials();
}

void CloudSim::setStsLifetime(std::chrono::milliseconds lifetime)
{
    state_->setStsLifetime(lifetime);
}

void CloudSim::setClockOffset(std::chrono::seconds offset)
{
    state_->setClockOffset(offset);
}

void CloudSim::setPromisedUploadListOnly(bool only)
{
    state_->setPromisedUploadListOnly(only);
}

void CloudSim::setUploadListPageLimit(int limit)
{
    state_->setUploadListPageLimit(limit);
}

QList<UploadRecord> CloudSim::uploads() const
{
    return state_->uploads();
}

int CloudSim::coursePageNumber(const QString &examId, const QString &courseRecordId) const
{
    return state_->pageNumber(examId, courseRecordId);
}

int CloudSim::uploadedCount(const QString &examId, const QString &courseId,
                            const QString &schoolId) const
{
    return state_->uploadedCount(examId, courseId, schoolId);
}

QStringList CloudSim::objectKeys() const
{
    // The store exists only after start has reached it. Before that these queries answer empty or
    // false; after stop the store stays and they still answer.
    return store_ ? store_->keys() : QStringList();
}

bool CloudSim::hasObject(const QString &key) const
{
    return store_ && store_->exists(key);
}

QByteArray CloudSim::objectContent(const QString &key) const
{
    return store_ ? store_->content(key) : QByteArray();
}

bool CloudSim::putObject(const QString &key, const QByteArray &content)
{
    // The store's error text is dropped here and does not reach errorString.
    QString error;
    return store_ && store_->put(key, content, &error);
}

// Keeps the message for errorString and returns false, so start can end with return fail(...).
bool CloudSim::fail(const QString &error)
{
    error_ = error;
    return false;
}
