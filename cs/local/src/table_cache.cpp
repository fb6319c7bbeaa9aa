// table_cache.cpp - the process's copies of the archive's table files.
//
// A request reads the same tables many times (the application-group table once for each
// group read or listed); the servlet serves many requests in one process. A table is read
// again only when its file is another one: another inode (writers rename a new file over
// the table), another size, or another modification or change time.
#include <unordered_map>

#include "arc_platform.h"
#include "table_file.h"

namespace qel::local::detail {

namespace {

struct Copy {
    ArcOSStat identity;
    TableFile table;
};

bool SameFile(const ArcOSStat& a, const ArcOSStat& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeNs == b.mtimeNs &&
           a.ctimeNs == b.ctimeNs;
}

std::mutex& CopiesMutex() {
    static std::mutex mutex;
    return mutex;
}

std::unordered_map<std::string, Copy>& Copies() {
    static std::unordered_map<std::string, Copy> copies;
    return copies;
}

}  // namespace

int LoadTableCopy(const std::string& path, TableFile* file) {
    // The identity is taken before the read: a file changed in between is read again
    // next time, never kept under the identity of the one it replaced.
    ArcOSStat identity;
    if (ArcOS_Stat64(path.c_str(), &identity) != 0 || !identity.isRegular) {
        ForgetTableCopy(path);
        return file->Load(path);
    }
    {
        std::lock_guard<std::mutex> lock(CopiesMutex());
        auto known = Copies().find(path);
        if (known != Copies().end() && SameFile(known->second.identity, identity)) {
            *file = known->second.table;
            return CS_OK;
        }
    }
    TableFile fresh;
    if (int rc = fresh.Load(path); rc != CS_OK) {
        ForgetTableCopy(path);
        return rc;
    }
    *file = fresh;
    std::lock_guard<std::mutex> lock(CopiesMutex());
    Copies().insert_or_assign(path, Copy{identity, std::move(fresh)});
    return CS_OK;
}

void ForgetTableCopy(const std::string& path) {
    std::lock_guard<std::mutex> lock(CopiesMutex());
    Copies().erase(path);
}

}  // namespace qel::local::detail
