/*
 * Stores bytecode in a growable memory buffer and counts stack depth as instructions are emitted.
 * Each emit goes through begin, which tells the listener the offset, applies the stack effect and
 * writes the opcode; an operand follows. emit returns true regardless, so a failed write shows
 * through failed(), which stays set until a reset.
 */
#include "script/byte_stream.h"

#include <cstdlib>
#include <cstring>

gmStreamBufferDynamic::~gmStreamBufferDynamic() {
    std::free(m_data);
}

int gmStreamBufferDynamic::seek(int position) {
    // A position equal to m_size is allowed, so writing can resume at the end.
    if (position < 0 || static_cast<uint32_t>(position) > m_size) return -1;
    int previous = static_cast<int>(m_position);
    m_position = static_cast<uint32_t>(position);
    return previous;
}

int gmStreamBufferDynamic::read(void* buffer, int count) {
    if (count <= 0) return 0;
    uint32_t n = m_size - m_position;
    if (static_cast<uint32_t>(count) < n) n = static_cast<uint32_t>(count);
    if (n) std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return static_cast<int>(n);
}

int gmStreamBufferDynamic::write(const void* buffer, int count) {
    if (count <= 0) return 0;
    uint64_t end = static_cast<uint64_t>(m_position) + static_cast<uint32_t>(count);
    // The 64-bit sum cannot wrap, and the limit keeps positions within int.
    if (end > 0x7fffffffu || !grow(static_cast<uint32_t>(end))) {
        m_failed = true;
        return 0;
    }
    std::memcpy(m_data + m_position, buffer, static_cast<uint32_t>(count));
    m_position = static_cast<uint32_t>(end);
    // Overwriting earlier bytes leaves the size as it is.
    if (m_position > m_size) m_size = m_position;
    return count;
}

bool gmStreamBufferDynamic::grow(uint32_t needed) {
    if (needed <= m_capacity) return true;
    // Capacity doubles from 4 until strictly above needed: 100 gives 128, and 4 gives 8.
    uint32_t capacity = 4;
    while (capacity <= needed) capacity <<= 1;
    auto* data = static_cast<uint8_t*>(std::realloc(m_data, capacity));
    // A failed realloc leaves the old block valid, so m_data keeps it.
    if (!data) return false;
    m_data = data;
    m_capacity = capacity;
    return true;
}

void gmByteCodeGen::resetCode() {
    reset();
    m_tos = m_maxTos = 0;
}

void gmByteCodeGen::adjustTos(int effect) {
    m_tos += effect;
    // The peak is kept when the depth falls: from zero, effects +1, +1, -1 leave a depth of 1 and
    // a maximum of 2.
    if (m_tos > m_maxTos) m_maxTos = m_tos;
}

void gmByteCodeGen::begin(gmOpcode op) {
    if (m_listener) m_listener->onInstruction(static_cast<uint32_t>(tell()));
    adjustTos(gmInstruction(op).m_stackEffect);
    write32(op);
}

void gmByteCodeGen::write32(uint32_t value) {
    if (swapEndian()) value = __builtin_bswap32(value);
    write(&value, 4);  // the host is little-endian, as the bytecode is
}

void gmByteCodeGen::write64(uint64_t value) {
    if (swapEndian()) value = __builtin_bswap64(value);
    write(&value, 8);
}

bool gmByteCodeGen::emit(gmOpcode op) {
    begin(op);
    return true;
}

bool gmByteCodeGen::emit(gmOpcode op, uint32_t operand) {
    begin(op);
    write32(operand);
    return true;
}

bool gmByteCodeGen::emit(gmOpcode op, uint64_t operand) {
    begin(op);
    write64(operand);
    return true;
}

int gmByteCodeGen::reserve(int count, uint8_t fill) {
    int position = tell();
    uint8_t bytes[16];
    std::memset(bytes, fill, sizeof bytes);
    while (count > 0) {
        // Fills in chunks of at most 16: a count of 20 writes 16 bytes, then 4.
        int n = count < 16 ? count : 16;
        write(bytes, n);
        count -= n;
    }
    return position;
}
