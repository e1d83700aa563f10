// The shared-memory channel: the named buffer and the two semaphores shared with the RPC side,
// copying a message into the buffer for it, and waiting for its signal.
#include <cstring>

#include "KvtApiServer.h"
#include "KvtLog.h"
#include "ObjectFactory.h"

bool KvtApiServer::OpenShareMemory() {
    if (m_ShareMemory.Open(m_shareMemoryName.c_str(), static_cast<int32_t>(KVT_SHARE_MEMORY_SIZE),
                           VSIDE_MODULE, nullptr) != 0) {
        KVT_LOG("KvtApiServer::OpenShareMemory", LOG_LEVEL_ERROR, "m_ShareMemory Create fail");
        return false;
    }
    m_buf = static_cast<uint8_t*>(m_ShareMemory.Data());
    if (m_buf == nullptr) {
        KVT_LOG("KvtApiServer::OpenShareMemory", LOG_LEVEL_ERROR,
                "m_share_memory Get memory buf failed");
        return false;
    }
    m_size = KVT_SHARE_MEMORY_SIZE;
    // Nothing the RPC side wrote before the start survives it.
    std::memset(m_buf, 0, m_size);
    return true;
}

bool KvtApiServer::CloseShareMemory() {
    m_buf = nullptr;
    m_size = 0;
    if (m_ShareMemory.Close() != 0) {
        KVT_LOG("KvtApiServer::CloseShareMemory", LOG_LEVEL_ERROR, "m_ShareMemory Close failed");
        return false;
    }
    return true;
}

// Every start works on fresh semaphore objects; the ones replaced here are destroyed unclosed.
int32_t KvtApiServer::CreateSemaphore() {
    m_fromPluginSemaphore = MakeSemaphoreObject();
    if (!m_fromPluginSemaphore) {
        return V_SEMAPHORE_CREATE_FAIL;
    }
    m_toPluginSemaphore = MakeSemaphoreObject();
    return m_toPluginSemaphore ? V_OK : V_SEMAPHORE_CREATE_FAIL;
}

int32_t KvtApiServer::OpenSemaphore() {
    if (m_fromPluginSemaphore->Open(m_fromPluginSemaphoreName.c_str(), VSIDE_MODULE, nullptr) !=
        0) {
        KVT_LOG("KvtApiServer::OpenSemaphore", LOG_LEVEL_ERROR,
                "upSendSemaphore Open name:%s failed", m_fromPluginSemaphoreName.c_str());
        return V_FAIL;
    }
    if (m_toPluginSemaphore->Open(m_toPluginSemaphoreName.c_str(), VSIDE_MODULE, nullptr) != 0) {
        KVT_LOG("KvtApiServer::OpenSemaphore", LOG_LEVEL_ERROR,
                "upReceiveSemaphore Open name:%s failed ", m_toPluginSemaphoreName.c_str());
        return V_FAIL;
    }
    return V_OK;
}

// Closes whichever semaphore is open; the objects stay for the next start to replace.
int32_t KvtApiServer::CloseSemaphore() {
    if (m_fromPluginSemaphore && m_fromPluginSemaphore->Opened()) {
        m_fromPluginSemaphore->Close();
    }
    if (m_toPluginSemaphore && m_toPluginSemaphore->Opened()) {
        m_toPluginSemaphore->Close();
    }
    return V_OK;
}

// Leaves exactly the first buf_len bytes of node_buf in the buffer, zeros after them, and
// signals the RPC side. The lock keeps concurrent copies whole and apart, log line included.
int32_t KvtApiServer::SendMsg(const void* node_buf, int32_t buf_len) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (node_buf == nullptr || buf_len < 0) {
        KVT_LOG("KvtApiServer::SendMsg", LOG_LEVEL_ERROR,
                "SendMsg fail, node_buf is nullptr or buf_len < 0");
        return V_FAIL;
    }
    const bool open = m_buf != nullptr && m_size != 0;
    const bool fits = open && static_cast<uint32_t>(buf_len) <= m_size;
    if (!fits) {
        if (open) {
            std::memset(m_buf, 0, m_size);
        }
        if (buf_len != 0) {
            KVT_LOG("KvtApiServer::SendMsg", LOG_LEVEL_ERROR,
                    "SendMsg fail, buf_len :%d is large than m_size :%d", buf_len,
                    static_cast<int32_t>(m_size));
            return V_FAIL;
        }
    } else {
        // Copy, then zero only the rest: the same bytes as clearing all first, written once.
        const auto len = static_cast<uint32_t>(buf_len);
        std::memcpy(m_buf, node_buf, len);
        std::memset(m_buf + len, 0, m_size - len);
    }
    if (m_fromPluginSemaphore) {
        m_fromPluginSemaphore->Release();
    }
    return V_OK;
}

int32_t KvtApiServer::Wait() {
    if (!m_toPluginSemaphore) {
        KVT_LOG("KvtApiServer::Wait", LOG_LEVEL_ERROR, "m_upSendSemaphore = nullptr");
        return V_OK;
    }
    return m_toPluginSemaphore->Acquire() == 0 ? V_OK : V_FAIL;
}
