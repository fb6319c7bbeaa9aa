// qel_csdata.h - what the request layer and the bulk retrieval share beneath both:
// object data through the compression pipeline, the cancel poll, the pick of a storage
// set's node entries, and comparing and freeing hits and group records. Nothing here
// makes a request or opens a session. qel_cs.h includes this header, so the request
// layer's callers see one interface; the library layout is in docs/request-handle.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qel_cshandle.h"

struct CsXdrApplGroup;
struct CsXdrApplEntry;
struct CsXdrHitRow;

// A compression pipeline state (arc_compress.h) as a result: 0 becomes CS_OK,
// ARCCMP_NO_MEMORY CS_NO_MEMORY, anything else CS_FAILED.
int CsMapStatus(int pipelineStatus);

// Calls the yield callback until it answers 0 (at most 64 calls in a row); then
// non-zero when an interrupt is pending (docs/bracket.md).
int CsPollCancel(CsHandle* handle);

// ===========================================================================
// Object data
// ===========================================================================

// Receives one piece of object data; the piece is valid for the call only. The result
// of a consumer is not used; CsDataPipeRun answers 1 to go on and 0 once it failed.
using CsDataFn = int (*)(void* context, const unsigned char* data, size_t length);

// One fetch through the compression pipeline.
struct CsObjectStream;
struct CsObjectStreamDeleter {
    void operator()(CsObjectStream* stream) const;
};
using CsObjectStreamPtr = std::unique_ptr<CsObjectStream, CsObjectStreamDeleter>;

// The size of the output pieces: the caller's chunk size, 0 or above 131068 -> 131068.
inline constexpr size_t CS_DATA_CHUNK_MAX = 131068;

// Opens a stream from expandType to compressType that cuts the window (offset, length;
// both 0: everything) out of the expanded data and hands pieces of chunkSize bytes to
// callback(context, ...). CS_OK, or the mapped pipeline state.
int CsDataPipeOpen(char expandType, char compressType, uint64_t windowOffset, uint64_t windowLength,
                   size_t chunkSize, CsDataFn callback, void* context, CsObjectStreamPtr* stream);
// The data callback of a fetch: context is the stream. 1 go on, 0 the stream failed.
int CsDataPipeRun(void* stream, const unsigned char* data, size_t length);
// Ends the input, delivers what is left and frees the stream. The first failure of
// fetchResult, the stream's status and the end of the pipeline.
int CsDataPipeClose(CsObjectStreamPtr stream, int fetchResult);

// Fetches a stored object's bytes from its start and hands them, in order, to
// callback(handle->callbackContext, ...). Its result is the fetch's.
using CsFetchFn = std::function<int(CsHandle* handle, CsDataFn callback)>;

struct CsObjectRequest {
    CsFetchFn fetch;            // the object
    CsFetchFn fetchResources;   // conversion only: resources written first, or empty
    char expandType = 'N';      // how the object is stored
    char compressType = 'N';    // how the caller wants it
    uint64_t windowOffset = 0;  // window in the expanded (converted) data
    uint64_t windowLength = 0;
    size_t chunkSize = 0;
    bool convert = false;          // run the data through the conversion command
    std::string convertCommand;    // AFP2LINE_CMD: program and options
    uint8_t* stateByte = nullptr;  // set to 23 while the object streams
    CsDataFn callback = nullptr;
    void* context = nullptr;
};

// Runs fetch with the handle's callback context set to context (restored afterwards):
// how the object readers hand a fetch the context of its callback. The fetch's result.
int CsFetchInto(CsHandle* handle, const CsFetchFn& fetch, CsDataFn callback, void* context);
// A plain fetch through the pipeline. While it runs the handle's callback context is
// the stream (restored afterwards). CS_OK or the first failure.
int CsReadObjectData(CsHandle* handle, const CsObjectRequest* request);

// ===========================================================================
// Storage sets (docs/routing.md)
// ===========================================================================

// Picks the node entries of a request from a storage set. For a store (forStore
// non-zero), the first entry with role 0x02 and 0x04 or 0x10: in a set of type 'F'
// the first such; in type 'L' the first such served by a local handle, else one whose
// server is its handle's, else one the local server serves, else the first such;
// another type: CS_FAILED. Otherwise the entry numbered `primary`, or for primary 0 the
// first with roles 0x04 and 0x08. The second entry: a negative `secondary` takes the
// first entry's secondary node, a positive one that node, 0 the first entry with 0x08
// and without 0x04 (none when there is none). CS_OK (both outs none for a set without
// entries); CS_NOT_FOUND when the first entry or a named second one is missing.
int CsPickStorageNode(CsStorageSet* set, int primary, int secondary, int forStore, CsStorageNode** first,
                      CsStorageNode** second);

// ===========================================================================
// Hits and group records (docs/hits.md)
// ===========================================================================

// Field flags of CsXdrFieldDef::flags.
inline constexpr uint8_t CS_FIELD_SEGMENT_DATE = 0x04;
inline constexpr uint8_t CS_FIELD_TEXT_SEARCH = 0x08;
inline constexpr uint8_t CS_FIELD_KEY = 0x20;

// 0 when both hits name the same stored document: the object references' offset,
// length, compressed offset and compressed length and the object names (none equals none), else
// non-zero.
int CsSameDocument(const CsXdrHitRow* first, const CsXdrHitRow* second);
// 0 when CsSameDocument holds and every value slot is equal by its field's type ('B',
// 'I', 'N' as integers, 'D' as doubles, 'S' and 'T' as texts), else non-zero.
int CsMatchDocId(const CsXdrApplGroup* group, const CsXdrHitRow* first, const CsXdrHitRow* second);
// Non-zero when a '$' occurs in text (the document carries page tables).
int CsHasDollar(const char* text);

// Frees a hit that decoding made: its contents through the codec, then the record. Null
// is ignored.
void CsFreeHit(const CsXdrApplGroup* group, CsXdrHitRow* hit);
// Free an application group or an application entry that a folder reply handed out on
// its own (their contents through the codec, then the record). Null is ignored.
void CsFreeReplyA(CsXdrApplGroup* group);
void CsFreeReplyB(CsXdrApplEntry* entry);
