// The LZW encoder against a copy of its earlier byte-at-a-time version: the same
// bytes, the same produced counts and statuses call by call, for every kind of input
// and every way of cutting input and output into pieces.
#include "arc_compress.h"
#include "compress_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace compress_test;

namespace {

// The earlier encoder, kept as it was as the reference: hash keys and codes in two
// arrays, every byte written through EmitByte with its held-back check.
class ReferenceEncoder {
public:
    explicit ReferenceEncoder(int maxBits) {
        maxWidth_ = std::clamp(maxBits, 9, 16);
        hashSize_ = kHashSizes[maxWidth_ - 9];
        keys_.assign(hashSize_, kEmpty);
        codes_.assign(hashSize_, 0);
        highest_ = Highest(9);
        tableLimit_ = 1u << maxWidth_;
        hashShift_ = maxWidth_ - 8;
    }

    int Encode(const unsigned char* input, uint32_t inputLength, unsigned char* output, uint32_t outputSize,
               uint32_t* produced, int* status) {
        *produced = 0;
        *status = 0;
        if (state_ == kEnded) {
            *status = ARCLZW_ENDED;
            return ARCLZW_AFTER_END;
        }
        if (state_ == kCoding && inputPending_ && (inputLength == 0 || inPos_ > inputLength))
            return ARCLZW_BAD_STATE;
        out_ = output;
        outSize_ = outputSize;
        outPos_ = 0;
        DrainHeld();
        switch (state_) {
            case kStart:
                if (inputLength == 0) {
                    state_ = kEnded;
                    *status = Finish(produced, ARCLZW_ENDED);
                    return ARCLZW_AFTER_END;
                }
                EmitByte(0xF1);
                EmitByte(0xD9);
                EmitByte(static_cast<unsigned char>(0x80 | maxWidth_));
                prefix_ = input[0];
                state_ = kCoding;
                inPos_ = 1;
                inputPending_ = true;
                [[fallthrough]];
            case kCoding: {
                if (inputLength == 0) {
                    PutCode(prefix_);
                    if (bitCount_ > 0) EmitByte(static_cast<unsigned char>(bitBuffer_));
                    bitBuffer_ = 0;
                    bitCount_ = 0;
                    codesInGroup_ = 0;
                    state_ = HasHeld() ? kEnding : kEnded;
                    *status = Finish(produced, ARCLZW_OUTPUT_FULL);
                    return ARCLZW_OK;
                }
                const uint32_t start = inputPending_ ? inPos_ : 0;
                const uint32_t pos = HasHeld() ? start : CodeBytes(input, start, inputLength);
                if (pos < inputLength || HasHeld()) {
                    inPos_ = pos;
                    inputPending_ = true;
                    *status = Finish(produced, ARCLZW_OUTPUT_FULL);
                } else {
                    inPos_ = 0;
                    inputPending_ = false;
                    *status = Finish(produced, ARCLZW_INPUT_USED);
                }
                return ARCLZW_OK;
            }
            case kEnding:
                if (!HasHeld()) state_ = kEnded;
                *status = Finish(produced, ARCLZW_OUTPUT_FULL);
                return ARCLZW_OK;
            default: return ARCLZW_BAD_STATE;
        }
    }

private:
    enum State { kStart, kCoding, kEnding, kEnded };
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    static constexpr uint32_t kHashSizes[] = {631, 1277, 2503, 5003, 10007, 20011, 40031, 80071};
    static constexpr uint32_t kRoomPerByte = 40;

    uint32_t Highest(int width) const { return width >= maxWidth_ ? (1u << maxWidth_) : (1u << width) - 1; }
    bool HasHeld() const { return held_.size() > heldStart_; }

    void EmitByte(unsigned char b) {
        if (!HasHeld() && outPos_ < outSize_) {
            out_[outPos_++] = b;
            return;
        }
        held_.push_back(b);
    }

    void EmitWholeBytes() {
        while (bitCount_ >= 8) {
            EmitByte(static_cast<unsigned char>(bitBuffer_));
            bitBuffer_ >>= 8;
            bitCount_ -= 8;
        }
    }

    void CloseGroup() {
        if (codesInGroup_ != 0) {
            bitCount_ += (8 - codesInGroup_) * width_;
            EmitWholeBytes();
            codesInGroup_ = 0;
        }
    }

    void PutCode(uint32_t code) {
        bitBuffer_ |= static_cast<uint64_t>(code) << bitCount_;
        bitCount_ += width_;
        EmitWholeBytes();
        if (++codesInGroup_ == 8) codesInGroup_ = 0;
        if (code == 256) {
            CloseGroup();
            width_ = 9;
            highest_ = Highest(width_);
        } else if (nextFree_ > highest_) {
            CloseGroup();
            ++width_;
            highest_ = Highest(width_);
        }
    }

