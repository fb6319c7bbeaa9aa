// The handle that serves a request on a storage set's node entries (qel_csdata picks them).
#include <cstring>

#include "route_detail.h"

namespace {

constexpr uint8_t kRouteToFirst = CS_ROUTE_FIRST | CS_ROUTE_FIRST_HANDLE | CS_ROUTE_STORE;
// Flag word 2 bits that travel with a routed call.
constexpr uint32_t kRoutedFlags2 = 0x02 | 0x08;

// Makes `target` serve the caller's call: it takes the caller's callbacks and logon.
void Lend(CsHandle* caller, CsHandle* target) {
    target->yield = caller->yield;
    target->logon = caller->logon;
    target->callbackContext = caller->callbackContext;
    target->messageCallback = caller->messageCallback;
    target->owner = caller->owner;
    caller->delegated = target;
    std::memcpy(caller->currentServerName, target->serverName, sizeof caller->currentServerName);
    CsClearBusy(target);
}

}  // namespace

CsHandle* CsRouteHandle(CsHandle* handle, CsStorageNode* first, CsStorageNode* second, uint8_t* flags) {
    if (handle == nullptr) return nullptr;
    uint8_t routing = flags != nullptr ? *flags : 0;
    CsHandle* target = handle;
    if (routing & kRouteToFirst) {
        if (first != nullptr && first->handle != nullptr)
            target = first->handle;
        else
            routing &= ~CS_ROUTE_FIRST_HANDLE;
        const bool shared = first != nullptr && second != nullptr && first->handle == second->handle;
        if (!shared) routing &= ~CS_ROUTE_SECOND;
    } else if ((routing & CS_ROUTE_SECOND) && second != nullptr) {
        if (second->handle != nullptr) target = second->handle;
    } else {
        routing = 0;
    }
    if (flags != nullptr) *flags = routing;
    if (target == handle) {
        handle->delegated = nullptr;
        std::memcpy(handle->currentServerName, handle->serverName, sizeof handle->currentServerName);
        return handle;
    }
    Lend(handle, target);
    target->iconv = handle->iconv;
    target->def.flags2 = (target->def.flags2 & ~kRoutedFlags2) | (handle->def.flags2 & kRoutedFlags2);
    std::memcpy(target->serverSessionBlock, handle->serverSessionBlock, sizeof target->serverSessionBlock);
    return target;
}

CsHandle* CsRouteSecondary(CsHandle* handle) {
    if (handle == nullptr) return nullptr;
    CsHandle* secondary = handle->secondary;
    if (secondary == nullptr || secondary == handle) return handle;
    Lend(handle, secondary);
    return secondary;
}
