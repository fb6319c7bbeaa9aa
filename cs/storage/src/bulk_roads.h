// The request layer's roads as the bulk retrieval reads them.
#pragma once

#include "qel_sm_bulk.h"

namespace qelsm::bulk {

// A copy of the roads in force (a concurrent SmSetBulkRoads does not disturb it).
SmBulkRoads Roads();
// Whether every road is lent.
bool Lent(const SmBulkRoads& roads);

}  // namespace qelsm::bulk
