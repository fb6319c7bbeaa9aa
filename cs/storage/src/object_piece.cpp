// object_piece.cpp - one bounded read from an object file.
#include "object_piece.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>

#include <sys/stat.h>

#include "arc_platform.h"
#include "cache_messages.h"
#include "qel_sm.h"

namespace qelsm::detail {

QelCacheResult ReadPiece(CsHandle* messages, const std::string& path, std::vector<uint8_t>* buffer,
                         int64_t offset, int64_t* length, int* last) {
    OpenedObject once;
    return ReadOpenPiece(messages, &once, path, buffer, offset, length, last);
}

QelCacheResult ReadOpenPiece(CsHandle* messages, OpenedObject* opened, const std::string& path,
                             std::vector<uint8_t>* buffer, int64_t offset, int64_t* length, int* last) {
    *last = 0;
    if (!opened->file || opened->path != path) {
        opened->file.reset(std::fopen(path.c_str(), "rb"));
        opened->position = -1;
        if (!opened->file) {
            opened->path.clear();
            return QELCFS_NOT_FOUND;
        }
        opened->path = path;
        // Pieces are read whole into the caller's buffer: no stdio buffer between.
        std::setvbuf(opened->file.get(), nullptr, _IONBF, 0);
    }
    FILE* file = opened->file.get();
    if (offset < 0 || (offset != opened->position && ArcOS_FSeek(file, offset, SEEK_SET) != 0)) {
        opened->position = -1;
        if (messages) SeekMessage(messages, path.c_str(), offset, errno, __LINE__);
        return QELCFS_FAILED;
    }
    opened->position = offset;
    // The size of the file open here: the name may meanwhile name a replacement.
    struct stat status {};
    if (::fstat(fileno(file), &status) != 0) {
        if (messages) FileMessage(messages, kMsgStat, path.c_str(), errno, __LINE__);
        return QELCFS_FAILED;
    }
    int64_t size = status.st_size;
    int64_t wanted = *length;
    if (wanted == 0 && offset <= size) wanted = size - offset;
    // Compared without adding, so that no offset or length can overflow.
    if (wanted < 0 || offset > size || wanted > size - offset) {
        if (messages) BeyondEndMessage(messages, path.c_str(), offset, *length, size, __LINE__);
        return QELCFS_FAILED;
    }
    int64_t piece = wanted < 0x8000 ? wanted : QELCFS_PIECE_MAX;
    try {
        // Only growing fills with zeros: the read overwrites what the buffer held.
        if (buffer->size() < size_t(piece)) buffer->resize(size_t(piece));
    } catch (const std::bad_alloc&) {
        if (messages) NoMemoryMessage(messages);
        return QELCFS_FAILED;
    }
    size_t got = piece > 0 ? std::fread(buffer->data(), 1, size_t(piece), file) : 0;
    if (got < size_t(piece) && std::ferror(file)) {
        int err = errno;
        buffer->clear();
        opened->file.reset();
        opened->path.clear();
        if (messages) FileMessage(messages, kMsgRead, path.c_str(), err, __LINE__);
        return QELCFS_FAILED;
    }
    buffer->resize(got);
    // A short read leaves the stream at its end: the next piece seeks, which clears that.
    opened->position = got == size_t(piece) ? offset + int64_t(got) : -1;
    *length = int64_t(got);
    if (int64_t(got) == wanted) *last = 1;
    return QELCFS_OK;
}

}  // namespace qelsm::detail
