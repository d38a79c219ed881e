// Upload throughput of the object-storage client, as a ratio against `curl -T` of the same file
// to the same plain local server, measured alternately in one run. The server only counts
// what arrives, so the figures are those of the two senders.
#include "ossclient.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace AlibabaCloud::OSS;

namespace {

// The file is 50 MiB, so `megabytes` below comes to 50 and each rate is 50 divided by the seconds
// taken.
constexpr qint64 fileSize = 50 * 1024 * 1024;
// The count is odd, so `median` returns a true middle value, the 4th of 7 once sorted.
constexpr int rounds = 7;

// Takes index size/2 of a sorted copy. For an even count this is the upper of the two middle
// values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool writeContent(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray block(1024 * 1024, '\0');
    // Each byte is the low byte of a 32-bit xorshift state using shifts of 13, 17 and 5. The state
    // runs on across blocks, so no block repeats the one before it.
    quint32 state = 2463534242u;
    for (qint64 written = 0; written < fileSize; written += block.size()) {
        for (char &byte : block) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state);
        }
        // A short write fails the whole file, and the caller then stops before any transfer.
        if (file.write(block) != block.size()) {
            return false;
        }
    }
    return file.flush();
}

// Seconds that curl itself reports for the transfer, process start-up left out; -1 on failure.
double curlSeconds(const QString &path, const QString &url)
{
    QProcess curl;
    // No "Expect: 100-continue" round trip, as the client sends none either.
    curl.start(QStringLiteral("curl"), {"-sS", "-f", "-o", "/dev/null", "-H", "Expect:", "-w",
                                        "%{time_total}", "-T", path, url});
    // Each transfer has two minutes. With `-f`, an HTTP error status gives a nonzero exit, which
    // counts as a failure here.
    if (!curl.waitForFinished(120000) || curl.exitStatus() != QProcess::NormalExit ||
        curl.exitCode() != 0) {
        std::fprintf(stderr, "curl: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    // Output that cannot be parsed becomes 0. The caller catches this with its `byCurl <= 0` test.
    return curl.readAllStandardOutput().trimmed().toDouble();
}

double clientSeconds(const OssClient &client, const QString &path)
{
    // The stream is shared with the request, which reads the body from it.
    auto content = std::make_shared<std::fstream>(QFile::encodeName(path).toStdString(),
                                                  std::ios::in | std::ios::binary);
    QElapsedTimer clock;
    clock.start();
    const PutObjectOutcome outcome =
        client.PutObject(PutObjectRequest("kpqvlx", "bench/client.bin", content));
    // The clock covers only the PutObject call. Opening the file comes before it starts.
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    if (!outcome.isSuccess()) {
        std::fprintf(stderr, "client: %s\n", outcome.error().Message().c_str());
        return -1;
    }
    return seconds;
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("archive.ZIP"));
    if (!folder.isValid() || !writeContent(path)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }

    httplib::Server server;
    std::atomic<qint64> received{0};
    // The body is streamed through the reader and only counted, never kept. `received` ends up
    // holding the size of the most recent PUT, whatever its path.
    server.Put(".*", [&received](const httplib::Request &, httplib::Response &response,
                                 const httplib::ContentReader &reader) {
        qint64 size = 0;
        reader([&size](const char *, size_t length) {
            size += static_cast<qint64>(length);
            return true;
        });
        received = size;
        response.status = 200;
        response.set_header("ETag", "\"0\"");
    });
    // Binds a free port on loopback. The value 0 or less means no port could be bound.
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    // The server listens on its own thread because both senders block the main thread until their
    // upload finishes.
    std::thread serving([&server] { server.listen_after_bind(); });

    // The SDK is set up before the client is created and shut down only after the last transfer.
    InitializeSdk();
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const OssClient client(base.toStdString(), "id", "secret", "token", ClientConfiguration());

    std::vector<double> curlRates;
    std::vector<double> clientRates;
    const double megabytes = static_cast<double>(fileSize) / (1024 * 1024);
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        const double byCurl = curlSeconds(path, base + QStringLiteral("/kpqvlx/bench/curl.bin"));
        // Checking `received` after each upload means a truncated body fails the run. For example,
        // 52,428,800 bytes is required, and anything less fails.
        failed = byCurl <= 0 || received != fileSize;
        const double byClient = failed ? -1 : clientSeconds(client, path);
        failed = failed || byClient <= 0 || received != fileSize;
        if (!failed) {
            // For example, 50 MB in 0.5 s gives a rate of 100 MB/s.
            curlRates.push_back(megabytes / byCurl);
            clientRates.push_back(megabytes / byClient);
        }
    }
    ShutdownSdk();
    // The server is stopped before joining, so `listen_after_bind` returns and the join does not
    // wait forever.
    server.stop();
    serving.join();
    if (failed) {
        std::fprintf(stderr, "a transfer failed\n");
        return 1;
    }

    // The ratio is taken between the two medians, not per round. For example, a client at 85 MB/s
    // against curl at 100 MB/s gives 0.85, which meets the goal.
    const double ratio = median(clientRates) / median(curlRates);
    std::printf("osstransfer: %.0f MB PUT, median of %d: client %.0f MB/s, curl -T %.0f MB/s\n",
                megabytes, rounds, median(clientRates), median(curlRates));
    std::printf("osstransfer: ratio client / curl -T = %.2f (goal >= 0.80)\n", ratio);
    return 0;
}
