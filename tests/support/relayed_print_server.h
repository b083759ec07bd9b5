// A print server's socket in front of another one (a private server's), for
// what a stopped server cannot show: a server that stops answering between
// any two requests, as a server lost on the network does at that moment
// (every request from the `answered`-th on is held unanswered, on every
// connection, and connections are still taken), or one slow to answer
// (every answer comes `delay` late); and what happens to the server just
// before a given request (`before`). Requests are told by their first line,
// which the print system sends in one piece.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace vel::test {

class RelayedPrintServer {
public:
    struct Behaviour {
        size_t answered = std::numeric_limits<size_t>::max();  // requests passed on before the hold
        std::chrono::milliseconds delay{0};                    // added before every answer
        // Called on the relay's thread before the request of that number
        // (from 0, in the order they come) is passed on or held.
        std::function<void(size_t request)> before = nullptr;
    };

    RelayedPrintServer(std::string upstream, Behaviour behaviour)
        : upstream_(std::move(upstream)), behaviour_(behaviour) {
        if (dir_.path().empty() || ::pipe(wake_) != 0 || ::pipe2(ended_, O_CLOEXEC | O_NONBLOCK) != 0) return;
        socket_ = (dir_.path() / "relay.sock").string();
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (socket_.size() >= sizeof a.sun_path) return;
        std::memcpy(a.sun_path, socket_.c_str(), socket_.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
            ::close(fd);
            return;
        }
        listen_fd_ = fd;
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~RelayedPrintServer() {
        if (wake_[1] >= 0) {
            const char c = 0;
            [[maybe_unused]] const ssize_t n = ::write(wake_[1], &c, 1);  // wakes every thread, for good
        }
        if (acceptor_.joinable()) acceptor_.join();
        for (std::thread& t : relays_)
            if (t.joinable()) t.join();
        for (int fd : {listen_fd_, wake_[0], wake_[1], ended_[0], ended_[1]})
            if (fd >= 0) ::close(fd);
    }
    RelayedPrintServer(const RelayedPrintServer&) = delete;
    RelayedPrintServer& operator=(const RelayedPrintServer&) = delete;

    bool started() const { return listen_fd_ >= 0; }
    // The server for CUPS_SERVER (or cupsSetServer): its socket.
    const std::string& server() const { return socket_; }
    // The requests it was sent, those held included.
    size_t requests() const { return requests_.load(); }

private:
    // Takes each connection on a thread of its own, and joins each such
    // thread once its connection has ended (the relay thread says which
    // on ended_); the destructor joins those still running.
    void accept_loop() {
        for (;;) {
            pollfd fds[3] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}, {ended_[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (fds[2].revents) {
                size_t index = 0;
                if (::read(ended_[0], &index, sizeof index) == ssize_t(sizeof index) && index < relays_.size())
                    relays_[index].join();
            }
            if (!fds[1].revents) continue;
            const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const size_t index = relays_.size();
            relays_.emplace_back([this, client, index] {
                relay(client);
                [[maybe_unused]] const ssize_t n = ::write(ended_[1], &index, sizeof index);
            });
        }
    }

    int connect_upstream() const {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        if (upstream_.size() >= sizeof a.sun_path) return -1;
        std::memcpy(a.sun_path, upstream_.c_str(), upstream_.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static bool write_all(int fd, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }

    // Whether the destructor has begun, waiting as long as `wait` for it.
    bool woken(int wait_ms) const {
        pollfd w{wake_[0], POLLIN, 0};
        return ::poll(&w, 1, wait_ms) > 0;
    }

    void relay(int client) {
        const int up = connect_upstream();
        bool held = up < 0, awaiting = false;
        std::vector<char> buf(1 << 16);
        for (;;) {
            // Held, neither side is read any more: the client's request
            // stays unanswered and what it sends next waits in the socket.
            pollfd fds[3] = {{wake_[0], POLLIN, 0}, {held ? -1 : client, POLLIN, 0}, {held ? -1 : up, POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (fds[0].revents) break;
            if (fds[1].revents) {
                const ssize_t n = ::read(client, buf.data(), buf.size());
                if (n <= 0) break;
                const std::string_view start(buf.data(), size_t(n));
                if (start.starts_with("POST ") || start.starts_with("GET ")) {
                    const size_t number = requests_.fetch_add(1);
                    if (behaviour_.before) behaviour_.before(number);
                    if (number >= behaviour_.answered) {
                        held = true;
                        continue;
                    }
                    awaiting = true;
                }
                if (!write_all(up, buf.data(), size_t(n))) break;
            }
            if (fds[2].revents) {
                const ssize_t n = ::read(up, buf.data(), buf.size());
                if (n <= 0) break;
                if (awaiting && behaviour_.delay.count() > 0 && woken(int(behaviour_.delay.count()))) break;
                awaiting = false;
                if (!write_all(client, buf.data(), size_t(n))) break;
            }
        }
        // A held connection stays open, unanswered, until the server ends.
        if (held) woken(-1);
        ::close(client);
        if (up >= 0) ::close(up);
    }

    TempDir dir_;
    std::string upstream_;
    Behaviour behaviour_;
    std::string socket_;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int ended_[2] = {-1, -1};  // the relay threads whose connections have ended, by index
    std::atomic<size_t> requests_{0};
    std::vector<std::thread> relays_;  // touched by the acceptor only, then by the destructor
    std::thread acceptor_;
};

}  // namespace vel::test
