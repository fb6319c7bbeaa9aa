// Reading, writing and removing cache files under the cache mutex and the lock file.
#include "qel_www.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "arc_platform.h"
#include "data_file.h"

namespace {

#define CACHE_TRACE(config, ...)                                    \
    do {                                                            \
        if ((config)->traceOn) QelWWW_Trace((config), __VA_ARGS__); \
    } while (0)

// Holds the mutex, then the lock file, for one cache operation; the mutex is released in
// every case.
class CacheLocks {
public:
    CacheLocks(const QelWWWConfig* config, QelWWWSession* session) : config_(config), session_(session) {
        QelWWW_LockCacheMutex(config_);
        locked_ = QelWWW_LockCacheFile(config_, session_);
    }
    ~CacheLocks() {
        int error = errno;
        if (locked_) QelWWW_UnlockCacheFile(config_, session_);
        QelWWW_UnlockCacheMutex(config_);
        errno = error;
    }
    CacheLocks(const CacheLocks&) = delete;
    CacheLocks& operator=(const CacheLocks&) = delete;
    bool Locked() const { return locked_; }

private:
    const QelWWWConfig* config_;
    QelWWWSession* session_;
    bool locked_ = false;
};

// Only a plain name directly inside the cache directory is a cache file.
bool IsCachePath(const QelWWWConfig* config, const char* path) {
    if (config == nullptr || path == nullptr || config->cacheDir.empty()) return false;
    std::string_view text(path);
    std::string_view directory(config->cacheDir);
    if (text.size() <= directory.size() + 1 || text.compare(0, directory.size(), directory) != 0 ||
        text[directory.size()] != '/')
        return false;
    std::string_view name = text.substr(directory.size() + 1);
    if (name == "." || name == "..") return false;
    for (char c : name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool Refuse(const QelWWWConfig* config, const char* operation, const char* path) {
    if (config != nullptr)
        CACHE_TRACE(config, "%s: refused path '%s'", operation, path != nullptr ? path : "");
    errno = EINVAL;
    return false;
}

}  // namespace

namespace {

// The size of a cache file as it is now; 0 when it is not there.
uint64_t CurrentSize(const char* path) {
    ArcOSStat status;
    return ArcOS_Stat64(path, &status) == 0 && status.isRegular ? static_cast<uint64_t>(status.size) : 0;
}

// Under the locks: replaces the file and keeps the running figure of the cache size.
bool WriteLocked(const QelWWWConfig* config, QelWWWSession* session, const char* path,
                 std::string_view content) {
    uint64_t total = QelWWW_BeginCacheChange(config, session, content.size(), true);
    // After the purge, which may have removed the file being replaced.
    const uint64_t previous = CurrentSize(path);
    // Atomic but not synced: every cache file is rebuilt (or the user logs on again) when a
    // crash loses it, and an fsync here would hold the cache lock for the whole disk write.
    int rc = ArcOS_ReplaceFile(path, content, 0600);
    if (rc == 0) total = total - std::min(total, previous) + content.size();
    QelWWW_EndCacheChange(config, session, total);
    if (rc != 0) {
        CACHE_TRACE(config, "QelWWW_WriteCacheFile: '%s' not written, errno = %d", path, rc);
        errno = rc;
        return false;
    }
    return true;
}

// The file holds exactly content (and was modified at notBefore or later).
bool HoldsAlready(const char* path, std::string_view content, int64_t notBefore) {
    ArcOSStat status;
    std::string current;
    try {
        return ArcOS_ReadRegularFile(path, &current, &status) == 0 && status.mtime >= notBefore &&
               current == content;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// One whole version of the file with its own time and size (ArcOS_ReadRegularFile).
std::optional<std::string> ReadWhole(const char* path, ArcOSStat* status, size_t spare) {
    std::string content;
    try {
        int rc = ArcOS_ReadRegularFile(path, &content, status, spare);
        if (rc != 0) {
            errno = rc;
            return std::nullopt;
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return std::nullopt;
    }
    return content;
}

void Forget(QelWWWSession* session, std::string_view path) {
    std::erase_if(session->cacheReads,
                  [&](const QelWWWSession::CacheRead& read) { return read.path == path; });
}

// Keeps what this request read; a failure to keep it only costs a read later.
void Remember(QelWWWSession* session, const char* path, const std::string& bytes, const ArcOSStat& status) {
    try {
        Forget(session, path);
        session->cacheReads.push_back({path, bytes, status.mtime, status.device, status.inode, status.size,
                                       status.mtimeNs, status.ctimeNs});
    } catch (const std::bad_alloc&) {
        Forget(session, path);
    }
}

// The file is still the very one this request read (a write renames a new file over the
// name; a change in place moves its times), and that held exactly content.
bool HeldAsRead(const QelWWWSession* session, const char* path, std::string_view content, int64_t notBefore) {
    for (const QelWWWSession::CacheRead& read : session->cacheReads) {
        if (read.path != path) continue;
        if (read.bytes != content || read.mtime < notBefore) return false;
        ArcOSStat now;
        return ArcOS_Stat64(path, &now) == 0 && now.isRegular && now.device == read.device &&
               now.inode == read.inode && now.size == read.size && now.mtimeNs == read.mtimeNs &&
               now.ctimeNs == read.ctimeNs;
    }
    return false;
}

}  // namespace

bool QelWWW_WriteCacheFile(const QelWWWConfig* config, QelWWWSession* session, const char* path,
                           const void* data, size_t length) {
    if (!IsCachePath(config, path) || session == nullptr || (data == nullptr && length != 0))
        return Refuse(config, "QelWWW_WriteCacheFile", path);
    Forget(session, path);
    CacheLocks locks(config, session);
    if (!locks.Locked()) return false;
    return WriteLocked(config, session, path, std::string_view(static_cast<const char*>(data), length));
}

bool QelWWW_UpdateCacheFile(const QelWWWConfig* config, QelWWWSession* session, const char* path,
                            const void* data, size_t length, int64_t notBefore, bool* written) {
    if (written != nullptr) *written = false;
    if (!IsCachePath(config, path) || session == nullptr || (data == nullptr && length != 0))
        return Refuse(config, "QelWWW_UpdateCacheFile", path);
    std::string_view content(static_cast<const char*>(data), length);
    // Unchanged (most requests) is seen without the locks, as a read is (QelWWW_ReadCacheFile),
    // and without reading the file again when this request read it; a change is looked at
    // again under them.
    if (HeldAsRead(session, path, content, notBefore) || HoldsAlready(path, content, notBefore)) return true;
    Forget(session, path);
    CacheLocks locks(config, session);
    if (!locks.Locked()) return false;
    if (HoldsAlready(path, content, notBefore)) return true;
    if (!WriteLocked(config, session, path, content)) return false;
    if (written != nullptr) *written = true;
    return true;
}

std::optional<std::string> QelWWW_ReadCacheFile(const QelWWWConfig* config, QelWWWSession* session,
                                                const char* path, int64_t* modified, uint64_t* size,
                                                bool touch, size_t spare) {
    if (!IsCachePath(config, path) || session == nullptr) {
        Refuse(config, "QelWWW_ReadCacheFile", path);
        return std::nullopt;
    }
    // A read that leaves the file as it is takes neither lock: every write renames a whole
    // new file over the name and the purge only removes names, so the reader gets one whole
    // version, as it would under the locks a moment earlier or later. The state files are
    // read so on every request of every user, who would otherwise all queue on the one
    // lock file. A touch changes the time the purge goes by: it stays under the locks.
    ArcOSStat status;
    std::optional<std::string> content;
    if (!touch) {
        content = ReadWhole(path, &status, spare);
        if (content) Remember(session, path, *content, status);
    } else {
        CacheLocks locks(config, session);
        if (!locks.Locked()) return std::nullopt;
        content = ReadWhole(path, &status, spare);
        if (content) {
            // Only the time: the content stays as it is, and a large document is not written again.
            int rc = ArcOS_TouchFile(path);
            if (rc != 0)
                CACHE_TRACE(config, "QelWWW_ReadCacheFile: touch of '%s' failed, errno = %d", path, rc);
        }
    }
    if (content) {
        if (modified != nullptr) *modified = status.mtime;
        if (size != nullptr) *size = content->size();
    }
    return content;
}

namespace qelwww::detail {

DataFilePtr QelWWW_OpenCacheFile(const QelWWWConfig* config, QelWWWSession* session, const char* path,
                                 bool touch) {
    if (!IsCachePath(config, path) || session == nullptr) {
        Refuse(config, "QelWWW_OpenCacheFile", path);
        return nullptr;
    }
    CacheLocks locks(config, session);
    if (!locks.Locked()) return nullptr;
    DataFilePtr file = DataFile::OpenRegular(path);
    if (!file) return nullptr;
    if (touch) {
        const int rc = ArcOS_TouchFile(path);
        if (rc != 0) CACHE_TRACE(config, "QelWWW_OpenCacheFile: touch of '%s' failed, errno = %d", path, rc);
    }
    return file;
}

}  // namespace qelwww::detail

bool QelWWW_RemoveCacheFile(const QelWWWConfig* config, QelWWWSession* session, const char* path) {
    if (!IsCachePath(config, path) || session == nullptr)
        return Refuse(config, "QelWWW_RemoveCacheFile", path);
    Forget(session, path);
    CacheLocks locks(config, session);
    if (!locks.Locked()) return false;
    uint64_t total = QelWWW_BeginCacheChange(config, session, 0, false);
    const uint64_t size = CurrentSize(path);
    const bool removed = ArcOS_Unlink(path) == 0;
    int error = errno;
    QelWWW_EndCacheChange(config, session, removed ? total - std::min(total, size) : total);
    errno = error;
    return removed;
}
