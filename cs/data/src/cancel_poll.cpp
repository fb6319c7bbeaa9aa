// cancel_poll.cpp - whether the caller wants the running call to stop.
#include "qel_csdata.h"

namespace {

// A yield callback that never answers 0 must not hold the caller for ever.
constexpr int kYieldRounds = 64;

}  // namespace

int CsPollCancel(CsHandle* handle) {
    if (handle == nullptr) return 0;
    if (handle->yield != nullptr) {
        for (int round = 0; round < kYieldRounds && handle->yield() != 0; ++round) {
        }
    }
    return (handle->def.flags1 & CS_F1_INTERRUPT) != 0;
}
