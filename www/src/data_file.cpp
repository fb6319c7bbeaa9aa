// Document bytes in a file: a temporary file without a name (O_TMPFILE, else a made name
// removed at once), or a cache file opened as it is.
#include "data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "arc_platform.h"

namespace qelwww::detail {

DataFile::~DataFile() { ::close(fd_); }

DataFilePtr DataFile::CreateTemporary(const std::string& directory) {
    const std::string dir = directory.empty() ? std::string("/tmp") : directory;
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: the name goes as soon as the file is made.
        std::string path;
        fd = ArcOS_CreateTempFile(dir, "qdf", &path);
        if (fd < 0) return nullptr;
        if (ArcOS_Unlink(path.c_str()) != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    try {
        return DataFilePtr(new DataFile(fd, 0));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return nullptr;
    }
}

DataFilePtr DataFile::OpenRegular(const char* path) {
    if (path == nullptr) return nullptr;
    // Not blocking: a FIFO in the file's place must not hold the caller (and the cache
    // locks it holds) before it is refused.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    try {
        return DataFilePtr(new DataFile(fd, static_cast<uint64_t>(status.st_size)));
    } catch (const std::bad_alloc&) {
        ::close(fd);
        return nullptr;
    }
}

bool DataFile::Append(const void* data, size_t length) {
    if (failed_) return false;
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd_, p, length, static_cast<off_t>(length_));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        p += n;
        length -= static_cast<size_t>(n);
        length_ += static_cast<uint64_t>(n);
    }
    return true;
}

ptrdiff_t DataFile::ReadAt(uint64_t offset, void* buffer, size_t length) const {
    for (;;) {
        const ssize_t n = ::pread(fd_, buffer, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

bool DataFile::Pieces(uint64_t offset, uint64_t length, size_t piece,
                      const std::function<bool(std::string_view)>& sink) const {
    if (length == 0 || piece == 0) return length == 0;
    // Every byte of the buffer is read into before it is handed on: it is not cleared first.
    const auto size = static_cast<size_t>(std::min<uint64_t>(length, piece));
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return false;
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(length, size));
        const ptrdiff_t n = ReadAt(offset, buffer.get(), want);
        if (n <= 0) return false;
        if (!sink(std::string_view(buffer.get(), static_cast<size_t>(n)))) return false;
        offset += static_cast<uint64_t>(n);
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool DataFile::ReadAll(std::string* out) const {
    if (out == nullptr || length_ > out->max_size()) return false;
    std::string bytes;
    try {
        bytes.resize(static_cast<size_t>(length_));
    } catch (const std::exception&) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ptrdiff_t n = ReadAt(done, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    *out = std::move(bytes);
    return true;
}

}  // namespace qelwww::detail
