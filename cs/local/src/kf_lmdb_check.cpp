// kf_lmdb_check.cpp - walks the pages of an LMDB file (format version 1), read from a
// map of the file once its size is known to cover them (else with pread).
#include "kf_lmdb_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "keyed_file.h"
#include "kf_data_file.h"

namespace qel::local::detail::kf {
namespace {

// The on-disk layout of LMDB 0.9 on a 64-bit host (native byte order).
constexpr size_t kPageHeader = 16;  // pgno 8, pad 2, flags 2, lower 2, upper 2 (or pages 4)
constexpr size_t kNodeHeader = 8;   // lo 2, hi 2, flags 2, ksize 2
constexpr size_t kMetaAt = kPageHeader;
constexpr size_t kDbSize = 48;  // pad 4, flags 2, depth 2, branch, leaf, overflow, entries, root
constexpr uint32_t kMagic = 0xBEEFC0DE;
constexpr uint32_t kDataVersion = 1;
constexpr uint16_t kBranch = 0x01, kLeaf = 0x02, kOverflow = 0x04;
constexpr uint16_t kBigData = 0x01, kSubData = 0x02;
constexpr uint64_t kNoPage = ~uint64_t(0);
constexpr int kMaxDepth = 32;

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

struct Db {
    uint16_t flags = 0;
    uint16_t depth = 0;
    uint64_t root = kNoPage;
};

Db DbAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return Db{At<uint16_t>(bytes, offset + 4), At<uint16_t>(bytes, offset + 6),
              At<uint64_t>(bytes, offset + 40)};
}

enum class Kind { Free, Main, Member };

class Checker {
public:
    // members: the trees of the named databases too, else only their records.
    // map: the file mapped (its size checked to cover lastPage), read instead of fd.
    Checker(int fd, const uint8_t* map, size_t pageSize, uint64_t lastPage, bool members = true)
        : fd_(fd),
          map_(map),
          pageSize_(pageSize),
          lastPage_(lastPage),
          members_(members),
          seen_(lastPage + 1, false) {}

