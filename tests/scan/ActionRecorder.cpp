// SPDX-License-Identifier: MIT
// A stand-in for a user's action, for the tests: it writes what it was given to the file named
// first (the DSF_ variables, its standard input, its open descriptors, when it started and
// ended on the monotonic clock), then does what the other arguments say:
//   sleep SECONDS   wait so long before ending
//   stubborn        ignore SIGTERM
//   say TEXT        write TEXT and a line feed to standard error
//   exit CODE       end with this status
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <unistd.h>

extern char **environ;

namespace {

double monotonicNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const double started = monotonicNow();
    std::string record;
    for (char **entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "DSF_", 4) == 0)
            record += std::string("env ") + *entry + '\n';
    }
    std::string input;
    char buffer[4096];
    for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) > 0;)
        input.append(buffer, std::size_t(n));
    record += "stdin " + input;
    if (input.empty() || input.back() != '\n')
        record += '\n';
    record += "fds";
    if (DIR *fds = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(fds);
        std::string list;
        while (const dirent *entry = ::readdir(fds)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own)
                continue;
            record += std::string(" ") + entry->d_name;
        }
        ::closedir(fds);
    }
    record += '\n';
    int status = 0;
    double sleepSeconds = 0.0;
    for (int i = 2; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "sleep" && i + 1 < argc)
            sleepSeconds = std::atof(argv[++i]);
        else if (word == "stubborn")
            std::signal(SIGTERM, SIG_IGN);
        else if (word == "say" && i + 1 < argc)
            std::fprintf(stderr, "%s\nsecond line\n", argv[++i]);
        else if (word == "exit" && i + 1 < argc)
            status = std::atoi(argv[++i]);
    }
    char times[64];
    std::snprintf(times, sizeof times, "start %.6f\n", started);
    record += times;
    if (sleepSeconds > 0.0) {
        const double until = monotonicNow() + sleepSeconds;
        while (monotonicNow() < until) {
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
    }
    std::snprintf(times, sizeof times, "end %.6f\n", monotonicNow());
    record += times;
    const std::string temporary = std::string(argv[1]) + ".part";
    if (FILE *file = std::fopen(temporary.c_str(), "w")) {
        std::fputs(record.c_str(), file);
        std::fclose(file);
        std::rename(temporary.c_str(), argv[1]);
    }
    return status;
}
