// SPDX-License-Identifier: MIT
#pragma once

// Limits on what a process may use (RLIMIT_AS, what `ulimit -v` sets; RLIMIT_NOFILE), for tests
// that make allocations or opening files fail.

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

// Built with AddressSanitizer (and UndefinedBehaviorSanitizer with it)?
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderSanitizers = true;
#else
constexpr bool UnderSanitizers = false;
#endif
#else
constexpr bool UnderSanitizers = false;
#endif

// AddressSanitizer reserves terabytes of address space for its shadow memory as the program
// starts, so no program built with it runs under an address space limit at all.
constexpr bool AddressSpaceLimitsHold = !UnderSanitizers;

// The sanitizers' runtime needs descriptors of its own (it checks memory through a pipe), so a
// limit on open files makes it fail, not the program.
constexpr bool FileLimitsHold = !UnderSanitizers;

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