    uint16_t Tree(const Db& db, Kind kind) {
        if (db.root == kNoPage) return db.depth == 0 ? QELKF_ERR_NONE : QELKF_ERR_DAMAGED;
        // The free list has integer keys; the main database and ours use no key or
        // duplicate flags (the rest are LMDB's own).
        const uint16_t keyFlags =
            MDB_REVERSEKEY | MDB_DUPSORT | MDB_INTEGERKEY | MDB_DUPFIXED | MDB_INTEGERDUP | MDB_REVERSEDUP;
        const uint16_t expected = kind == Kind::Free ? MDB_INTEGERKEY : 0;
        if ((db.flags & keyFlags) != expected || db.depth == 0 || db.depth > kMaxDepth)
            return QELKF_ERR_DAMAGED;
        return Page(db.root, db.depth, kind);
    }

private:
    uint16_t Read(uint64_t page, std::vector<uint8_t>* bytes) {
        if (map_ != nullptr && page <= lastPage_) {
            const uint8_t* at = map_ + page * pageSize_;
            bytes->assign(at, at + pageSize_);
            return At<uint64_t>(*bytes, 0) == page ? QELKF_ERR_NONE : QELKF_ERR_DAMAGED;
        }
        bytes->assign(pageSize_, 0);
        size_t done = 0;
        while (done < pageSize_) {
            ssize_t n = ::pread(fd_, bytes->data() + done, pageSize_ - done, off_t(page * pageSize_ + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return QELKF_ERR_IO;
            if (n == 0) return QELKF_ERR_DAMAGED;
            done += size_t(n);
        }
        return At<uint64_t>(*bytes, 0) == page ? QELKF_ERR_NONE : QELKF_ERR_DAMAGED;
    }

    bool Claim(uint64_t page) {
        if (page < 2 || page > lastPage_ || seen_[page]) return false;  // pages 0, 1: meta
        seen_[page] = true;
        return true;
    }

    // levels: the levels from this page down to the leaves, 1 for a leaf.
    uint16_t Page(uint64_t number, int levels, Kind kind) {
        if (!Claim(number)) return QELKF_ERR_DAMAGED;
        std::vector<uint8_t> page;
        if (uint16_t err = Read(number, &page); err != QELKF_ERR_NONE) return err;
        const uint16_t flags = At<uint16_t>(page, 10), lower = At<uint16_t>(page, 12),
                       upper = At<uint16_t>(page, 14);
        const bool branch = flags == kBranch, leaf = flags == kLeaf;
        if ((branch ? levels < 2 : !leaf || levels != 1) || lower < kPageHeader || lower % 2 != 0 ||
            lower > upper || upper > pageSize_) {
            return QELKF_ERR_DAMAGED;
        }
        const size_t count = (lower - kPageHeader) / 2;
        if (branch && count == 0) return QELKF_ERR_DAMAGED;
        for (size_t i = 0; i < count; ++i) {
            const size_t node = At<uint16_t>(page, kPageHeader + 2 * i);
            if (node < upper || node + kNodeHeader > pageSize_) return QELKF_ERR_DAMAGED;
            const uint64_t lo = At<uint16_t>(page, node), hi = At<uint16_t>(page, node + 2);
            const uint16_t nodeFlags = At<uint16_t>(page, node + 4);
            const size_t keyEnd = node + kNodeHeader + At<uint16_t>(page, node + 6);
            if (keyEnd > pageSize_) return QELKF_ERR_DAMAGED;
            if (branch) {
                const uint64_t child = lo | (hi << 16) | (uint64_t(nodeFlags) << 32);
                if (uint16_t err = Page(child, levels - 1, kind); err != QELKF_ERR_NONE) return err;
                continue;
            }
            const uint64_t size = lo | (hi << 16);
            if (uint16_t err = LeafData(page, keyEnd, size, nodeFlags, kind); err != QELKF_ERR_NONE)
                return err;
        }
        return QELKF_ERR_NONE;
    }

    uint16_t LeafData(const std::vector<uint8_t>& page, size_t at, uint64_t size, uint16_t flags, Kind kind) {
        std::vector<uint8_t> data;
        if (flags == kBigData) {
            if (at + 8 > pageSize_) return QELKF_ERR_DAMAGED;
            uint64_t first = At<uint64_t>(page, at);
            if (!Claim(first)) return QELKF_ERR_DAMAGED;
            std::vector<uint8_t> head;
            if (uint16_t err = Read(first, &head); err != QELKF_ERR_NONE) return err;
            const uint64_t pages = At<uint32_t>(head, 12);
            if (At<uint16_t>(head, 10) != kOverflow || pages == 0 || pages > lastPage_ - first + 1 ||
                size > pages * pageSize_ - kPageHeader) {
                return QELKF_ERR_DAMAGED;
            }
            for (uint64_t p = first + 1; p < first + pages; ++p) {
                if (!Claim(p)) return QELKF_ERR_DAMAGED;
            }
            if (kind != Kind::Free) return QELKF_ERR_NONE;
            // A free-list entry that big: read it whole to check its page numbers.
            data.resize(size);
            size_t done = 0;
            while (done < size) {
                ssize_t n = ::pread(fd_, data.data() + done, size - done,
                                    off_t(first * pageSize_ + kPageHeader + done));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return QELKF_ERR_DAMAGED;
                done += size_t(n);
            }
        } else if (flags == 0 || (flags == kSubData && kind == Kind::Main)) {
            if (size > pageSize_ || at + size > pageSize_) return QELKF_ERR_DAMAGED;
            data.assign(page.begin() + long(at), page.begin() + long(at + size));
        } else {
            return QELKF_ERR_DAMAGED;  // no duplicate data in our files
        }
        if (kind == Kind::Free) {
            // An ID list: a count, then that many page numbers.
            if (data.size() < 8 || data.size() % 8 != 0 || At<uint64_t>(data, 0) != data.size() / 8 - 1) {
                return QELKF_ERR_DAMAGED;
            }
            for (size_t i = 8; i < data.size(); i += 8) {
                uint64_t page = At<uint64_t>(data, i);
                if (page < 2 || page > lastPage_) return QELKF_ERR_DAMAGED;
            }
        }
        if (flags == kSubData) {
            if (data.size() != kDbSize) return QELKF_ERR_DAMAGED;
            return members_ ? Tree(DbAt(data, 0), Kind::Member) : uint16_t(QELKF_ERR_NONE);
        }
        return QELKF_ERR_NONE;
    }

    int fd_;
    const uint8_t* map_;
    size_t pageSize_;
    uint64_t lastPage_;
    bool members_;
    std::vector<bool> seen_;
};

}  // namespace

uint16_t CheckIndexHeader(const char* path) {
    Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0) return QELKF_ERR_IO;
    const uint64_t fileSize = uint64_t(st.st_size);
    uint64_t pageSize = 0;
    for (uint64_t metaPage : {0, 1}) {
        // Page 0 names the page size, and so where page 1 is.
        std::vector<uint8_t> meta(kMetaAt + 136);
        if (::pread(fd.Get(), meta.data(), meta.size(), off_t(metaPage * pageSize)) != ssize_t(meta.size())) {
            return QELKF_ERR_DAMAGED;
        }
        const uint64_t psize = At<uint32_t>(meta, kMetaAt + 24);
        if (metaPage == 0) pageSize = psize;
        const uint64_t lastPage = At<uint64_t>(meta, kMetaAt + 120),
                       mapSize = At<uint64_t>(meta, kMetaAt + 16);
        const Db free = DbAt(meta, kMetaAt + 24), main = DbAt(meta, kMetaAt + 24 + kDbSize);
        if (At<uint64_t>(meta, 0) != metaPage || At<uint32_t>(meta, kMetaAt) != kMagic ||
            At<uint32_t>(meta, kMetaAt + 4) != kDataVersion || At<uint64_t>(meta, kMetaAt + 8) != 0 ||
            psize != pageSize || psize < 512 || psize > 65536 || (psize & (psize - 1)) != 0 || lastPage < 1 ||
            lastPage >= fileSize / psize || mapSize > (uint64_t(1) << 44) || free.depth > kMaxDepth ||
            main.depth > kMaxDepth || (free.root != kNoPage && free.root > lastPage) ||
            (main.root != kNoPage && main.root > lastPage)) {
            return QELKF_ERR_DAMAGED;
        }
    }
    return QELKF_ERR_NONE;
}

namespace {

// Pages 0..lastPage of the file from the process's shared map of it: a page fault for
// every few pages instead of a pread for each, and no map made and dropped for each
// check. Null when the map does not reach that far (the checker reads the pages then).
const uint8_t* Pages(const std::shared_ptr<const Mapping>& map, uint64_t lastPage, size_t pageSize) {
    return map && map->Size() / pageSize > lastPage ? map->Data() : nullptr;
}

}  // namespace

uint16_t CheckIndexPages(MDB_env* env, MDB_txn* txn, bool members) {
    static_assert(sizeof(size_t) == 8, "the page layout checked is that of 64-bit hosts");
    int fd = -1;
    MDB_stat stat{};
    if (mdb_env_get_fd(env, &fd) != MDB_SUCCESS || mdb_env_stat(env, &stat) != MDB_SUCCESS)
        return QELKF_ERR_IO;
    const size_t pageSize = stat.ms_psize;
    if (pageSize < 512 || pageSize > 65536) return QELKF_ERR_DAMAGED;
    const uint64_t txnid = mdb_txn_id(txn);
    // The meta page of the snapshot; the other one may be rewritten meanwhile.
    for (uint64_t metaPage : {0, 1}) {
        std::vector<uint8_t> meta(pageSize);
        if (::pread(fd, meta.data(), pageSize, off_t(metaPage * pageSize)) != ssize_t(pageSize)) {
            return QELKF_ERR_DAMAGED;
        }
        if (At<uint32_t>(meta, kMetaAt) != kMagic || At<uint32_t>(meta, kMetaAt + 4) != kDataVersion ||
            At<uint64_t>(meta, kMetaAt + 128) != txnid) {
            continue;
        }
        const uint64_t lastPage = At<uint64_t>(meta, kMetaAt + 120);
        struct stat st {};
        if (::fstat(fd, &st) != 0) return QELKF_ERR_IO;
        if (lastPage < 1 || uint64_t(st.st_size) / pageSize < lastPage + 1) return QELKF_ERR_DAMAGED;
        const std::shared_ptr<const Mapping> map = SharedMapping(fd);
        Checker checker(fd, Pages(map, lastPage, pageSize), pageSize, lastPage, members);
        if (uint16_t err = checker.Tree(DbAt(meta, kMetaAt + 24), Kind::Free); err != QELKF_ERR_NONE)
            return err;
        return checker.Tree(DbAt(meta, kMetaAt + 24 + kDbSize), Kind::Main);
    }
    return QELKF_ERR_DAMAGED;
}

uint16_t CheckIndexTree(MDB_env* env, MDB_txn* txn, const char* name) {
    int fd = -1;
    MDB_stat stat{};
    MDB_envinfo info{};
    if (mdb_env_get_fd(env, &fd) != MDB_SUCCESS || mdb_env_stat(env, &stat) != MDB_SUCCESS ||
        mdb_env_info(env, &info) != MDB_SUCCESS)
        return QELKF_ERR_IO;
    const size_t pageSize = stat.ms_psize;
    if (pageSize < 512 || pageSize > 65536) return QELKF_ERR_DAMAGED;
    // The last page of the newest commit bounds every snapshot's pages.
    const uint64_t lastPage = info.me_last_pgno;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return QELKF_ERR_IO;
    if (lastPage < 1 || uint64_t(st.st_size) / pageSize < lastPage + 1) return QELKF_ERR_DAMAGED;
    // The database's record in the main database, whose pages were checked when the
    // environment was loaded.
    MDB_dbi main = 0;
    if (mdb_dbi_open(txn, nullptr, 0, &main) != MDB_SUCCESS) return QELKF_ERR_IO;
    MDB_val key{std::strlen(name), const_cast<char*>(name)}, data{};
    const int rc = mdb_get(txn, main, &key, &data);
    if (rc == MDB_NOTFOUND || (rc == MDB_SUCCESS && data.mv_size != kDbSize)) return QELKF_ERR_DAMAGED;
    if (rc != MDB_SUCCESS) return QELKF_ERR_IO;
    const std::vector<uint8_t> record(static_cast<const uint8_t*>(data.mv_data),
                                      static_cast<const uint8_t*>(data.mv_data) + kDbSize);
    const std::shared_ptr<const Mapping> map = SharedMapping(fd);
    Checker checker(fd, Pages(map, lastPage, pageSize), pageSize, lastPage);
    return checker.Tree(DbAt(record, 0), Kind::Member);
}

namespace {

// LMDB's order of the keys of our databases: bytes, then length.
int CompareKeys(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    const size_t common = std::min(a.size(), b.size());
    const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

uint16_t U16(const uint8_t* at) {
    uint16_t value = 0;
    std::memcpy(&value, at, 2);
    return value;
}

// Of a page whose header and node offsets were checked:
size_t KeyCount(const uint8_t* page) { return (U16(page + 12) - kPageHeader) / 2; }
size_t NodeAt(const uint8_t* page, size_t i) { return U16(page + kPageHeader + 2 * i); }
std::span<const uint8_t> NodeKey(const uint8_t* page, size_t i) {
    const size_t node = NodeAt(page, i);
    return {page + node + kNodeHeader, U16(page + node + 6)};
}
uint64_t Child(const uint8_t* page, size_t i) {
    const size_t node = NodeAt(page, i);
    return uint64_t(U16(page + node)) | (uint64_t(U16(page + node + 2)) << 16) |
           (uint64_t(U16(page + node + 4)) << 32);
}

}  // namespace

uint16_t PathCheck::Page(uint64_t number, int levels, uint64_t parent, size_t index, const Bounds& bounds,
                         const uint8_t** out) {
    if (number < 2 || number > lastPage_ || levels < 1 || levels > kMaxDepth) return QELKF_ERR_DAMAGED;
    const uint8_t* page = map_->Data() + number * pageSize_;
    Checked& checked = checked_[number];  // a new one: not checked
    if (checked.parent != 0) {
        // A page below two parents is reached by paths not checked.
        if (checked.parent != parent || checked.index != index || checked.levels != levels)
            return QELKF_ERR_DAMAGED;
        *out = page;
        return QELKF_ERR_NONE;
    }
    uint64_t stored = 0;
    std::memcpy(&stored, page, 8);
    const uint16_t flags = U16(page + 10), lower = U16(page + 12), upper = U16(page + 14);
    const bool branch = flags == kBranch, leaf = flags == kLeaf;
    if (stored != number || (branch ? levels < 2 : !leaf || levels != 1) || lower < kPageHeader ||
        lower % 2 != 0 || lower > upper || upper > pageSize_) {
        return QELKF_ERR_DAMAGED;
    }
    const size_t count = (lower - kPageHeader) / 2;
    if (branch && count == 0) return QELKF_ERR_DAMAGED;
    for (size_t i = 0; i < count; ++i) {
        const size_t node = NodeAt(page, i);
        if (node < upper || node + kNodeHeader > pageSize_) return QELKF_ERR_DAMAGED;
        const size_t keyEnd = node + kNodeHeader + U16(page + node + 6);
        if (keyEnd > pageSize_) return QELKF_ERR_DAMAGED;
        if (branch) {
            const uint64_t child = Child(page, i);
            if (child < 2 || child > lastPage_) return QELKF_ERR_DAMAGED;
            continue;
        }
        // Member keys carry no data of their own, so no overflow pages.
        const uint64_t size = uint64_t(U16(page + node)) | (uint64_t(U16(page + node + 2)) << 16);
        if (U16(page + node + 4) != 0 || keyEnd + size > pageSize_) return QELKF_ERR_DAMAGED;
    }
    // Keys in order within the bounds of the parent's node (node 0 of a branch stands
    // for every key below node 1 and holds none that counts).
    const size_t from = branch ? 1 : 0;
    for (size_t i = from + 1; i < count; ++i) {
        if (CompareKeys(NodeKey(page, i - 1), NodeKey(page, i)) >= 0) return QELKF_ERR_DAMAGED;
    }
    if (count > from) {
        if (bounds.hasLow && CompareKeys(NodeKey(page, from), bounds.low) < 0) return QELKF_ERR_DAMAGED;
        if (bounds.hasHigh && CompareKeys(NodeKey(page, count - 1), bounds.high) >= 0)
            return QELKF_ERR_DAMAGED;
    }
    checked = Checked{parent, uint16_t(index), uint8_t(levels)};
    *out = page;
    return QELKF_ERR_NONE;
}

uint16_t PathCheck::Around(MDB_env* env, MDB_txn* txn, const char* name, uint16_t tree, Where where,
                           std::span<const uint8_t> key, std::vector<uint8_t>* first,
                           std::vector<uint8_t>* last) {
    first->clear();
    last->clear();
    int fd = -1;
    MDB_stat stat{};
    MDB_envinfo info{};
    if (mdb_env_get_fd(env, &fd) != MDB_SUCCESS || mdb_env_stat(env, &stat) != MDB_SUCCESS ||
        mdb_env_info(env, &info) != MDB_SUCCESS)
        return QELKF_ERR_IO;
    const size_t pageSize = stat.ms_psize;
    if (pageSize < 512 || pageSize > 65536) return QELKF_ERR_DAMAGED;
    // The newest commit's last page bounds the pages of every snapshot.
    if (pageSize != pageSize_ || info.me_last_pgno > lastPage_ || !map_) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) return QELKF_ERR_IO;
        if (info.me_last_pgno < 1 || uint64_t(st.st_size) / pageSize < info.me_last_pgno + 1)
            return QELKF_ERR_DAMAGED;
        map_ = SharedMapping(fd);
        if (Pages(map_, info.me_last_pgno, pageSize) == nullptr) {
            map_.reset();
            return QELKF_ERR_IO;
        }
        if (pageSize != pageSize_) txnId_ = 0;
        pageSize_ = pageSize;
        lastPage_ = info.me_last_pgno;
    }
    const uint64_t id = mdb_txn_id(txn);
    if (id != txnId_) {
        checked_.clear();
        txnId_ = id;
    }

