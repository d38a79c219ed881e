#pragma once

#include <QNetworkAccessManager>

#include <chrono>

// A network access manager whose every request ends in bounded time: a request that moves no
// byte for the connect timeout (the connection set-up included), or that is not over within its
// total limit, is aborted and finishes with an error like any other failure. So no reply, and no
// flag waiting for one, outlives a hung service.
class TimedNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    // `totalLimit`: the longest whole exchange; the services' request timeout by default.
    explicit TimedNetworkAccessManager(QObject *parent = nullptr);
    explicit TimedNetworkAccessManager(std::chrono::milliseconds totalLimit,
                                       QObject *parent = nullptr);

    // Whether `reply` was ended by one of the limits rather than by the network or the server.
    static bool timedOut(const QNetworkReply *reply);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request,
                                 QIODevice *outgoingData) override;

private:
    std::chrono::milliseconds totalLimit;
};
