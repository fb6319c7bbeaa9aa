// kf_lmdb_check.h - a check of an index file's page structure before LMDB reads it.
//
// LMDB trusts its pages: a damaged branch or leaf page makes it read or write out of
// bounds. Before LMDB reads a page it is checked (read with pread, or from a map of the
// file once its size is known to cover it): page
// numbers within the file, node offsets and sizes within their pages, tree depths
// as the database records say, overflow runs and free-list entries within the file.
#pragma once

#include <lmdb.h>

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "kf_data_file.h"

namespace qel::local::detail::kf {

// A QELKF_ERR_ value: NONE when both meta pages of the file at path are sound, so
// that LMDB may open it (it takes the page size and the map from them).
uint16_t CheckIndexHeader(const char* path);

// A QELKF_ERR_ value: NONE when the pages of txn's snapshot are sound. Without
// members, the trees of the named databases are left to CheckIndexTree (their records
// in the main database are checked).
uint16_t CheckIndexPages(MDB_env* env, MDB_txn* txn, bool members = true);

// A QELKF_ERR_ value: NONE when the pages of the named database's tree in txn's
// snapshot are sound. The main database must have been checked.
uint16_t CheckIndexTree(MDB_env* env, MDB_txn* txn, const char* name);

// The pages of a tree that one cursor step can reach, checked before LMDB reads them:
// the path LMDB searches to a key (or to the first or last key) and the paths to the
// leaves on either side. Besides each page's structure, the keys of every page checked
// must be in order and within the bounds its parent's keys set, and each page must have
// one parent, so that LMDB reaches no page by a path other than those checked. A check
// holds for one snapshot (transaction id).
class PathCheck {
public:
    enum Where { FIRST, LAST, KEY };

    // A QELKF_ERR_ value: NONE when the pages around key (FIRST, LAST: around that
    // end) of the named database's tree in txn's snapshot are sound. *first and *last
    // receive the first and last keys of the leaf reached: a lookup of a key between
    // them, and one step from it, stays within the pages checked. The main database
    // must have been checked.
    // tree: a number of the tree unique within the file.
    uint16_t Around(MDB_env* env, MDB_txn* txn, const char* name, uint16_t tree, Where where,
                    std::span<const uint8_t> key, std::vector<uint8_t>* first, std::vector<uint8_t>* last);

private:
    struct Checked {
        uint64_t parent = 0;  // 0: not checked; 1: a root
        uint16_t index = 0;
        uint8_t levels = 0;
    };
    struct Bounds {
        std::span<const uint8_t> low, high;  // keys at or above low, below high
        bool hasLow = false, hasHigh = false;
    };
    // The page mapped (*page), checked as a page `levels` above the leaves (1: a leaf)
    // below node index of parent (1: a root) within bounds.
    uint16_t Page(uint64_t number, int levels, uint64_t parent, size_t index, const Bounds& bounds,
                  const uint8_t** page);

    std::shared_ptr<const Mapping> map_;  // the process's map of the file
    size_t pageSize_ = 0;
    uint64_t lastPage_ = 0;
    uint64_t txnId_ = 0;
    std::unordered_map<uint64_t, Checked> checked_;  // by page, for snapshot txnId_
};

}  // namespace qel::local::detail::kf
