// kf_lmdb_check.h - a check of an index file's page structure before LMDB reads it.
//
// LMDB trusts its pages: a damaged branch or leaf page makes it read or write out of
// bounds. Before LMDB reads a tree in a process every page of it is read with pread
// (a damaged file cannot fault this reader) and checked: page
// numbers within the file, node offsets and sizes within their pages, tree depths
// as the database records say, overflow runs and free-list entries within the file.
#pragma once

#include <lmdb.h>

#include <cstdint>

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

}  // namespace qel::local::detail::kf
