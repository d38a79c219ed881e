/*
 * Turns each request from the HTTP front into one journal entry and one answer. The entry is built
 * first. route() then picks the service and the path that faults are looked up by. Next the fault
 * for that method and path is taken, and it may hold, delay, drop or replace the answer. Every
 * path out of handle() appends the entry to the journal. shutdown() sets stopping_ and wakes
 * wait(), so pending delays and hangs end early.
 */
#include "dispatcher.h"

#include "examwebpage.h"
#include "httpfront.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <chrono>

namespace cloudsim {

namespace {

// These names, which are compared in lower case, and any "x-oss-" header are the only headers
// copied into the journal.
const QList<QByteArray> journaledHeaders{
    "authorization", "content-type", "content-md5", "content-length", "date", "host", "range"};

void setJson(httplib::Response &response, int status, const QJsonObject &body)
{
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json;charset=UTF-8");
}

// Example: "[::1]:8080" gives "::1", and "Scans.Local:443" gives "scans.local". A bracketed
// address is returned without lower-casing.
QString hostName(const QByteArray &host)
{
    QString name = QString::fromLatin1(host);
    if (name.startsWith(QLatin1Char('['))) {
        return name.mid(1, name.indexOf(QLatin1Char(']')) - 1);
    }
    // One colon means host:port. An IPv6 address without brackets has several colons, so it is
    // left whole.
    if (name.count(QLatin1Char(':')) == 1) {
        name.truncate(name.indexOf(QLatin1Char(':')));
    }
    return name.toLower();
}

}  // namespace

Dispatcher::Dispatcher(CloudState &state, ObjectStore &store, RequestJournal &journal,
                       FaultTable &faults, UpdateServer &update,
                       std::chrono::milliseconds examPageRefresh)
    : state_(state),
      store_(store),
      journal_(journal),
      faults_(faults),
      update_(update),
      examPageRefresh_(examPageRefresh),
      api_(state, store),
      oss_(state, store)
{}

void Dispatcher::handle(const httplib::Request &request, httplib::Response &response,
                        const httplib::ContentReader *reader, bool updateOnly)
{
    // The entry is started before anything else, so a request that is later hung, delayed or
    // dropped still reaches the journal with its method, path, query and chosen headers.
    JournalEntry entry = startEntry(request);
    const Route target = route(request, entry.path, updateOnly);
    // Object storage reads the body from the reader itself, so only the other targets have their
    // body read into the entry here.
    if (target.target == Target::Object) {
        // Faults and refusals included: an error document is never cut to the range asked for.
        HttpFront::leaveRangesToHandler(request);
    } else {
        readBody(reader, entry);
    }

    // take() counts the fault against its times. Object requests are matched on "/bucket/key"
    // whether the bucket came from the Host or from the path.
    const auto fault = faults_.take(entry.method, target.faultPath);
    // A hung request is journaled without a status, because no answer is written.
    if (fault && fault->kind == CloudFault::Kind::Hang) {
        hang(request, fault->delayMs);
        journal_.append(entry);
        HttpFront::abortConnection(request);
        return;
    }
    // The delay applies to every fault kind. If shutdown cuts it short, the connection is aborted
    // and no answer is written.
    if (fault && fault->delayMs > 0 && !wait(fault->delayMs)) {
        journal_.append(entry);
        HttpFront::abortConnection(request);
        return;
    }
    if (fault && fault->kind == CloudFault::Kind::DropConnection) {
        // Journaled first: the client may look at the journal as soon as the connection drops.
        journal_.append(entry);
        HttpFront::abortConnection(request);
        return;
    }
    // These kinds supply the whole answer, so the service never runs and its state stays
    // unchanged.
    const bool replaces = fault && (fault->kind == CloudFault::Kind::HttpStatus ||
                                    fault->kind == CloudFault::Kind::MalformedBody ||
                                    fault->kind == CloudFault::Kind::NonObjectBody);
    if (replaces) {
        if (target.target == Target::Object) {
            // An object request's body has not been read at this point, so it is drained before
            // the fault answer.
            OssService::drain(reader, entry);
        }
        answerFault(*fault, response);
    } else {
        switch (target.target) {
            case Target::Api:
                // Other fault kinds reach the service. answerApi only alters the reply for
                // WrongDataKind.
                answerApi(entry, response, fault);
                break;
            case Target::Object:
                oss_.handle(request, response, reader, target.key, entry);
                break;
            case Target::Update:
                if (const auto file = update_.file(entry.path)) {
                    response.status = 200;
                    response.set_content(file->body.toStdString(), file->contentType.toStdString());
                } else {
                    response.status = 404;
                    response.set_content("Not Found", "text/plain");
                }
                break;
            case Target::WebPage: {
                const ExamWebPage::Page page =
                    ExamWebPage::render(state_, entry.query, examPageRefresh_);
                response.status = page.status;
                response.set_content(page.html.toStdString(), "text/html;charset=utf-8");
                break;
            }
            case Target::Unknown:
                response.status = 404;
                response.set_content("Not Found", "text/plain");
                break;
        }
    }
    // The status is taken from whatever the response ended up with, and the entry is appended last
    // so that it holds both the body and the status.
    entry.status = response.status;
    journal_.append(entry);
}

void Dispatcher::shutdown()
{
    // stopping_ is set under the same mutex that wait() holds. A wait that starts afterwards sees
    // it and returns false at once.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wakeUp_.notify_all();
}

// The order of the checks decides the route. A Host that begins with the bucket name wins over any
// path. Example: bucket "scans" with Host "scans.local" and path "/a/b.zip" gives key "a/b.zip"
// and faultPath "/scans/a/b.zip". Path-style addressing is checked last.
Dispatcher::Route Dispatcher::route(const httplib::Request &request, const QString &path,
                                    bool updateOnly) const
{
    Route found;
    found.faultPath = path;
    const QString bucket = store_.bucket();
    const QString host = hostName(QByteArray::fromStdString(request.get_header_value("Host")));

    if (updateOnly) {
        // The update-only listener answers 404 for every other path, whatever the Host.
        found.target = update_.serves(path) ? Target::Update : Target::Unknown;
    } else if (host.startsWith(bucket + QLatin1Char('.'))) {
        found.target = Target::Object;
        found.key = path.mid(1);
        found.faultPath = QLatin1Char('/') + bucket + path;
    } else if (path == ApiService::prefix ||
               path.startsWith(ApiService::prefix + QLatin1Char('/'))) {
        found.target = Target::Api;
    } else if (update_.serves(path)) {
        found.target = Target::Update;
    } else if (path == ExamWebPage::path) {
        found.target = Target::WebPage;
    } else if (path == QLatin1Char('/') + bucket ||
               path.startsWith(QLatin1Char('/') + bucket + QLatin1Char('/'))) {
        found.target = Target::Object;
        // The key skips the leading slash, the bucket name and the following slash. Example:
        // "/scans/a/b.zip" gives "a/b.zip", and "/scans" alone gives an empty key.
        found.key = path.mid(bucket.size() + 2);
    }
    return found;
}

void Dispatcher::hang(const httplib::Request &request, int limitMs)
{
    // The loop checks every 50 ms whether the client has closed the connection. It stops on
    // shutdown, when the client is gone, or when a positive limitMs has passed. A limitMs of zero
    // or less never times out.
    const auto start = std::chrono::steady_clock::now();
    while (wait(50) && !HttpFront::clientGone(request)) {
        if (limitMs > 0 &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(limitMs)) {
            return;
        }
    }
}

bool Dispatcher::wait(int milliseconds)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for with a predicate returns true when stopping_ became true, so the negation reports
    // whether the full time passed without a shutdown.
    return !wakeUp_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                             [this] { return stopping_; });
}

