// ldr_records.cpp - records of a line-data document: fixed length, a 2-byte length before
// each, or cut at a delimiter. No read asks the callback for more than a record may hold.
#include <algorithm>
#include <cstring>

#include "ldr_internal.h"

namespace qelldr {
namespace {

constexpr size_t kMaxDelimiterText = 16;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::vector<unsigned char> ParseDelimiter(const std::optional<std::string>& text, bool* fellBack) {
    *fellBack = false;
    const std::vector<unsigned char> lineFeed = {0x0A};
    if (!text) return lineFeed;
    if (text->empty()) return {0x0D, 0x0A};
    std::vector<unsigned char> bytes;
    bool good = text->size() % 2 == 0 && text->size() <= kMaxDelimiterText;
    for (size_t i = 0; good && i < text->size(); i += 2) {
        const int high = HexDigit((*text)[i]);
        const int low = HexDigit((*text)[i + 1]);
        good = high >= 0 && low >= 0;
        if (good) bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    if (good) return bytes;
    *fellBack = true;
    return lineFeed;
}

namespace {

// No read asks for more than a record may hold (a delimited one with its delimiter); the
// buffer keeps many such blocks, so that a record lies whole in it and a page starting
// where the last one ended needs no seek.
constexpr size_t kBlockSize = ARC_LDR_MAX_RECORD;
constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

RecordSource::RecordSource(const ArcLdrCallbacks* callbacks, void* user, char format, int32_t recordLength,
                           std::vector<unsigned char> delimiter)
    : callbacks_(callbacks),
      user_(user),
      format_(format),
      recordLength_(recordLength),
      delimiter_(std::move(delimiter)),
      readBlock_(format == 'F' || format == 'V' ? kBlockSize : ARC_LDR_DELIMITED_BLOCK + delimiter_.size()) {}

bool RecordSource::Seek(int64_t position) {
    const auto bufferStart = fileAt_ - static_cast<int64_t>(bufferEnd_);
    if (fileAtKnown_ && position >= bufferStart && position <= fileAt_) {
        bufferPos_ = static_cast<size_t>(position - bufferStart);
        ended_ = false;
        position_ = position;
        return true;
    }
    int64_t unused = 0;
    bufferPos_ = bufferEnd_ = 0;
    ended_ = !callbacks_->read(user_, ARC_LDR_SEEK, position, &unused, nullptr);
    fileAt_ = position;
    fileAtKnown_ = !ended_;
    position_ = position;
    return !ended_;
}

bool RecordSource::Tell(int64_t* position) {
    int64_t at = 0;
    if (!callbacks_->read(user_, ARC_LDR_TELL, 0, &at, nullptr) || at < 0) return false;
    fileAt_ = at;
    fileAtKnown_ = true;
    // Bytes read ahead into the buffer are not yet taken.
    *position = position_ = at - static_cast<int64_t>(bufferEnd_ - bufferPos_);
    return true;
}

// Makes at least wanted bytes buffered; false when the data ends before.
bool RecordSource::Buffer(size_t wanted) {
    while (bufferEnd_ - bufferPos_ < wanted && !ended_) {
        if (buffer_.empty()) buffer_.resize(kBufferSize);
        if (bufferEnd_ + readBlock_ > buffer_.size()) {
            // The bytes not yet taken move to the front; those before them are done with.
            std::memmove(buffer_.data(), buffer_.data() + bufferPos_, bufferEnd_ - bufferPos_);
            bufferEnd_ -= bufferPos_;
            bufferPos_ = 0;
        }
        int64_t got = 0;
        const auto want = static_cast<int64_t>(readBlock_);
        if (!callbacks_->read(user_, ARC_LDR_READ, want, &got, buffer_.data() + bufferEnd_) || got <= 0) {
            ended_ = true;
            break;
        }
        const auto n = std::min(got, want);  // a callback claiming more is held to the count
        bufferEnd_ += static_cast<size_t>(n);
        fileAt_ += n;
    }
    return bufferEnd_ - bufferPos_ >= wanted;
}

bool RecordSource::Next(std::span<const unsigned char>* record) {
    *record = {};
    switch (format_) {
        case 'F': return NextFixed(record);
        case 'V': return NextVariable(record);
        default: return NextDelimited(record);
    }
}

// A record cut off by the end of the data keeps the bytes that are there.
bool RecordSource::NextFixed(std::span<const unsigned char>* record) {
    if (recordLength_ <= 0 || recordLength_ > ARC_LDR_MAX_RECORD) return false;
    const auto length = static_cast<size_t>(recordLength_);
    Buffer(length);
    const size_t got = std::min(length, bufferEnd_ - bufferPos_);
    if (got == 0) return false;
    *record = std::span<const unsigned char>(buffer_.data() + bufferPos_, got);
    bufferPos_ += got;
    position_ += static_cast<int64_t>(got);
    return true;
}

bool RecordSource::NextVariable(std::span<const unsigned char>* record) {
    if (!Buffer(2)) return false;
    const size_t length = static_cast<size_t>(buffer_[bufferPos_]) << 8 | buffer_[bufferPos_ + 1];
    if (length > static_cast<size_t>(ARC_LDR_MAX_RECORD)) return false;
    Buffer(2 + length);
    const size_t got = std::min(length, bufferEnd_ - bufferPos_ - 2);
    *record = std::span<const unsigned char>(buffer_.data() + bufferPos_ + 2, got);
    bufferPos_ += 2 + got;
    position_ += 2 + static_cast<int64_t>(got);
    return got == length || got > 0;
}

// A record ends at the delimiter when it starts within the first 991 bytes; else the 991
// bytes are a record of their own and the rest goes on in the next one. The record is
// handed out where it lies in the buffer.
bool RecordSource::NextDelimited(std::span<const unsigned char>* record) {
    const size_t block = ARC_LDR_DELIMITED_BLOCK;
    const size_t d = delimiter_.size();
    Buffer(block + d);
    const size_t available = bufferEnd_ - bufferPos_;
    if (available == 0) return false;
    const unsigned char* data = buffer_.data() + bufferPos_;
    size_t length = std::min(block, available);
    size_t skip = 0;
    if (d == 0) {
        length = 0;
    } else if (d <= available) {
        // The delimiter may start at any of [0, last]: memchr finds its first byte.
        const size_t last = std::min(block, available - d);
        const unsigned char* at = data;
        const unsigned char* const end = data + last + 1;
        while (at < end) {
            const auto* hit = static_cast<const unsigned char*>(
                std::memchr(at, delimiter_[0], static_cast<size_t>(end - at)));
            if (hit == nullptr) break;
            if (d == 1 || std::memcmp(hit + 1, delimiter_.data() + 1, d - 1) == 0) {
                length = static_cast<size_t>(hit - data);
                skip = d;
                break;
            }
            at = hit + 1;
        }
    }
    *record = std::span<const unsigned char>(data, length);
    bufferPos_ += length + skip;
    position_ += static_cast<int64_t>(length + skip);
    return true;
}

}  // namespace qelldr
