// A Messages API stand-in for the reply memory benchmark, in a process of its own so that its
// buffers do not count against the client's memory. It listens on 127.0.0.1, prints its port,
// then answers every request with the reply its arguments describe, written in small pieces
// with short pauses, as a slow network delivers it:
//   stream BYTES DELTA WORD  a streamed reply of about BYTES bytes: text deltas of DELTA bytes
//                            of WORD repeated (UTF-8)
//   event BYTES          a streamed reply whose one text delta is an event of BYTES bytes
//   error BYTES          status 400 with an error body of BYTES bytes
// It runs until it is killed.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr size_t pieceBytes = 4096;
constexpr auto piecePause = std::chrono::microseconds(20);

std::string event(const std::string &type, const std::string &data)
{
    return "event: " + type + "\ndata: " + data + "\n\n";
}

std::string delta(const std::string &text)
{
    return event("content_block_delta",
        R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" + text
            + R"("}})");
}

std::string streamed(size_t bytes, size_t deltaBytes, const std::string &word, bool oneEvent)
{
    std::string body = event("message_start",
        R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant",)"
        R"("content":[],"usage":{"input_tokens":10,"output_tokens":1}}})");
    body += event("content_block_start",
        R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})");
    if (oneEvent) {
        body += delta(std::string(bytes, 'x'));
    } else {
        std::string text;
        while (text.size() + word.size() <= deltaBytes)
            text += word;
        const std::string one = delta(text);
        while (body.size() + one.size() < bytes)
            body += one;
    }
    body += event("content_block_stop", R"({"type":"content_block_stop","index":0})");
    body += event("message_delta",
        R"({"type":"message_delta","delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":9}})");
    body += event("message_stop", R"({"type":"message_stop"})");
    return body;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads the request head and its Content-Length body.
void readRequest(int fd)
{
    std::string received;
    char buffer[65536];
    size_t wanted = std::string::npos;
    while (received.size() < wanted) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        received.append(buffer, size_t(n));
        const size_t head = received.find("\r\n\r\n");
        if (head != std::string::npos && wanted == std::string::npos) {
            size_t length = 0;
            const size_t at = received.find("ontent-Length: ");
            if (at != std::string::npos && at < head)
                length = std::strtoul(received.c_str() + at + 15, nullptr, 10);
            wanted = head + 4 + length;
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && argc != 5)
        return 2;
    const std::string kind = argv[1];
    const size_t bytes = std::strtoul(argv[2], nullptr, 10);
    std::string head;
    std::string body;
    if (kind == "stream" && argc == 5) {
        body = streamed(bytes, std::strtoul(argv[3], nullptr, 10), argv[4], false);
        head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    } else if (kind == "event") {
        body = streamed(bytes, 0, {}, true);
        head = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n";
    } else if (kind == "error") {
        body = std::string(bytes, 'e');
        head = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\n";
    } else {
        return 2;
    }
    head += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";

    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(server, 4) != 0
        || ::getsockname(server, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 3;
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0)
            continue;
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        readRequest(client);
        bool open = writeAll(client, head.data(), head.size());
        for (size_t at = 0; open && at < body.size(); at += pieceBytes) {
            open = writeAll(client, body.data() + at, std::min(pieceBytes, body.size() - at));
            std::this_thread::sleep_for(piecePause);
        }
        ::close(client);
    }
}
