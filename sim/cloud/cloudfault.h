#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

// A misbehaviour of the cloud that a test asks for on one endpoint. Faults act before anything
// else, authentication included: they stand for the network and the gateway in front of the
// services.
struct CloudFault
{
    enum class Kind {
        HttpStatus,  // answer `status` with `body`, `contentType` and `headers`
        // Answer normally, after `delayMs`: the request is carried out then, also when the
        // client has stopped waiting meanwhile (a report recorded after its answer was lost).
        Delay,
        // Close the connection without a byte of answer. Qt resends a request once when its
        // connection closes before any answer, so a drop that a Qt client is to notice needs
        // `times` of 2 or more (or -1).
        DropConnection,
        MalformedBody,  // 200 with a body that is cut off in the middle of a JSON object
        NonObjectBody,  // 200 with `body`, valid JSON that is not an object
        WrongDataKind,  // the normal answer, with its "data" replaced by `data`
        // Take the request and never answer it: the connection is held until the client gives
        // up (or `delayMs` has passed, when set), then closed. The request is not carried out.
        Hang,
    };

    Kind kind = Kind::HttpStatus;
    int status = 500;
    QByteArray body;
    QByteArray contentType = "application/json;charset=UTF-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    QJsonValue data;  // WrongDataKind: the new "data"; undefined removes the member
    int delayMs = 0;  // waited before answering, whatever the kind
    int times = -1;   // the first `times` matching requests fail, later ones succeed; -1: all
    QString method;   // only requests with this method; empty: any

    static CloudFault httpStatus(int status, const QByteArray &body = {});
    static CloudFault delay(int ms);
    static CloudFault dropConnection();
    static CloudFault malformedBody();
    static CloudFault nonObjectBody(const QByteArray &body = "[\"not\",\"an\",\"object\"]");
    static CloudFault wrongDataKind(const QJsonValue &data = QStringLiteral("unexpected"));
    static CloudFault hang();
    // A service's refusal: HTTP 200 with its own "code", a "msg" and "data" null.
    static CloudFault refusal(const QString &code, const QString &message);
};
