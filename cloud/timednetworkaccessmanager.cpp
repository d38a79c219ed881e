/*
 * Gives each reply two single-shot timers parented to it: a silence timer restarted on every
 * progress or metadata signal, and a fixed deadline. Either one firing while the reply still runs
 * marks it with a property and aborts it, so it finishes with an error; timedOut reads that mark
 * afterwards.
 */
#include "timednetworkaccessmanager.h"

#include "servicedurations.h"

#include <QNetworkReply>
#include <QTimer>

namespace {

const char timedOutProperty[] = "scanTimedOut";

}  // namespace

TimedNetworkAccessManager::TimedNetworkAccessManager(QObject *parent)
    : TimedNetworkAccessManager(ServiceDurations::requestTimeout(), parent)
{}

TimedNetworkAccessManager::TimedNetworkAccessManager(std::chrono::milliseconds totalLimit,
                                                     QObject *parent)
    : QNetworkAccessManager(parent), totalLimit(totalLimit)
{}

bool TimedNetworkAccessManager::timedOut(const QNetworkReply *reply)
{
    return reply->property(timedOutProperty).toBool();
}

QNetworkReply *TimedNetworkAccessManager::createRequest(Operation operation,
                                                        const QNetworkRequest &request,
                                                        QIODevice *outgoingData)
{
    QNetworkReply *reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    const auto endByLimit = [reply] {
        // A timer firing after the reply has ended leaves a completed reply unmarked.
        if (reply->isRunning()) {
            reply->setProperty(timedOutProperty, true);
            reply->abort();
        }
    };

    auto *silence = new QTimer(reply);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, reply, endByLimit);
    // start() without an argument reuses the interval set below, so every sign of progress grants
    // another full connect timeout.
    const auto heardFrom = [silence] { silence->start(); };
    connect(reply, &QNetworkReply::uploadProgress, silence, heardFrom);
    connect(reply, &QNetworkReply::downloadProgress, silence, heardFrom);
    connect(reply, &QNetworkReply::metaDataChanged, silence, heardFrom);
    silence->start(ServiceDurations::connectTimeout());

    // Silence alone would let a trickling server hold the reply for ever.
    auto *deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, endByLimit);
    deadline->start(totalLimit);

    // Both timers stop once the reply finishes, so neither can fire on an ended exchange.
    connect(reply, &QNetworkReply::finished, reply, [silence, deadline] {
        silence->stop();
        deadline->stop();
    });
    return reply;
}
