// What a native function sees of its call: the argument words at the address given by the native
// instruction's second operand, read through checked accessors. A word or an address outside
// script memory reads as 0 (a store does nothing) and marks the call; the machine then stops
// with a memory fault and stores no result.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "script/script_memory.h"

class CSobVM;
class SobNativeArgs;

// A native: reads its argument words and returns the 32-bit word stored into the native
// instruction's third operand. Native n is reached by the operand value 0x7F000000 + n.
using SobNative = uint32_t (*)(SobNativeArgs& args);

class SobNativeArgs {
public:
    SobNativeArgs(CScriptMemory& memory, CSobVM* machine, uint32_t address, void* context)
        : m_memory(memory),
          m_host(memory.IsValid() ? memory.Span(CScriptMemory::kBase, memory.Size()) : nullptr),
          m_size(memory.Size()), m_machine(machine), m_context(context), m_call{address, {}}
    {
    }

    // Argument word k (the 32-bit word at Address() + 4k) as unsigned, signed or float bits.
    uint32_t U32(uint32_t k)
    {
        uint32_t value = 0;
        // The word's address is computed in 64 bits: a large k must not wrap back into memory.
        const uint64_t address = static_cast<uint64_t>(m_call.address) + static_cast<uint64_t>(k) * 4;
        if (address > UINT32_MAX || !Inside(static_cast<uint32_t>(address), 4)) {
            m_call.flags.faulted = true;
            return 0;
        }
        std::memcpy(&value, Host(static_cast<uint32_t>(address)), 4);
        return value;
    }
    // Words [0, count) into out with one check for all: false (and the call marked) when any of
    // them is outside script memory. For natives that read every word they are given.
    bool Words(uint32_t count, uint32_t* out)
    {
        if (!Inside(m_call.address, count * 4)) {
            m_call.flags.faulted = true;
            return false;
        }
        std::memcpy(out, Host(m_call.address), size_t{count} * 4);
        return true;
    }
    int32_t I32(uint32_t k) { return static_cast<int32_t>(U32(k)); }
    float F32(uint32_t k) { return std::bit_cast<float>(U32(k)); }
    // True when word k is 0 (a null address or object, which natives test before using it).
    bool IsNull(uint32_t k) { return U32(k) == 0; }
    // The Shift-JIS string whose address is word k, up to its NUL (not included). A string that
    // is outside script memory or has no NUL before its end marks the call and reads as "".
    std::string_view Str(uint32_t k)
    {
        std::string_view text;
        if (!m_memory.Str(U32(k), &text)) {
            m_call.flags.faulted = true;
            return {};
        }
        return text;
    }
    // Stores value at the address held in word k; false (and the call marked) when outside.
    bool Out32(uint32_t k, uint32_t value)
    {
        if (!m_memory.Store32(U32(k), value)) {
            m_call.flags.faulted = true;
            return false;
        }
        return true;
    }
    // Host bytes of [word k, word k + length); null (and the call marked) when outside.
    uint8_t* Span(uint32_t k, uint32_t length)
    {
        uint8_t* bytes = m_memory.Span(U32(k), length);
        if (bytes == nullptr)
            m_call.flags.faulted = true;
        return bytes;
    }

    // Host bytes of [address, address + length) in script memory, or null (the call is not
    // marked): the memory's Span, one load nearer, for the natives every script calls most.
    const uint8_t* Peek(uint32_t address, uint32_t length) const
    {
        return Inside(address, length) ? Host(address) : nullptr;
    }
    // Bytes readable from address to the end of script memory (0 when outside).
    size_t ReadableFrom(uint32_t address) const
    {
        const uint32_t offset = address - CScriptMemory::kBase;
        return offset < m_size ? m_size - offset : 0;
    }
    // True while memory's last byte is 0, so that every string starting inside it ends inside it.
    bool StringsEndInside() const { return m_size != 0 && m_host[m_size - 1] == 0; }

    // The address of word 0 (the native instruction's second operand).
    uint32_t Address() const { return m_call.address; }
    CScriptMemory& Memory() { return m_memory; }
    // The calling machine (null when a native is called outside a machine, as tests may).
    CSobVM* Machine() { return m_machine; }
    // The context pointer given with the native table (CSobVM::SetNatives).
    void* Context() const { return m_context; }
    // True once an access of this call fell outside script memory.
    bool Faulted() const { return m_call.flags.faulted; }
    // Marks the call as faulted (for natives that find a bad address by other means).
    void MarkFault() { m_call.flags.faulted = true; }

private:
    // Whether [address, address + length) lies in script memory, and the host byte of an address
    // that does: as the memory's own Contains and Span, from the block's place and size kept here
    // (they never change), one load nearer.
    bool Inside(uint32_t address, uint32_t length) const
    {
        return uint64_t{static_cast<uint32_t>(address - CScriptMemory::kBase)} + length <= m_size;
    }
    const uint8_t* Host(uint32_t address) const
    {
        const uint8_t* p = m_host + (address - CScriptMemory::kBase);
        if (p == nullptr) // an address inside memory has a host byte: callers need not test again
            __builtin_unreachable();
        return p;
    }

    // A machine keeps one of these for all its calls and only moves it to the next call's words.
    friend class CSobVM;
    // The call's words and clean flags, the machine marked busy: one store of the eight bytes.
    void Begin(uint32_t address)
    {
        // Host order is little-endian (the cells are read so): the running byte sits this far up.
        constexpr unsigned kRunningBit = 8 * (offsetof(Call, flags) + offsetof(Flags, running));
        const uint64_t call = address | uint64_t{1} << kRunningBit; // running set, the rest clear
        m_call = std::bit_cast<Call>(call);
    }
    // The call is over: whether it ended marked or having tried to run its machine again (one
    // test of both).
    bool End()
    {
        m_call.flags.running = false;
        uint16_t both;
        std::memcpy(&both, &m_call.flags, sizeof both);
        return both != 0;
    }
    // Whether a native of the machine is running.
    bool Running() const { return m_call.flags.running; }

    CScriptMemory& m_memory;
    const uint8_t* m_host; // script memory's host block (null when it has none) and its size
    uint32_t m_size;
    CSobVM* m_machine;
    void* m_context;
    // The words' address and the flags side by side, so that a call starts with one store, and
    // the two outcomes side by side, so that the machine tests both at once after it.
    struct Flags {
        bool faulted = false;
        bool reentered = false; // the native tried Run or Call of its own machine
        bool running = false;   // a native of the machine runs (its stack and ip may not be moved)
        bool unused = false;    // no padding: the call's eight bytes are copied as one
    };
    struct Call {
        uint32_t address = 0;
        Flags flags;
    };
    static_assert(sizeof(Flags) == 4 && sizeof(Call) == 8 && offsetof(Call, flags) == 4 &&
                  offsetof(Flags, running) == 2);
    Call m_call;
};
