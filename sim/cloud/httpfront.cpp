#include "httpfront.h"

#include "tlsidentity.h"

#include <QtGlobal>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <thread>

namespace cloudsim {

namespace {

int portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    }
    return -1;
}

// httplib hands neither a plain connection's socket to handlers nor its open connections to
// whoever stops it; the ports find them. `use` returns false to end the search.
void forEachConnection(int localPort, int remotePort, const std::function<bool(int)> &use)
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const int highest = static_cast<int>(qMin<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 0; fd < highest; ++fd) {
        sockaddr_storage local{};
        sockaddr_storage remote{};
        socklen_t localSize = sizeof local;
        socklen_t remoteSize = sizeof remote;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) == 0 &&
            portOf(local) == localPort &&
            getpeername(fd, reinterpret_cast<sockaddr *>(&remote), &remoteSize) == 0 &&
            (remotePort < 0 || portOf(remote) == remotePort) && !use(fd)) {
            return;
        }
    }
}

}  // namespace

HttpFront::HttpFront(Handler handler, const TlsIdentity *tls)
{
    if (tls) {
        server_ = std::make_unique<httplib::SSLServer>([tls](SSL_CTX &context) {
            return SSL_CTX_use_certificate(&context, tls->serverCertificate()) == 1 &&
                   SSL_CTX_use_PrivateKey(&context, tls->serverKey()) == 1 &&
                   SSL_CTX_check_private_key(&context) == 1;
        });
    } else {
        server_ = std::make_unique<httplib::Server>();
    }

    const auto plain = [handler](const httplib::Request &request, httplib::Response &response) {
        handler(request, response, nullptr);
    };
    server_->Get(".*", plain);
    server_->Post(".*", plain);
    server_->Delete(".*", plain);
    server_->Patch(".*", plain);
    server_->Put(".*", [handler](const httplib::Request &request, httplib::Response &response,
                                 const httplib::ContentReader &reader) {
        handler(request, response, &reader);
    });
}

HttpFront::~HttpFront()
{
    stop();
}

bool HttpFront::listen(const QString &host, int port, QString *error)
{
    if (!server_->is_valid()) {
        *error = QStringLiteral("the TLS context cannot be set up");
        return false;
    }
    const std::string address = host.toStdString();
    port_ = port == 0 ? server_->bind_to_any_port(address)
                      : (server_->bind_to_port(address, port) ? port : -1);
    if (port_ <= 0) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(host).arg(port);
        port_ = 0;
        return false;
    }
    thread_ = std::thread([this] {
        // The worker threads inherit this mask: a client that goes away while a TLS answer is
        // written must not end the process with SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        server_->listen_after_bind();
        listenEnded_ = true;
    });
    // The server ignores a stop that comes before it runs, and would then accept for ever: a
    // cloud that is stopped at once must find it running.
    while (!server_->is_running() && !listenEnded_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void HttpFront::stop()
{
    if (thread_.joinable()) {
        server_->stop();
        // Idle keep-alive connections would hold their workers until the keep-alive timeout.
        forEachConnection(port_, -1, [](int fd) {
            shutdown(fd, SHUT_RDWR);
            return true;
        });
        thread_.join();
    }
}

int HttpFront::connectionOf(const httplib::Request &request)
{
    int fd = request.ssl ? SSL_get_fd(request.ssl) : -1;
    if (fd < 0) {
        forEachConnection(request.local_port, request.remote_port, [&fd](int found) {
            fd = found;
            return false;
        });
    }
    return fd;
}

bool HttpFront::clientGone(const httplib::Request &request)
{
    const int fd = connectionOf(request);
    if (fd < 0) {
        return true;
    }
    pollfd watched{fd, POLLIN | POLLRDHUP, 0};
    if (poll(&watched, 1, 0) <= 0) {
        return false;
    }
    if (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) {
        return true;
    }
    char byte;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void HttpFront::leaveRangesToHandler(const httplib::Request &request)
{
    // httplib made the request itself, as a variable of its own: it is not a constant object.
    const_cast<httplib::Request &>(request).ranges.clear();
}

void HttpFront::abortConnection(const httplib::Request &request)
{
    const int fd = connectionOf(request);
    if (fd < 0) {
        return;
    }
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    shutdown(fd, SHUT_RDWR);
}

}  // namespace cloudsim
