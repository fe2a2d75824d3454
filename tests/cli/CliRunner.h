// Runs the built `vireo` with arguments and collects its exit code and output.
#pragma once

#include "TestSupport.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vireo::test {

struct CliResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Starts vireo with args and returns at once: stderr goes to errFile, stdout to outFile unless
// it is empty (then it stays the test's). The process id, or -1 when vireo could not start.
inline pid_t StartVireo(const std::vector<std::string>& args, const std::string& errFile,
                        const std::string& outFile = "")
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!outFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{VIREO_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, VIREO_EXE, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Runs vireo with args; stdout and stderr go to files in `folder`, or stdout to `stdoutPath`.
inline CliResult RunVireo(const std::vector<std::string>& args, const TempFolder& folder,
                          const std::string& stdoutPath = "")
{
    const std::string outFile = stdoutPath.empty() ? folder / ".stdout" : stdoutPath, errFile = folder / ".stderr";
    CliResult r;
    const pid_t pid = StartVireo(args, errFile, outFile);
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    r.err = ReadFile(errFile);
    std::filesystem::remove(errFile);
    if (stdoutPath.empty()) {
        r.out = ReadFile(outFile);
        std::filesystem::remove(outFile);
    }
    return r;
}

} // namespace vireo::test
