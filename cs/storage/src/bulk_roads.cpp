// bulk_roads.cpp - the request layer's calls, lent to the bulk retrieval at start-up.
#include "bulk_roads.h"

#include <mutex>

namespace {

std::mutex& RoadMutex() {
    static std::mutex mutex;
    return mutex;
}

SmBulkRoads& Current() {
    static SmBulkRoads roads;
    return roads;
}

}  // namespace

void SmSetBulkRoads(SmBulkRoads roads) {
    std::lock_guard lock(RoadMutex());
    Current() = roads;
}

namespace qelsm::bulk {

SmBulkRoads Roads() {
    std::lock_guard lock(RoadMutex());
    return Current();
}

bool Lent(const SmBulkRoads& roads) {
    return roads.routeSecondary != nullptr && roads.openStorageSet != nullptr &&
           roads.freeStorageSet != nullptr && roads.queryObject != nullptr && roads.getNotes != nullptr &&
           roads.retrieveDoc != nullptr && roads.retrieveSegment != nullptr;
}

}  // namespace qelsm::bulk
