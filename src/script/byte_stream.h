// Byte streams the compiler writes bytecode into: an abstract stream, a growable in-memory
// buffer that keeps its capacity across compiles, and the bytecode emitter with stack counting.
#pragma once

#include <cstdint>

#include "script/instructions.h"

class gmStream {
public:
    virtual ~gmStream() = default;
    // Moves to a position; the previous position, or -1 (position left alone) when refused.
    virtual int seek(int position) = 0;
    virtual int tell() const { return -1; }
    virtual int size() const { return -1; }
    virtual int read(void* buffer, int count) = 0;
    virtual int write(const void* buffer, int count) = 0;
};

class gmStreamBufferDynamic : public gmStream {
public:
    gmStreamBufferDynamic() = default;
    ~gmStreamBufferDynamic() override;
    gmStreamBufferDynamic(const gmStreamBufferDynamic&) = delete;
    gmStreamBufferDynamic& operator=(const gmStreamBufferDynamic&) = delete;

    int seek(int position) override;
    int tell() const override { return static_cast<int>(m_position); }
    int size() const override { return static_cast<int>(m_size); }
    int read(void* buffer, int count) override;
    // Overwrites at the position and extends past the end; 0 when the buffer cannot grow.
    int write(const void* buffer, int count) override;

    void reset() {
        m_position = m_size = 0;
        m_failed = false;
    }
    const uint8_t* data() const { return m_data; }
    uint32_t capacity() const { return m_capacity; }
    bool failed() const { return m_failed; }
    void setSwapEndian(bool swap) { m_swapEndian = swap; }
    bool swapEndian() const { return m_swapEndian; }

private:
    bool grow(uint32_t needed);

    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    uint32_t m_position = 0;
    bool m_swapEndian = false;
    bool m_failed = false;
};

// Told the offset of every instruction before its bytes are written (the line table).
class gmInstructionListener {
public:
    virtual void onInstruction(uint32_t offset) = 0;

protected:
    ~gmInstructionListener() = default;
};

class gmByteCodeGen : public gmStreamBufferDynamic {
public:
    bool emit(gmOpcode op);
    bool emit(gmOpcode op, uint32_t operand);
    bool emit(gmOpcode op, uint64_t operand);
    bool emitPointer(gmOpcode op, const void* object) {
        return emit(op, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)));
    }
    // Writes count fill bytes without counting stack effects; the position before them.
    int reserve(int count, uint8_t fill = 0);
    // Applies an instruction's stack effect alone, for one written into a reserved slot.
    void adjustTos(int effect);

    void resetCode();
    int tos() const { return m_tos; }
    void setTos(int tos) { m_tos = tos; }
    int maxTos() const { return m_maxTos; }
    void setListener(gmInstructionListener* listener) { m_listener = listener; }

private:
    void begin(gmOpcode op);
    void write32(uint32_t value);
    void write64(uint64_t value);

    int m_tos = 0;
    int m_maxTos = 0;
    gmInstructionListener* m_listener = nullptr;
};
