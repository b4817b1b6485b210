/*
 * Adapts the host's serial helpers and the operation's cancel flag to the ZMODEM transport
 * interface, so the ZMODEM code can read, write and check for cancellation on one device handle
 * and operation context, both fixed at construction.
 */
#pragma once
// ZMODEM over the host's serial table, with the operation's cancel request.
#include "host.h"
#include "zmodem.h"

namespace gb {

class cHostTransport : public zmodem::iTransport
{
public:
    cHostTransport(vk_handle_t h, vk_ctx_t ctx) : m_h(h), m_ctx(ctx) {}

    bool read(uint8_t *buffer, size_t capacity, size_t *got, unsigned timeoutMs) override
    {
        uint32_t n = 0;
        // The raw read takes the time-out as real time, without the host's protocol-time scaling.
        const bool ok = serialReadRaw(m_h, buffer, uint32_t(capacity), &n, timeoutMs);
        *got = n;
        return ok;
    }
    bool write(const uint8_t *data, size_t size) override { return serialWrite(m_h, data, uint32_t(size)); }
    bool cancelled() override { return gb::cancelled(m_ctx); }

private:
    vk_handle_t m_h;
    vk_ctx_t m_ctx;
};

} // namespace gb
