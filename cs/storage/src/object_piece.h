// object_piece.h - reading one piece of an object file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qel_sm.h"

struct CsHandle;

namespace qelsm::detail {

struct CloseFile {
    void operator()(FILE* f) const { std::fclose(f); }
};

// An object file kept open between the pieces of one read, so that a large object is
// opened once and read on from where the last piece ended.
struct OpenedObject {
    std::string path;
    std::unique_ptr<FILE, CloseFile> file;
    int64_t position = -1;  // the file's offset after the last read; -1 unknown
};

// Reads at most QELCFS_PIECE_MAX bytes at offset (see QelCacheFs_ReadObject).
// With a handle, failures after the open issue messages 95-98; without one they
// are silent. QELCFS_OK; QELCFS_FAILED; QELCFS_NOT_FOUND when the file cannot be opened.
QelCacheResult ReadPiece(CsHandle* messages, const std::string& path, std::vector<uint8_t>* buffer,
                         int64_t offset, int64_t* length, int* last);
// As ReadPiece, through *opened: the file stays open for the next piece of the same path
// (another path closes it and opens that one). *buffer keeps its room from piece to piece,
// so a buffer that already holds a piece is not filled with zeros again.
QelCacheResult ReadOpenPiece(CsHandle* messages, OpenedObject* opened, const std::string& path,
                             std::vector<uint8_t>* buffer, int64_t offset, int64_t* length, int* last);

}  // namespace qelsm::detail
