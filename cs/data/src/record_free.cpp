// record_free.cpp - freeing the hits and group records that decoding handed out.
#include <cstdlib>

#include "qel_csdata.h"
#include "qel_cswire.h"

void CsFreeHit(const CsXdrApplGroup*, CsXdrHitRow* hit) {
    if (hit == nullptr) return;
    // The slots say their own types, so the codec frees them without the group.
    QelXdr_Free(CsXdr_HitRow, hit);
    std::free(hit);
}

void CsFreeReplyA(CsXdrApplGroup* group) {
    if (group == nullptr) return;
    QelXdr_Free(CsXdr_ApplGroup, group);
    std::free(group);
}

void CsFreeReplyB(CsXdrApplEntry* entry) {
    if (entry == nullptr) return;
    QelXdr_Free(CsXdr_ApplEntry, entry);
    std::free(entry);
}
