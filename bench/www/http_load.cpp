// A load client for the web benchmarks that costs far less CPU than the server it measures:
// one thread and one kept-alive HTTP/1.1 connection per client, each sending its own ready
// request again and again until the time is up, and checking every reply (status 200 and
// a body equal, byte for byte, to the one expected).
//
// usage: http_load PORT SECONDS REQUEST BODY [REQUEST BODY ...]
//   REQUEST  a file with the whole request as sent (request line, headers, blank line)
//   BODY     a file with the reply body every answer to it must have
// One client per REQUEST BODY pair. Prints one line: {"requests": N, "seconds": S,
// "ms": [per-request latencies' median, 99th percentile]}. Exit status 1, with the client and
// the first bytes of what came, when a reply is wrong or a connection fails.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "http_load: cannot read %s\n", path);
        std::exit(2);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Client {
    std::string request;
    std::string body;
    long count = 0;
    std::vector<float> latencies;  // milliseconds
    std::string error;
};

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Reads one reply into buffer (bytes past it stay for the next one). The body must have a
// Content-Length: the gateway and the peer both send one.
class ReplyReader {
public:
    explicit ReplyReader(int fd) : fd_(fd) { buffer_.reserve(1 << 17); }

    // "" when the reply is whole and right, else what is wrong.
    std::string Next(const std::string& expected) {
        size_t headerEnd;
        while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!Fill()) return "connection closed before the headers";
        }
        const std::string_view head(buffer_.data(), headerEnd);
        if (head.substr(0, 13) != "HTTP/1.1 200 ") return "status: " + std::string(head.substr(0, 200));
        const long length = ContentLength(head);
        if (length < 0) return "no Content-Length: " + std::string(head.substr(0, 300));
        const size_t total = headerEnd + 4 + static_cast<size_t>(length);
        while (buffer_.size() < total) {
            if (!Fill()) return "connection closed in the body";
        }
        const std::string_view body(buffer_.data() + headerEnd + 4, static_cast<size_t>(length));
        std::string wrong;
        if (body != expected)
            wrong =
                "body differs (" + std::to_string(length) + " bytes): " + std::string(body.substr(0, 300));
        buffer_.erase(0, total);
        return wrong;
    }

private:
    static long ContentLength(std::string_view head) {
        static constexpr std::string_view kName = "\r\ncontent-length:";
        for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
            if (head.size() - at < kName.size()) break;
            bool same = true;
            for (size_t i = 0; i < kName.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(head[at + i])) == kName[i];
            if (same)
                return std::strtol(std::string(head.substr(at + kName.size(), 20)).c_str(), nullptr, 10);
        }
        return -1;
    }

    bool Fill() {
        char chunk[1 << 16];
        ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fd_;
    std::string buffer_;
};

void Run(Client* client, int port, Clock::time_point stop) {
    int fd = Connect(port);
    if (fd < 0) {
        client->error = "cannot connect";
        return;
    }
    ReplyReader reader(fd);
    client->latencies.reserve(1 << 16);
    while (Clock::now() < stop) {
        const Clock::time_point start = Clock::now();
        if (!SendAll(fd, client->request)) {
            client->error = "send failed";
            break;
        }
        client->error = reader.Next(client->body);
        if (!client->error.empty()) break;
        ++client->count;
        client->latencies.push_back(std::chrono::duration<float, std::milli>(Clock::now() - start).count());
    }
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || (argc - 3) % 2 != 0) {
        std::fprintf(stderr, "usage: http_load PORT SECONDS REQUEST BODY [REQUEST BODY ...]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    std::vector<Client> clients((argc - 3) / 2);
    for (size_t i = 0; i < clients.size(); ++i) {
        clients[i].request = ReadFile(argv[3 + 2 * i]);
        clients[i].body = ReadFile(argv[4 + 2 * i]);
    }
    const Clock::time_point started = Clock::now();
    const auto stop =
        started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (Client& client : clients) threads.emplace_back(Run, &client, port, stop);
    for (std::thread& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();

    long count = 0;
    std::vector<float> latencies;
    for (size_t i = 0; i < clients.size(); ++i) {
        if (!clients[i].error.empty()) {
            std::fprintf(stderr, "http_load: client %zu: %s\n", i, clients[i].error.c_str());
            return 1;
        }
        count += clients[i].count;
        latencies.insert(latencies.end(), clients[i].latencies.begin(), clients[i].latencies.end());
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double share) {
        return latencies.empty()
                   ? 0.0
                   : latencies[std::min(latencies.size() - 1, size_t(share * latencies.size()))];
    };
    std::printf("{\"requests\": %ld, \"seconds\": %.6f, \"ms\": [%.4f, %.4f]}\n", count, elapsed, at(0.5),
                at(0.99));
    return 0;
}
