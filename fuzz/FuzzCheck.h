// The fuzzers' assertions: a failed check prints what failed and aborts, which libFuzzer
// reports as a crash and saves the input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// For values worth seeing in the report: both sides are printed as integers.
#define FUZZ_CHECK_EQ(actual, expected)                                                      \
    do {                                                                                     \
        const long long fuzzActual = static_cast<long long>(actual);                         \
        const long long fuzzExpected = static_cast<long long>(expected);                     \
        if (fuzzActual != fuzzExpected) {                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s == %s (%lld != %lld)\n", __FILE__, \
                         __LINE__, #actual, #expected, fuzzActual, fuzzExpected);            \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)
