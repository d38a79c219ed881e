#pragma once

#include <httplib.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace cloudsim {

class TlsIdentity;

// One listening socket (plain or TLS) whose every request goes to one handler, served by
// cpp-httplib's worker threads. `reader` is set for PUT requests, whose body the handler
// streams itself; other bodies arrive read in the request.
class HttpFront
{
public:
    using Handler = std::function<void(const httplib::Request &request, httplib::Response &response,
                                       const httplib::ContentReader *reader)>;

    HttpFront(Handler handler, const TlsIdentity *tls);
    ~HttpFront();
    HttpFront(const HttpFront &) = delete;
    HttpFront &operator=(const HttpFront &) = delete;

    bool listen(const QString &host, int port, QString *error);
    int port() const { return port_; }
    void stop();

    // Ends the request's connection at once, without an answer.
    static void abortConnection(const httplib::Request &request);
    // Whether the client has closed the request's connection (or it is gone for another reason).
    static bool clientGone(const httplib::Request &request);
    // The handler answers the request's "Range" itself, and its answer goes out as it made it.
    // Otherwise httplib cuts every body to the range, an error document as well, and answers
    // 206 or 416 on its own. A "Range" that httplib cannot parse it refuses with 416 before any
    // handler sees the request.
    static void leaveRangesToHandler(const httplib::Request &request);

private:
    static int connectionOf(const httplib::Request &request);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> listenEnded_{false};
    int port_ = 0;
};

}  // namespace cloudsim