JournalEntry Dispatcher::startEntry(const httplib::Request &request)
{
    JournalEntry entry;
    entry.received = QDateTime::currentDateTime();
    entry.method = QString::fromStdString(request.method);
    entry.path = QString::fromStdString(request.path);
    // The query is read from the raw target after '?' and fully decoded. The list keeps its order
    // and any duplicate names.
    const auto mark = request.target.find('?');
    if (mark != std::string::npos) {
        const QUrlQuery query(QString::fromStdString(request.target.substr(mark + 1)));
        entry.query = query.queryItems(QUrl::FullyDecoded);
    }
    for (const auto &header : request.headers) {
        const QByteArray name = QByteArray::fromStdString(header.first).toLower();
        if (journaledHeaders.contains(name) || name.startsWith("x-oss-")) {
            entry.headers.insert(name, QByteArray::fromStdString(header.second));
        }
    }
    // Bodies that arrive through a ContentReader are added later by readBody, which also updates
    // bodySize.
    entry.body = QByteArray::fromStdString(request.body);
    entry.bodySize = entry.body.size();
    return entry;
}

void Dispatcher::readBody(const httplib::ContentReader *reader, JournalEntry &entry)
{
    if (reader) {
        (*reader)([&entry](const char *data, size_t length) {
            entry.body.append(data, static_cast<int>(length));
            return true;
        });
        entry.bodySize = entry.body.size();
    }
}

void Dispatcher::answerApi(const JournalEntry &entry, httplib::Response &response,
                           const std::optional<CloudFault> &fault)
{
    ApiService::Reply reply = api_.handle(entry.method, entry.path, entry.query,
                                          entry.header("authorization"), entry.body);
    // The service's status and other members are kept, and only "data" is replaced with the
    // fault's value.
    if (fault && fault->kind == CloudFault::Kind::WrongDataKind) {
        reply.body.insert(QStringLiteral("data"), fault->data);
    }
    setJson(response, reply.status, reply.body);
}

void Dispatcher::answerFault(const CloudFault &fault, httplib::Response &response)
{
    // The fault's status, headers, body and content type make up the entire answer.
    response.status = fault.status;
    for (const auto &header : fault.headers) {
        response.set_header(header.first.toStdString(), header.second.toStdString());
    }
    response.set_content(fault.body.toStdString(), fault.contentType.toStdString());
}

}  // namespace cloudsim
