#pragma once

// Limits on the memory a process may map (RLIMIT_AS, what `ulimit -v` sets), for tests that
// make allocations fail.

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

// AddressSanitizer reserves terabytes of address space for its shadow memory as the program
// starts, so no program built with it runs under such a limit at all.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool AddressSpaceLimitsHold = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool AddressSpaceLimitsHold = false;
#else
constexpr bool AddressSpaceLimitsHold = true;
#endif
#else
constexpr bool AddressSpaceLimitsHold = true;
#endif

// From now on this process may map at most `kib` KiB in all; for a child process only.
inline bool LimitAddressSpace(long kib)
{
    const rlim_t bytes = rlim_t(kib) * 1024;
    const rlimit limit{bytes, bytes};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// What this process has mapped now, in KiB, or -1.
inline long MappedKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLong();
    }
    return -1;
}
