// node_pick.cpp - picking the node entries of a request from a storage set.
#include "arc_platform.h"
#include "qel_csdata.h"

namespace {

constexpr uint32_t kServedLocally = 0x01;
constexpr uint32_t kRoleStore = 0x02;
constexpr uint32_t kRolePrimary = 0x04;
constexpr uint32_t kRoleSecondary = 0x08;
constexpr uint32_t kRoleStoreAlt = 0x10;

bool Storable(const CsStorageNode& node) {
    return (node.flags & kRoleStore) && (node.flags & (kRolePrimary | kRoleStoreAlt));
}

template <class Predicate>
CsStorageNode* FindNode(CsStorageSet* set, Predicate predicate) {
    for (CsStorageNode& node : set->nodes)
        if (predicate(node)) return &node;
    return nullptr;
}

CsStorageNode* FindNumber(CsStorageSet* set, int number) {
    return FindNode(set, [number](const CsStorageNode& node) { return node.number == number; });
}

// The node a store goes to: CS_OK, CS_NOT_FOUND, or CS_FAILED for a set of another type.
int PickForStore(CsStorageSet* set, CsStorageNode** first) {
    if (set->type == 'F') {
        *first = FindNode(set, Storable);
    } else if (set->type == 'L') {
        // Best first: a node the local server serves through its own handle, one whose
        // handle was made for its server, one the local server serves, any.
        *first = FindNode(set, [](const CsStorageNode& node) {
            return Storable(node) && node.handle != nullptr && node.handle->def.kind == CS_KIND_LOCAL;
        });
        if (*first == nullptr)
            *first = FindNode(set, [](const CsStorageNode& node) {
                return Storable(node) && node.handle != nullptr &&
                       ArcOS_StrICmp(node.serverName, node.handle->serverName) == 0;
            });
        if (*first == nullptr)
            *first = FindNode(set, [](const CsStorageNode& node) {
                return Storable(node) && (node.flags & kServedLocally);
            });
        if (*first == nullptr) *first = FindNode(set, Storable);
    } else {
        return CS_FAILED;
    }
    return *first != nullptr ? CS_OK : CS_NOT_FOUND;
}

}  // namespace

int CsPickStorageNode(CsStorageSet* set, int primary, int secondary, int forStore, CsStorageNode** first,
                      CsStorageNode** second) {
    if (first == nullptr || second == nullptr) return CS_FAILED;
    *first = nullptr;
    *second = nullptr;
    if (set == nullptr || set->nodes.empty()) return CS_OK;
    CsStorageNode* one = nullptr;
    if (forStore) {
        if (int rc = PickForStore(set, &one); rc != CS_OK) return rc;
    } else if (primary != 0) {
        one = FindNumber(set, primary);
    } else {
        one = FindNode(set, [](const CsStorageNode& node) {
            return (node.flags & kRolePrimary) && (node.flags & kRoleSecondary);
        });
    }
    if (one == nullptr) return CS_NOT_FOUND;
    CsStorageNode* two = nullptr;
    if (secondary < 0) {
        if (one->secondary != 0) {
            two = FindNumber(set, one->secondary);
            if (two == nullptr) return CS_NOT_FOUND;
        }
    } else if (secondary > 0) {
        two = FindNumber(set, secondary);
        if (two == nullptr) return CS_NOT_FOUND;
    } else {
        two = FindNode(set, [](const CsStorageNode& node) {
            return (node.flags & kRoleSecondary) && !(node.flags & kRolePrimary);
        });
    }
    *first = one;
    *second = two;
    return CS_OK;
}
