// A saned of the test's own on a loopback port, sharing SANE's test driver, and a client
// configuration that reaches it through the net driver alone: nothing depends on the
// machine's SANE configuration or on a saned it may run. The constructor points
// SANE_CONFIG_DIR at the client side (for the test's process and every program it starts
// later) and waits until the server answers; Kill ends it and every connection it serves at
// once, as a scanner that loses its power would.
#pragma once

#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace vireo::test {

class SanedServer {
public:
    // `driverConfig` is the test driver's configuration on the server.
    SanedServer(const TempFolder& folder, const std::string& driverConfig)
    {
        const std::string server = folder / "saned-server", client = folder / "saned-client";
        std::filesystem::create_directories(server);
        std::filesystem::create_directories(client);
        std::ofstream(server + "/dll.conf") << "test\n";
        std::ofstream(server + "/test.conf") << driverConfig;
        std::ofstream(server + "/saned.conf") << "127.0.0.1\nlocalhost\n";
        std::ofstream(client + "/dll.conf") << "net\n";
        std::ofstream(client + "/net.conf") << "connect_timeout = 5\n127.0.0.1\n";
        port_ = FreePort();
        const std::string port = std::to_string(port_);
        std::vector<std::string> args{VIREO_SANED, "-l", "-e", "-b", "127.0.0.1", "-p", port};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Its own process group, so that Kill reaches the children serving connections too.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "saned.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        ::setenv("SANE_CONFIG_DIR", server.c_str(), 1);
        const int spawned = posix_spawn(&pid_, VIREO_SANED, &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::setenv("SANE_CONFIG_DIR", client.c_str(), 1);
        ::setenv("VIREO_SANE_NET_PORT", port.c_str(), 1);
        if (spawned != 0)
            throw std::runtime_error("saned could not start");
        WaitUntilListening();
    }
    ~SanedServer()
    {
        Kill();
        ::unsetenv("VIREO_SANE_NET_PORT");
    }
    SanedServer(const SanedServer&) = delete;
    SanedServer& operator=(const SanedServer&) = delete;

    void Kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    static int FreePort()
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

    void WaitUntilListening() const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(static_cast<std::uint16_t>(port_));
            const bool up = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(s);
            if (up)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("saned did not start listening");
    }

    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace vireo::test
