// Internal: document bytes kept in a file instead of memory while a reply is made, read
// back in pieces as it goes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace qelwww::detail {

// An open file and the length of its bytes. The reads take their offset each time, so that
// any number of readers (a body written more than once) share it. Closed when the last
// owner lets it go.
class DataFile {
public:
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // A file without a name in `directory` (nothing is left behind on any path); null when
    // none can be made there.
    static std::shared_ptr<DataFile> CreateTemporary(const std::string& directory);
    // The regular file at path as it is now; a later replacement of the name does not
    // change what it reads. Null when it does not open or is not a regular file.
    static std::shared_ptr<DataFile> OpenRegular(const char* path);

    // Adds bytes at the end; false after a failed write (and from then on).
    bool Append(const void* data, size_t length);
    uint64_t Length() const { return length_; }
    bool Failed() const { return failed_; }

    // Up to `length` bytes from `offset` into buffer; the number read, 0 at the end, -1 on
    // a fault.
    ptrdiff_t ReadAt(uint64_t offset, void* buffer, size_t length) const;
    // Bytes [offset, offset + length) to sink in pieces of at most `piece` bytes; false when
    // the file ends early, a read fails or the sink refuses a piece.
    bool Pieces(uint64_t offset, uint64_t length, size_t piece,
                const std::function<bool(std::string_view)>& sink) const;
    // The whole file in memory; false when it cannot be read or held.
    bool ReadAll(std::string* out) const;

private:
    DataFile(int fd, uint64_t length) : fd_(fd), length_(length) {}
    int fd_;
    uint64_t length_;
    bool failed_ = false;
};

using DataFilePtr = std::shared_ptr<DataFile>;

}  // namespace qelwww::detail

struct QelWWWConfig;
struct QelWWWSession;

namespace qelwww::detail {

// Under both cache locks: the cache file at path opened as it is now (QelWWW_ReadCacheFile
// without reading it), with touch its modification time made now. Null, with errno set,
// when it is refused or cannot be opened.
DataFilePtr QelWWW_OpenCacheFile(const QelWWWConfig* config, QelWWWSession* session, const char* path,
                                 bool touch);

}  // namespace qelwww::detail