    void DrainHeld() {
        const uint32_t n = std::min(static_cast<uint32_t>(held_.size()) - heldStart_, outSize_ - outPos_);
        if (n > 0) {
            std::memcpy(out_ + outPos_, held_.data() + heldStart_, n);
            outPos_ += n;
            heldStart_ += n;
        }
        if (!HasHeld()) {
            held_.clear();
            heldStart_ = 0;
        }
    }

    uint32_t CodeBytes(const unsigned char* input, uint32_t pos, uint32_t length) {
        uint32_t prefix = prefix_;
        while (pos < length) {
            if (outSize_ - outPos_ < kRoomPerByte && HasHeld()) break;
            const uint32_t c = input[pos++];
            const uint32_t key = (c << 16) | prefix;
            uint32_t slot = (c << hashShift_) ^ prefix;
            if (keys_[slot] == key) {
                prefix = codes_[slot];
                continue;
            }
            if (keys_[slot] != kEmpty) {
                const uint32_t step = slot == 0 ? 1 : hashSize_ - slot;
                bool found = false;
                do {
                    slot = slot >= step ? slot - step : slot + hashSize_ - step;
                    if (keys_[slot] == key) {
                        found = true;
                        break;
                    }
                } while (keys_[slot] != kEmpty);
                if (found) {
                    prefix = codes_[slot];
                    continue;
                }
            }
            PutCode(prefix);
            prefix = c;
            if (nextFree_ < tableLimit_) {
                codes_[slot] = static_cast<uint16_t>(nextFree_++);
                keys_[slot] = key;
            } else {
                std::fill(keys_.begin(), keys_.end(), kEmpty);
                nextFree_ = 257;
                PutCode(256);
            }
        }
        prefix_ = prefix;
        return pos;
    }

    int Finish(uint32_t* produced, int status) {
        *produced = outPos_;
        out_ = nullptr;
        outSize_ = outPos_ = 0;
        return status;
    }

    int state_ = kStart;
    int maxWidth_ = 16;
    int width_ = 9;
    uint32_t highest_ = 511;
    uint32_t tableLimit_ = 1u << 16;
    uint32_t nextFree_ = 257;
    int hashShift_ = 8;
    uint32_t hashSize_ = 0;
    std::vector<uint32_t> keys_;
    std::vector<uint16_t> codes_;
    uint32_t prefix_ = 0;
    uint64_t bitBuffer_ = 0;
    int bitCount_ = 0;
    int codesInGroup_ = 0;
    unsigned char* out_ = nullptr;
    uint32_t outSize_ = 0;
    uint32_t outPos_ = 0;
    std::vector<unsigned char> held_;
    uint32_t heldStart_ = 0;
    uint32_t inPos_ = 0;
    bool inputPending_ = false;
};

// One call of either encoder, as the caller saw it.
struct Call {
    int rc;
    int status;
    Bytes bytes;
    bool operator==(const Call&) const = default;
};

// Drives both encoders with the same pieces; each step takes the next input piece after
// status 2, the same piece again after status 3. Returns the first differing call, or
// -1 when every call agreed.
long FirstDifference(int bits, const Bytes& data, Splitter splitter, Bytes* stream) {
    ArcLZWEncoder* ours = nullptr;
    EXPECT_EQ(ArcLZW_EncodeInit(&ours, bits), 0);
    ReferenceEncoder reference(bits);
    size_t pos = 0;
    auto chunk = static_cast<uint32_t>(std::min(splitter.NextIn(), data.size()));
    long result = -1;
    for (long call = 0;; ++call) {
        Bytes a(splitter.NextOut()), b(a.size());
        const unsigned char* in = chunk > 0 ? data.data() + pos : nullptr;
        const auto size = static_cast<uint32_t>(a.size());
        uint32_t producedA = 0, producedB = 0;
        int statusA = 0, statusB = 0;
        const int rcA = ArcLZW_Encode(ours, in, chunk, a.data(), size, &producedA, &statusA);
        const int rcB = reference.Encode(in, chunk, b.data(), size, &producedB, &statusB);
        a.resize(producedA);
        b.resize(producedB);
        if (!(Call{rcA, statusA, a} == Call{rcB, statusB, b})) {
            result = call;
            break;
        }
        stream->insert(stream->end(), a.begin(), a.end());
        if (rcA != 0) break;
        if (statusA == ARCLZW_INPUT_USED) {
            if (chunk == 0) break;
            pos += chunk;
            chunk = static_cast<uint32_t>(std::min(splitter.NextIn(), data.size() - pos));
        }
    }
    ArcLZW_EncodeFree(ours);
    return result;
}

// Input that runs the table through many clears, switches between kinds of data, and
// sets up long matches and hash collisions.
Bytes Hostile(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        switch (rng() % 5) {
            case 0: out.insert(out.end(), rng() % 3000, static_cast<unsigned char>(rng())); break;
            case 1: {
                const Bytes r = RandomBytes(rng() % 5000, rng());
                out.insert(out.end(), r.begin(), r.end());
                break;
            }
            case 2: {  // repeat an earlier stretch: long matches
                if (out.size() < 2) break;
                const size_t from = rng() % out.size();
                const size_t n = std::min<size_t>(rng() % 4000, out.size() - from);
                for (size_t i = 0; i < n; ++i) out.push_back(out[from + i]);
                break;
            }
            case 3:  // two-symbol strings: the KwKwK case
                for (int i = rng() % 2000; i > 0; --i)
                    out.push_back(static_cast<unsigned char>('a' + (i & 1)));
                break;
            default:  // bytes 0 and 255 alternating with every byte value
                for (int v = 0; v < 256; ++v) {
                    out.push_back(static_cast<unsigned char>(v));
                    out.push_back(static_cast<unsigned char>(v & 1 ? 0 : 255));
                }
        }
    }
    out.resize(size);
    return out;
}

