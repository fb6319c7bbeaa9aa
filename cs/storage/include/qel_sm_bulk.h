// qel_sm_bulk.h - bulk retrieval: the data of many documents of a local handle in one
// run, each stored block read once however many documents share it.
//
// The documents come from the caller's item source in batches; each document's node
// entry is picked from its group's storage set, the objects are located, the documents
// ordered by object and position, and the data goes, document after document, through
// the compression pipeline to the caller's sink. Before the data of each document the
// announcer is told where it begins in the delivery. Choices: docs/bulk-retrieval.md.
//
// This part of the storage manager (library qel_sm_bulk) links beneath the request
// layer, which reaches it from its local print service: it reads through the request
// layer's routed segment and document retrieval, which the request layer lends it with
// its other roads (SmSetBulkRoads, below).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel_csdata.h"
#include "qel_cswire.h"

// The most documents of one batch, unless flag word 1 of the handle has
// CS_F1_EXTERNAL (then one batch takes every document and each object run is read into
// memory once).
inline constexpr size_t SM_BULK_BATCH_MAX = 100000;
// The group's logging bit: report bulk retrievals in the run's report.
inline constexpr uint32_t SM_BULK_LOG_GROUP = 0x08;

// Every callback gets the handle's callback context as it was when SmBulkRetrieve was
// called (the caller sets it before the call; it is restored before each callback).

// The next document: CS_OK with *row set, or with *row null when the documents have
// ended; any other result stops the run with CS_CANCELLED. A null *group means the group
// of the document before. *userWord is handed back when the document is announced.
// Rows and groups stay the caller's unless the run frees them (freeRecords).
using SmBulkItemFn = int (*)(void* context, CsXdrApplGroup** group, CsXdrHitRow** row, uint32_t* userWord);
// One document, in delivery order, before the delivery that carries it: offset is where
// its data begins in that delivery's output, length its document length (0: a multi-part
// document, to the end of its object), noteByte the reference's note byte ('Y', 'N' or
// another byte when unknown). The result is not used.
using SmBulkAnnounceFn = int (*)(void* context, uint64_t offset, uint64_t length, char noteByte,
                                 uint32_t userWord);
// The compression letter of the next delivery. The result is not used.
using SmBulkLetterFn = int (*)(void* context, char letter);

struct SmBulkRequest {
    bool freeRecords = false;      // the run releases the rows (CsFreeHit) and groups (CsFreeReplyA)
    bool keepCompression = false;  // deliver as stored, else expanded ('N')
    bool readNotes = false;        // a note byte other than 'Y'/'N' is asked for (CsGetNotes)
    // The most documents of a batch; 0: SM_BULK_BATCH_MAX. With CS_F1_EXTERNAL in flag
    // word 1 a batch has no limit.
    size_t batchLimit = 0;
    // Read each object run into memory once, as CS_F1_EXTERNAL does, whatever flag word 1
    // says; batches still follow batchLimit. The server-print service sets it: a logged-on
    // handle never has CS_F1_EXTERNAL, yet a print run must read every object once.
    bool readOnce = false;
    SmBulkItemFn items = nullptr;
    SmBulkAnnounceFn announce = nullptr;
    SmBulkLetterFn letter = nullptr;  // may be null
    CsDataFn sink = nullptr;          // the delivered data; a piece is valid for the call only
    // The sink is the server-print driver's: the run keeps no report of its own (the
    // print run keeps one) and the sink gets one more call with no data after each
    // delivery of a multi-part document.
    bool printSink = false;
    // Receives the finished report of a run that kept its own, in pieces of at most 4096
    // bytes, before the report is deleted; may be null.
    CsDataFn report = nullptr;
};

// The result of a run whose first document comes without a group.
inline constexpr int SM_BULK_NO_GROUP = 8;

// Runs the bulk retrieval. CS_OK; CS_CANCELLED when the item source refused or a cancel
// is pending; SM_BULK_NO_GROUP; CS_FAILED without callbacks or without the request
// layer's roads (both before any callback), for a row without an object reference, or a
// window that lies outside the data read; CS_NO_MEMORY; else the first
// failure of a storage set, node entry, locate, retrieval, pipeline or report step.
int SmBulkRetrieve(CsHandle* handle, const SmBulkRequest& request);

// ---------------------------------------------------------------- the request layer's roads

// What the request layer lends the bulk retrieval, which cannot link it: the calls that
// open sessions or make requests. The request layer lends them once per process with the
// dispatcher's roads (the call bracket, server definitions, connections and
// CsSetLayerHooks); without them SmBulkRetrieve answers CS_FAILED.
struct SmBulkRoads {
    // The handle's secondary handle lent the caller's callbacks, or the handle itself
    // (CsRouteSecondary).
    CsHandle* (*routeSecondary)(CsHandle* handle) = nullptr;
    // Opens storage set `number`, serving handles resolved from the server definitions
    // (CsOpenStorageSet with CsResolveServerDef); freed with freeStorageSet.
    int (*openStorageSet)(CsHandle* handle, uint32_t number, CsStorageSet** set) = nullptr;
    void (*freeStorageSet)(CsStorageSet* set) = nullptr;
    // Where the hit's object lives among the places of location (CsQueryDocObjectRouted).
    int (*queryObject)(CsHandle* handle, const CsXdrApplGroup* group, CsStorageNode* primary,
                       CsStorageNode* secondary, uint8_t location, const CsXdrHitRow* hit, const char* text,
                       uint32_t exitLast, uint32_t word2, uint8_t* answer, uint32_t* word) = nullptr;
    // The hit's note flag (CsGetNotes).
    int (*getNotes)(CsHandle* handle, uint32_t groupNumber, CsXdrHitRow* hit,
                    int (*callback)(void* context, void* entry)) = nullptr;
    // A document's data in compressType, from the first place that holds it, to
    // callback(context, ...) (CsRetrieveDocDataRouted with a request of these members).
    int (*retrieveDoc)(CsHandle* handle, const CsXdrApplGroup* group, CsStorageNode* primary,
                       CsStorageNode* secondary, CsXdrHitRow* hit, const CsXdrApplEntry* application,
                       char compressType, int noteLetter, CsDataFn callback, void* context) = nullptr;
    // A stored block of the object as it is stored, from the places of *location
    // (SM_LOC_* of qel_sm.h), in pieces to callback (CsRetrieveSegmentRouted).
    int (*retrieveSegment)(CsHandle* handle, const CsXdrApplGroup* group, CsStorageNode* primary,
                           CsStorageNode* secondary, uint8_t* location, const CsXdrObjectRef* object,
                           uint32_t offset, uint32_t length,
                           int (*callback)(void* context, int64_t position, char letter, const char* data,
                                           uint32_t length),
                           void* context) = nullptr;
};
void SmSetBulkRoads(SmBulkRoads roads);
