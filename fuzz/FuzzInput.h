// The fuzzers' view of one input: the harness's choices read front to back as bytes and
// little-endian integers. A finished input reads as zeros, so every input, even an empty one,
// is a complete run and a seed file is easy to write by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }

    int32_t Int32() {
        uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<uint32_t>(Byte()) << shift;
        }
        return static_cast<int32_t>(value);
    }

    // Copies up to count bytes into out, zero-filling what the input no longer has.
    void Fill(void* out, size_t count) {
        const size_t taken = count < Remaining() ? count : Remaining();
        std::memcpy(out, m_data + m_pos, taken);
        std::memset(static_cast<uint8_t*>(out) + taken, 0, count - taken);
        m_pos += taken;
    }

    // The bytes not read yet; reading them is up to the caller.
    const uint8_t* Rest() const { return m_data + m_pos; }
    size_t Remaining() const { return m_size - m_pos; }
    void Skip(size_t count) { m_pos += count < Remaining() ? count : Remaining(); }
    bool Done() const { return m_pos >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace fuzz
