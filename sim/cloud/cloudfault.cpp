/*
 * Builds CloudFault values for tests. Each factory starts from the struct's defaults, which affect
 * every matching request of any method, and sets only what its kind needs, so a caller can still
 * change times, method or delayMs on the result.
 */
#include "cloudfault.h"

#include <QJsonDocument>
#include <QJsonObject>

CloudFault CloudFault::httpStatus(int status, const QByteArray &body)
{
    CloudFault fault;
    fault.status = status;
    fault.body = body;
    return fault;
}

CloudFault CloudFault::delay(int ms)
{
    CloudFault fault;
    fault.kind = Kind::Delay;
    fault.delayMs = ms;
    return fault;
}

CloudFault CloudFault::dropConnection()
{
    CloudFault fault;
    fault.kind = Kind::DropConnection;
    return fault;
}

CloudFault CloudFault::malformedBody()
{
    CloudFault fault;
    fault.kind = Kind::MalformedBody;
    fault.status = 200;
    // The body stops right after "id":, so a JSON parser fails inside the data object even though
    // the status is 200.
    fault.body = R"({"code":"success","msg":null,"data":{"id":)";
    return fault;
}

CloudFault CloudFault::nonObjectBody(const QByteArray &body)
{
    CloudFault fault;
    fault.kind = Kind::NonObjectBody;
    fault.status = 200;
    fault.body = body;
    return fault;
}

CloudFault CloudFault::wrongDataKind(const QJsonValue &data)
{
    CloudFault fault;
    fault.kind = Kind::WrongDataKind;
    fault.data = data;
    return fault;
}

CloudFault CloudFault::hang()
{
    CloudFault fault;
    fault.kind = Kind::Hang;
    return fault;
}

// An HttpStatus fault with status 200 and the compact body of a service refusal, so a client takes
// it for the service's own answer; its data is always null.
CloudFault CloudFault::refusal(const QString &code, const QString &message)
{
    return httpStatus(200, QJsonDocument(QJsonObject{{QStringLiteral("code"), code},
                                                     {QStringLiteral("msg"), message},
                                                     {QStringLiteral("data"), QJsonValue::Null}})
                               .toJson(QJsonDocument::Compact));
}
