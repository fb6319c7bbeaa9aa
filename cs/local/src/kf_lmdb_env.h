// kf_lmdb_env.h - the LMDB environments of index files, one per file per process.
//
// LMDB forbids opening one environment twice in a process, and changes its map size
// only while no transaction of the process is active. Every set that uses an index
// file shares one LmdbEnv; each holds its read transaction through a ReadHolder so
// that a writer (or a map grown by another process) can take those transactions
// back between calls. The sets' snapshots do not depend on those transactions: a
// search sees only slots below its record count, and builds only append.
//
// An environment stays open after its last set closes (up to kIdleEnvs of them), so
// that the next request neither opens nor checks the file again: it is found by the
// file's device and inode. When the file's size or modification time moved since the
// last check (a commit of any process), the main and meta databases' pages are checked
// again and the members' pages are checked anew as lookups come near them.
#pragma once

#include <lmdb.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kf_lmdb_check.h"

namespace qel::local::detail::kf {

// What the meta database holds besides the record count; fixed once created.
struct IndexMeta {
    uint32_t recordLength = 0;
    std::vector<uint32_t> memberKeys;  // whole member key lengths
};

// One member's keys added by a build: whole member keys, sorted, back to back.
struct PendingKeys {
    uint32_t length = 0;
    std::vector<uint8_t> bytes;
    size_t Count() const { return length == 0 ? 0 : bytes.size() / length; }
};

class ReadHolder {
public:
    // Ends the holder's read transaction and its cursors.
    virtual void DropTxn() = 0;

protected:
    ~ReadHolder() = default;
};

class LmdbEnv {
public:
    LmdbEnv(MDB_env* env, pid_t owner) : env_(env), owner_(owner) {}
    ~LmdbEnv();
    LmdbEnv(const LmdbEnv&) = delete;
    LmdbEnv& operator=(const LmdbEnv&) = delete;

    // Held around every transaction on this environment.
    std::mutex mutex;

    MDB_env* Env() const { return env_; }
    bool HasMeta() const { return hasMeta_; }
    const IndexMeta& Meta() const { return meta_; }
    MDB_dbi MemberDbi(size_t member) const { return memberDbi_[member]; }

    void AddHolder(ReadHolder* holder);
    void RemoveHolder(ReadHolder* holder);

    // A transaction, after adopting a map grown by another process. An MDB_ code.
    int BeginTxn(unsigned flags, MDB_txn** txn);
    // The committed record count as txn sees it (a QELKF_ERR_ value).
    uint16_t ReadCount(MDB_txn* txn, uint64_t* count) const;
    // Reads the meta database and opens the member databases (a QELKF_ERR_ value).
    uint16_t Load();
    // Checks every page of a member's tree, once while the environment stays open (a
    // QELKF_ERR_ value); the mutex must be held.
    uint16_t CheckMember(MDB_txn* txn, size_t member);
    // Checks the pages of a member's tree that a lookup around key (or its first or last
    // key) and one cursor step from there can reach (a QELKF_ERR_ value); the mutex
    // must be held.
    uint16_t CheckPath(MDB_txn* txn, size_t member, PathCheck::Where where, std::span<const uint8_t> key);
    // Whether the file is as it was at the last check of its pages (size and
    // modification time); the caller holds the registry's lock.
    bool StampIs(const struct stat& st) const;
    // Checks the meta pages of the file at path, and the main database and the meta
    // database of the latest commit again; the members' trees are checked anew as
    // lookups come near them. Loads the meta database when it was missing (a
    // QELKF_ERR_ value). Takes the mutex; the caller holds the registry's lock.
    uint16_t Revalidate(const std::string& path);
    // Adds keys and sets the record count to newCount in one write transaction,
    // provided the count is still expectedCount; creates the databases from meta
    // when the file has none yet. Grows the map as needed.
    uint16_t Commit(const IndexMeta& meta, std::span<const PendingKeys> keys, uint64_t expectedCount,
                    uint64_t newCount);

    // The record replaced in place whose replacement has not committed: its slot and
    // the record as it was (none when no replacement is under way).
    uint16_t ReadJournal(MDB_txn* txn, std::optional<uint64_t>* slot, std::vector<uint8_t>* record) const;
    // Keeps the record at slot as it was before it is written over, provided the
    // record count is still expectedCount.
    uint16_t PutJournal(uint64_t expectedCount, uint64_t slot, std::span<const uint8_t> record);
    // Moves the replaced record's keys (removed: keys that must be there) and drops
    // its journal, in one write transaction.
    uint16_t SwapKeys(uint64_t expectedCount, uint64_t slot, std::span<const PendingKeys> removed,
                      std::span<const PendingKeys> added);
    // Drops the journal once the record is back as it was.
    uint16_t DropJournal();

private:
    void DropAll();
    uint16_t GrowTo(uint64_t bytes);
    // One write transaction running body (an MDB_ code), committed when it succeeds;
    // the map grown for addedBytes first and again on MDB_MAP_FULL.
    uint16_t Write(uint64_t addedBytes, const std::function<int(MDB_txn*)>& body);
    int WriteBuild(MDB_txn* txn, const IndexMeta& meta, std::span<const PendingKeys> keys,
                   uint64_t expectedCount, uint64_t newCount, std::vector<MDB_dbi>* dbis, MDB_dbi* metaDbi);
    // MDB_SUCCESS when the committed count is expectedCount.
    int CheckCount(MDB_txn* txn, uint64_t expectedCount) const;

    struct FileStamp {
        int64_t size = -1;
        int64_t mtimeSec = 0;
        int64_t mtimeNsec = 0;
    };
    // Checks the pages of a new read snapshot; *txn is that snapshot, open on success.
    uint16_t CheckSnapshot(MDB_txn** txn);

    MDB_env* env_;
    pid_t owner_;
    FileStamp stamp_;  // the file when its pages were checked last
    bool hasMeta_ = false;
    IndexMeta meta_;
    MDB_dbi metaDbi_ = 0;
    std::vector<MDB_dbi> memberDbi_;
    std::vector<bool> memberChecked_;  // trees checked whole since the last load or revalidation
    // The leaf last checked around in each member's tree: its first and last keys, and
    // the snapshot (0: none).
    struct Window {
        uint64_t txn = 0;
        std::vector<uint8_t> first, last;
    };
    std::vector<Window> windows_;
    PathCheck paths_;
    std::vector<ReadHolder*> holders_;
};

// Environments kept open without a set, the least recently used closed first.
inline constexpr size_t kIdleEnvs = 64;

// The shared environment of the index file at path. create: the file must not exist
// and is made here.
uint16_t AcquireEnv(const std::string& path, bool create, std::shared_ptr<LmdbEnv>* env);
// Gives a reference back. The environment stays open for the next set unless
// forget is set (the file is being removed) or it is one idle too many.
void ReleaseEnv(std::shared_ptr<LmdbEnv>* env, bool forget = false);
// Environments open in this process (idle ones included), for tests.
size_t OpenEnvCount();

}  // namespace qel::local::detail::kf