    MDB_dbi main = 0;
    if (mdb_dbi_open(txn, nullptr, 0, &main) != MDB_SUCCESS) return QELKF_ERR_IO;
    MDB_val k{std::strlen(name), const_cast<char*>(name)}, v{};
    const int rc = mdb_get(txn, main, &k, &v);
    if (rc == MDB_NOTFOUND || (rc == MDB_SUCCESS && v.mv_size != kDbSize)) return QELKF_ERR_DAMAGED;
    if (rc != MDB_SUCCESS) return QELKF_ERR_IO;
    const std::vector<uint8_t> record(static_cast<const uint8_t*>(v.mv_data),
                                      static_cast<const uint8_t*>(v.mv_data) + kDbSize);
    const Db db = DbAt(record, 0);
    if (db.root == kNoPage) return db.depth == 0 ? QELKF_ERR_NONE : QELKF_ERR_DAMAGED;
    const uint16_t keyFlags =
        MDB_REVERSEKEY | MDB_DUPSORT | MDB_INTEGERKEY | MDB_DUPFIXED | MDB_INTEGERDUP | MDB_REVERSEDUP;
    if ((db.flags & keyFlags) != 0 || db.depth == 0 || db.depth > kMaxDepth) return QELKF_ERR_DAMAGED;

    // The bounds of a branch's node i: from its key (node 0: the branch's own lower
    // bound) to the next node's key (the last node: the branch's own upper bound).
    const auto slot = [](const uint8_t* page, size_t i, size_t count, const Bounds& outer) {
        Bounds b = outer;
        if (i >= 1) b.low = NodeKey(page, i), b.hasLow = true;
        if (i + 1 < count) b.high = NodeKey(page, i + 1), b.hasHigh = true;
        return b;
    };
    struct Step {
        const uint8_t* page;
        uint64_t number;
        size_t index, count;
        Bounds bounds;
    };
    std::vector<Step> path;
    // The path as LMDB searches it: in a branch, the last node whose key is not above
    // the key (node 0 for every smaller key).
    Bounds bounds;
    uint64_t number = db.root, parent = 1;
    size_t index = tree;
    for (int levels = db.depth;; --levels) {
        const uint8_t* page = nullptr;
        if (uint16_t err = Page(number, levels, parent, index, bounds, &page); err != QELKF_ERR_NONE)
            return err;
        const size_t count = KeyCount(page);
        size_t i = 0;
        if (levels > 1 && where == LAST) {
            i = count - 1;
        } else if (levels > 1 && where == KEY) {
            size_t low = 1, high = count;  // the first node above the key
            while (low < high) {
                const size_t mid = low + (high - low) / 2;
                if (CompareKeys(NodeKey(page, mid), key) <= 0) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            i = low - 1;
        }
        path.push_back(Step{page, number, i, count, bounds});
        if (levels == 1) break;
        bounds = slot(page, i, count, bounds);
        parent = number;
        index = i;
        number = Child(page, i);
    }
    // The leaves on either side, reached as a cursor step reaches them: up to the
    // nearest branch with a node on that side, then down that side's edge.
    for (const int side : {1, -1}) {
        size_t up = path.size() - 1;
        while (up > 0) {
            const Step& s = path[up - 1];
            if (side > 0 ? s.index + 1 < s.count : s.index > 0) break;
            --up;
        }
        if (up == 0) continue;
        const Step& s = path[up - 1];
        size_t i = side > 0 ? s.index + 1 : s.index - 1;
        Bounds b = slot(s.page, i, s.count, s.bounds);
        uint64_t n = Child(s.page, i), p = s.number;
        for (int levels = db.depth - int(up);; --levels) {
            const uint8_t* page = nullptr;
            if (uint16_t err = Page(n, levels, p, i, b, &page); err != QELKF_ERR_NONE) return err;
            if (levels == 1) break;
            const size_t count = KeyCount(page);
            const size_t edge = side > 0 ? 0 : count - 1;
            b = slot(page, edge, count, b);
            p = n;
            i = edge;
            n = Child(page, edge);
        }
    }
    const Step& leaf = path.back();
    if (leaf.count > 0) {
        const std::span<const uint8_t> a = NodeKey(leaf.page, 0), b = NodeKey(leaf.page, leaf.count - 1);
        first->assign(a.begin(), a.end());
        last->assign(b.begin(), b.end());
    }
    return QELKF_ERR_NONE;
}

}  // namespace qel::local::detail::kf