// One test per code width, so that the widths run side by side.
class LzwEncoderEquivalenceByWidth : public ::testing::TestWithParam<int> {};

TEST_P(LzwEncoderEquivalenceByWidth, SameCallsAsTheReferenceOverEverySplit) {
    const int bits = GetParam();
    struct Case {
        const char* name;
        Bytes data;
    };
    // Random and hostile data fill the 16-bit table several times (clears at every width).
    const Case cases[] = {
        {"one byte", ToBytes("x")},          {"all same", Bytes(300000, 'q')}, {"text", WordText(600000, 21)},
        {"random", RandomBytes(400000, 22)}, {"hostile", Hostile(500000, 23)},
    };
    // One-byte pieces cost a call per byte: they see the first 120000 bytes, still
    // enough for a clear of the 16-bit table on random data.
    struct Split {
        const char* name;
        Splitter splitter;
        size_t limit;
    };
    const Split splits[] = {
        {"whole", Splitter::Fixed(1u << 22, 1u << 22), SIZE_MAX},
        {"64k", Splitter::Fixed(65535, 65535), SIZE_MAX},
        {"in 1 out 64k", Splitter::Fixed(1, 65535), 120000},
        {"in 64k out 1", Splitter::Fixed(65535, 1), 120000},
        {"in 7 out 63", Splitter::Fixed(7, 63), 120000},
        {"in 1000 out 64", Splitter::Fixed(1000, 64), SIZE_MAX},
        {"in 1000 out 65", Splitter::Fixed(1000, 65), SIZE_MAX},
        {"random small", Splitter::Random(24, 300, 200), 120000},
        {"random large", Splitter::Random(25, 100000, 100000), SIZE_MAX},
    };
    for (const auto& c : cases) {
        for (const auto& s : splits) {
            SCOPED_TRACE(std::string(c.name) + " bits " + std::to_string(bits) + " split " + s.name);
            const Bytes data(c.data.begin(), c.data.begin() + std::min(s.limit, c.data.size()));
            Bytes stream;
            EXPECT_EQ(FirstDifference(bits, data, s.splitter, &stream), -1);
            Bytes back;
            ASSERT_EQ(LzwDecode(bits, stream, Splitter::Fixed(65536, 65536), &back), 0);
            EXPECT_TRUE(back == data) << "decoded " << back.size() << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, LzwEncoderEquivalenceByWidth, ::testing::Values(9, 12, 13, 16));

// ncompress as the independent judge: our 16-bit streams of every kind, cut into
// awkward pieces, decode with `compress -dc` to the input.
TEST(LzwEncoderEquivalence, CompressDecodesStreamsMadeInPieces) {
    if (ToolMissing("compress", "-V")) GTEST_SKIP() << "compress is not installed";
    for (const Bytes& data : {Hostile(700000, 31), RandomBytes(300000, 32), WordText(400000, 33)}) {
        Bytes ours;
        ASSERT_EQ(LzwEncode(16, data, Splitter::Random(34, 5000, 70), &ours), 0);
        int status = -1;
        const Bytes back = RunTool({"compress", "-dc", "{}"}, WithMagic(ours, 0x1F, 0x9D), &status);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(back == data) << "decoded " << back.size() << " of " << data.size() << " bytes";
    }
}

}  // namespace
