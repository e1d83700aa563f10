// Assembling the default sink's log line by plain copies into a caller's fixed buffer, and the
// digit writers behind its timestamp and numbers: printf would parse a format string for every
// line, which costs more than the whole rest of the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vplatform {

// value as exactly width decimal digits, zero-padded; digits beyond width are dropped.
inline void WriteFixedDigits(char* out, uint32_t value, size_t width) {
    for (size_t i = width; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// "YYYY-MM-DD HH:MM:SS": kDateTimeLength bytes, no terminating zero.
constexpr size_t kDateTimeLength = 19;
inline void WriteDateTime(char* out, uint32_t year, uint32_t month, uint32_t day, uint32_t hour,
                          uint32_t minute, uint32_t second) {
    WriteFixedDigits(out, year, 4);
    out[4] = '-';
    WriteFixedDigits(out + 5, month, 2);
    out[7] = '-';
    WriteFixedDigits(out + 8, day, 2);
    out[10] = ' ';
    WriteFixedDigits(out + 11, hour, 2);
    out[13] = ':';
    WriteFixedDigits(out + 14, minute, 2);
    out[16] = ':';
    WriteFixedDigits(out + 17, second, 2);
}

// One line in a fixed buffer. What does not fit is cut, and a cut line still ends in '\n', so
// the output stays one record per line.
class LogLineBuilder {
public:
    // The line may take up to capacity bytes of buffer, its '\n' included.
    LogLineBuilder(char* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    void Append(const char* data, size_t size) {
        const size_t room = m_capacity - m_size;
        if (size > room) {
            size = room;
            m_cut = true;
        }
        std::memcpy(m_buffer + m_size, data, size);
        m_size += size;
    }

    // A C string; null counts as empty.
    void Append(const char* text) {
        if (text != nullptr) {
            Append(text, std::strlen(text));
        }
    }

    void Append(char c) { Append(&c, 1); }

    void AppendSigned(int64_t value) {
        if (value < 0) {
            Append('-');
            // Negated as unsigned, so that the smallest value has a magnitude too.
            AppendUnsigned(uint64_t{0} - static_cast<uint64_t>(value));
        } else {
            AppendUnsigned(static_cast<uint64_t>(value));
        }
    }

    void AppendUnsigned(uint64_t value) {
        char digits[20];  // 2^64 - 1 has 20
        size_t first = sizeof digits;
        do {
            digits[--first] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        Append(digits + first, sizeof digits - first);
    }

    // Ends the line with '\n' and returns its length.
    size_t Finish() {
        Append('\n');
        if (m_cut && m_capacity > 0) {
            m_buffer[m_capacity - 1] = '\n';
        }
        return m_size;
    }

private:
    char* const m_buffer;
    const size_t m_capacity;
    size_t m_size = 0;
    bool m_cut = false;
};

}  // namespace vplatform
