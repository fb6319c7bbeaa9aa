// ldr_convert.cpp - record texts into lines: through the code-page service, or byte by
// byte through a translation table and the caller's double-byte table. Lines keep the
// columns of their records: a shift byte takes a blank unless the shift kind is '2', and a
// lone double-byte byte gives one substitute character.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "arc_codepage.h"
#include "ldr_internal.h"

namespace qelldr {
namespace {

constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;
constexpr unsigned char kFormFeed = 0x0C;
constexpr std::string_view kSubstitute = "@";
constexpr std::string_view kBlank = " ";
// The service's output grows to at most this many times the input before a record is
// given to the table instead (UTF-8 needs 3 bytes for a character of 1 or 2).
constexpr size_t kMaxGrowth = 64;

bool IsShift(unsigned char b) { return b == kShiftOut || b == kShiftIn; }

constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighs = 0x8080808080808080u;

// Whether any of the 8 bytes of w lies outside 0x20..0x7E (a control byte, DEL or a byte
// from 0x80 on): each test is exact for "any byte".
bool AnyOutsidePrintable(uint64_t w) {
    const uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
    const uint64_t del = w ^ (kOnes * 0x7F);
    return ((w & kHighs) | below | ((del - kOnes) & ~del & kHighs)) != 0;
}

}  // namespace

void LineText::Append(std::string_view text) {
    starts.push_back(static_cast<uint32_t>(bytes.size()));
    bytes.append(text);
}

std::string_view LineText::At(int32_t i) const {
    const size_t n = static_cast<size_t>(i);
    const size_t end = n + 1 < starts.size() ? starts[n + 1] : bytes.size();
    return std::string_view(bytes).substr(starts[n], end - starts[n]);
}

std::array<char, 2> ConvertPair(std::span<const uint16_t> codes, int32_t mode, uint16_t v) {
    const std::array<char, 2> unknown = {'@', '@'};
    const size_t count = codes.size();
    if (v == 0xFCFC || count == 0 || v > count + 16703 || (v < 0x4141 && v != 0x4040)) return unknown;
    size_t index = 0;
    if (v != 0x4040) {
        if (mode == 16)
            index = v > 33856 ? v - 23857u : v < 20545 ? v - 16704u : v - 17795u;
        else
            index = v - 16704u;
    }
    if (index >= count) return unknown;
    const uint16_t code = codes[index];
    return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

LineConverter::LineConverter(ConverterSetup setup, ArcIconvHandle* handle, const TranslationTable* table,
                             std::span<const uint16_t> codes, int32_t mode)
    : setup_(setup), handle_(handle), table_(table), codes_(codes), mode_(mode) {
    if (handle_ != nullptr && setup_.kind == 'S' && ArcICONV_IsSingleByteCcsid(setup_.dataCcsid))
        BuildByteTable();
}

// Asks the service for each byte alone. The table is kept only when the 256 bytes in one
// call give the outputs one after the other (no state carried between characters) and the
// character starts of each output are those of the whole line.
void LineConverter::BuildByteTable() {
    std::vector<ByteOutput> table(256);
    std::string all;
    std::string joined;
    const bool utf8 = ArcICONV_IsUtf8Ccsid(setup_.outputCcsid) != 0;
    const size_t step = !utf8 && ArcICONV_IsUcs2Ccsid(setup_.outputCcsid) ? 2 : 1;
    for (int b = 0; b < 256; ++b) {
        ByteOutput& entry = table[static_cast<size_t>(b)];
        const char in = static_cast<char>(b);
        char out[sizeof entry.bytes];
        size_t written = sizeof out;
        if (ArcICONV_Convert(handle_, &in, 1, out, &written) != ARC_ICONV_OK) {
            entry.refused = true;
            anyRefused_ = true;
            continue;
        }
        if (written % step != 0) return;
        std::memcpy(entry.bytes, out, written);
        entry.length = static_cast<uint8_t>(written);
        for (size_t i = 0; i < written; i += step)
            if (!utf8 || (static_cast<unsigned char>(out[i]) & 0xC0) != 0x80)
                entry.starts[entry.chars++] = static_cast<uint8_t>(i);
        all += in;
        joined.append(out, written);
    }
    std::string whole(joined.size() + 16, '\0');
    size_t written = whole.size();
    if (ArcICONV_Convert(handle_, all.data(), all.size(), whole.data(), &written) != ARC_ICONV_OK ||
        std::string_view(whole.data(), written) != joined)
        return;
    // Zero bytes are blanks; without carriage control form feeds are dropped.
    table[0] = table[setup_.ebcdic ? 0x40 : 0x20];
    if (!setup_.carriageControl) table[0x0C] = ByteOutput{};
    anyRefused_ = false;
    for (const ByteOutput& entry : table) {
        anyRefused_ = anyRefused_ || entry.refused;
        longestOutput_ = std::max<size_t>(longestOutput_, entry.length);
        mostChars_ = std::max<size_t>(mostChars_, entry.chars);
    }
    if (mostChars_ <= 1 && longestOutput_ <= 4) {
        oneCharEach_ =
            std::all_of(table.begin(), table.end(), [](const ByteOutput& e) { return e.chars == 1; });
        oneCharButFeed_ = table[0x0C].chars == 0;
        for (size_t b = 0; b < 256 && oneCharButFeed_; ++b)
            oneCharButFeed_ = b == 0x0C || table[b].chars == 1;
        packed_.resize(256);
        for (size_t b = 0; b < 256; ++b) {
            uint32_t bytes = 0;
            std::memcpy(&bytes, table[b].bytes, 4);
            packed_[b] = bytes | uint64_t{table[b].length} << 32 | uint64_t{table[b].chars} << 40;
        }
        printableSame_ = true;
        for (size_t b = 0x20; b < 0x7F && printableSame_; ++b)
            printableSame_ = packed_[b] == (b | uint64_t{1} << 32 | uint64_t{1} << 40);
    }
    byteTable_ = std::move(table);
}

bool LineConverter::ConvertBytes(std::span<const unsigned char> data, LineText* line, bool offsets) const {
    if (byteTable_.empty()) return false;
    if (anyRefused_)
        for (const unsigned char b : data)
            if (byteTable_[b].refused) return false;
    // Every entry is copied whole and the end moved by its length: the buffers have room
    // for one whole entry past the longest output.
    line->bytes.resize(data.size() * longestOutput_ + sizeof(ByteOutput::bytes));
    if (!offsets && !packed_.empty()) {
        const uint64_t* packed = packed_.data();
        char* out = line->bytes.data();
        uint32_t at = 0;
        const auto put = [&](unsigned char b) {
            const uint64_t entry = packed[b];
            const auto bytes = static_cast<uint32_t>(entry);
            std::memcpy(out + at, &bytes, 4);
            at += static_cast<uint32_t>(entry >> 32) & 0xFF;
        };
        size_t i = 0;
        if (printableSame_) {
            // Printable ASCII that converts to itself goes 8 bytes at a time (the buffer
            // holds at least one byte of output for each byte of input, and 8 more).
            for (; i + 8 <= data.size(); i += 8) {
                uint64_t w = 0;
                std::memcpy(&w, data.data() + i, 8);
                if (!AnyOutsidePrintable(w)) {
                    std::memcpy(out + at, &w, 8);
                    at += 8;
                    continue;
                }
                for (size_t k = i; k < i + 8; ++k) put(data[k]);
            }
        }
        for (; i < data.size(); ++i) put(data[i]);
        line->bytes.resize(at);
        line->starts.clear();
        return true;
    }
    line->starts.resize(data.size() * mostChars_ + 1);
    char* out = line->bytes.data();
    uint32_t* starts = line->starts.data();
    uint32_t at = 0;
    size_t chars = 0;
    if (!packed_.empty()) {
        // One character or none a byte (a dropped form feed), starting the entry.
        const uint64_t* packed = packed_.data();
        // Text without a form feed takes the loop of one character a byte when only the
        // dropped form feed makes none.
        const bool oneEach = oneCharEach_ || (oneCharButFeed_ && !data.empty() &&
                                              std::memchr(data.data(), 0x0C, data.size()) == nullptr);
        if (oneEach) {
            for (const unsigned char b : data) {
                const uint64_t entry = packed[b];
                const auto bytes = static_cast<uint32_t>(entry);
                std::memcpy(out + at, &bytes, 4);
                starts[chars++] = at;
                at += static_cast<uint32_t>(entry >> 32) & 0xFF;
            }
        } else {
            for (const unsigned char b : data) {
                const uint64_t entry = packed[b];
                const auto bytes = static_cast<uint32_t>(entry);
                std::memcpy(out + at, &bytes, 4);
                starts[chars] = at;
                chars += (entry >> 40) & 0xFF;
                at += static_cast<uint32_t>(entry >> 32) & 0xFF;
            }
        }
    } else {
        for (const unsigned char b : data) {
            const ByteOutput& entry = byteTable_[b];
            std::memcpy(out + at, entry.bytes, sizeof entry.bytes);
            for (uint8_t k = 0; k < entry.chars; ++k) starts[chars++] = at + entry.starts[k];
            at += entry.length;
        }
    }
    line->bytes.resize(at);
    line->starts.resize(chars);
    return true;
}

bool LineConverter::ByteWeights(const std::array<uint32_t, 256>& weights, ByteMeasure* out) const {
    if (byteTable_.empty()) return false;
    for (size_t b = 0; b < 256; ++b) {
        const ByteOutput& entry = byteTable_[b];
        uint32_t sum = 0;
        for (uint8_t k = 0; k < entry.length; ++k) sum += weights[static_cast<unsigned char>(entry.bytes[k])];
        out->weights[b] = sum;
    }
    out->exceptionCount = 0;
    out->exceptionWords.fill(kOnes * 0x7F);
    out->unitPrintable = true;
    for (size_t b = 0x20; b < 0x7F && out->unitPrintable; ++b) {
        if (out->weights[b] == 1) continue;
        if (out->exceptionCount == out->exceptionWords.size())
            out->unitPrintable = false;
        else
            out->exceptionWords[out->exceptionCount++] = kOnes * b;
    }
    return true;
}

bool LineConverter::MeasureBytes(std::span<const unsigned char> data, const ByteMeasure& measure,
                                 uint64_t* sum) const {
    if (byteTable_.empty()) return false;
    if (anyRefused_)
        for (const unsigned char b : data)
            if (byteTable_[b].refused) return false;
    const std::array<uint32_t, 256>& byteWeights = measure.weights;
    // Four sums, so that the additions do not wait for each other.
    uint64_t total[4] = {};
    const size_t n = data.size();
    size_t i = 0;
#if defined(__SSE2__)
    if (measure.unitPrintable) {
        // Sixteen printable bytes of weight 1 weigh 16.
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i del = _mm_set1_epi8(0x7F);
        __m128i except[6];
        for (size_t e = 0; e < 6; ++e)
            except[e] = _mm_set1_epi64x(static_cast<long long>(measure.exceptionWords[e]));
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data.data() + i));
            // Signed, bytes from 0x80 on are below 0x20 too.
            const __m128i other = _mm_or_si128(
                _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)),
                             _mm_or_si128(_mm_cmpeq_epi8(x, except[0]), _mm_cmpeq_epi8(x, except[1]))),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, except[2]), _mm_cmpeq_epi8(x, except[3])),
                             _mm_or_si128(_mm_cmpeq_epi8(x, except[4]), _mm_cmpeq_epi8(x, except[5]))));
            if (_mm_movemask_epi8(other) == 0) {
                total[0] += 16;
                continue;
            }
            for (size_t k = i; k < i + 16; k += 4) {
                total[0] += byteWeights[data[k]];
                total[1] += byteWeights[data[k + 1]];
                total[2] += byteWeights[data[k + 2]];
                total[3] += byteWeights[data[k + 3]];
            }
        }
    }
#endif
    for (; i + 4 <= n; i += 4) {
        total[0] += byteWeights[data[i]];
        total[1] += byteWeights[data[i + 1]];
        total[2] += byteWeights[data[i + 2]];
        total[3] += byteWeights[data[i + 3]];
    }
    for (; i < n; ++i) total[0] += byteWeights[data[i]];
    *sum += total[0] + total[1] + total[2] + total[3];
    return true;
}

LineConverter::~LineConverter() { ArcICONV_Close(handle_); }

void LineConverter::Convert(std::span<const unsigned char> data, LineText* line,
                            const std::function<void(int)>& report,
                            const std::function<const TranslationTable*()>& fallback) {
    line->Clear();
    if (handle_ != nullptr) {
        int result = ARC_ICONV_OK;
        if (ConvertService(data, line, &result)) return;
        report(result);
        line->Clear();
        if (table_ == nullptr) table_ = fallback();
    }
    ConvertTable(data, *table_, line);
}

// Character starts by the output CCSID: UTF-8 by its lead bytes, UCS-2 every two bytes,
// any other output one byte per character.
void LineConverter::AppendOutput(const char* bytes, size_t count, LineText* line) const {
    const uint32_t base = static_cast<uint32_t>(line->bytes.size());
    line->bytes.append(bytes, count);
    if (ArcICONV_IsUtf8Ccsid(setup_.outputCcsid)) {
        for (size_t i = 0; i < count; ++i)
            if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
                line->starts.push_back(base + static_cast<uint32_t>(i));
    } else {
        const size_t step = ArcICONV_IsUcs2Ccsid(setup_.outputCcsid) ? 2 : 1;
        for (size_t i = 0; i + step <= count; i += step)
            line->starts.push_back(base + static_cast<uint32_t>(i));
    }
}

// One run of single-byte or double-byte text through the service. A double-byte run of a
// mixed code page is given its shift bytes so that it reads alone.
bool LineConverter::ConvertRun(std::span<const unsigned char> run, bool doubleByte, LineText* line,
                               int* result) {
    size_t length = run.size();
    const bool lone = doubleByte && length % 2 == 1;
    if (lone) --length;
    if (length > 0) {
        std::span<const unsigned char> in = run.first(length);
        if (doubleByte && setup_.kind == 'C') {
            input_.clear();
            input_.push_back(kShiftOut);
            input_.insert(input_.end(), in.begin(), in.end());
            input_.push_back(kShiftIn);
            in = input_;
        }
        size_t size = in.size() * 4 + 16;
        for (;;) {
            if (output_.size() < size) output_.resize(size);
            size_t written = size;
            *result = ArcICONV_Convert(handle_, reinterpret_cast<const char*>(in.data()), in.size(),
                                       output_.data(), &written);
            if (*result == ARC_ICONV_OK) {
                AppendOutput(output_.data(), written, line);
                break;
            }
            if (*result != ARC_ICONV_OUTPUT_TOO_SMALL || size > in.size() * kMaxGrowth) return false;
            size *= 2;
        }
    }
    if (lone) line->Append(kSubstitute);
    return true;
}

bool LineConverter::ConvertService(std::span<const unsigned char> data, LineText* line, int* result) {
    if (setup_.kind == 'D') return ConvertRun(data, true, line, result);
    const bool dropFormFeeds =
        !setup_.carriageControl && std::find(data.begin(), data.end(), kFormFeed) != data.end();
    if (setup_.kind == 'S' && !dropFormFeeds) return ConvertRun(data, false, line, result);
    std::vector<unsigned char> run;
    bool doubleByte = false;
    auto flush = [&]() {
        const bool ok = ConvertRun(run, doubleByte, line, result);
        run.clear();
        return ok;
    };
    for (const unsigned char b : data) {
        if (setup_.kind == 'C' && IsShift(b)) {
            if (!flush()) return false;
            if (setup_.shiftKind != '2') line->Append(kBlank);
            doubleByte = b == kShiftOut;
            continue;
        }
        if (!doubleByte && b == kFormFeed && !setup_.carriageControl) continue;
        run.push_back(b);
    }
    return flush();
}

void LineConverter::ConvertTable(std::span<const unsigned char> data, const TranslationTable& table,
                                 LineText* line) {
    bool doubleByte = setup_.kind == 'D';
    const size_t n = data.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = data[i];
        if (setup_.kind == 'C' && IsShift(b)) {
            if (setup_.shiftKind != '2') line->Append(kBlank);
            doubleByte = b == kShiftOut;
            ++i;
            continue;
        }
        if (!doubleByte) {
            if (b != kFormFeed || setup_.carriageControl) {
                const char c = static_cast<char>(table.target[b]);
                line->Append(std::string_view(&c, 1));
            }
            ++i;
            continue;
        }
        if (i + 1 >= n || (setup_.kind == 'C' && IsShift(data[i + 1]))) {
            line->Append(kSubstitute);
            ++i;
            continue;
        }
        const auto pair = ConvertPair(codes_, mode_, static_cast<uint16_t>(b << 8 | data[i + 1]));
        line->Append(std::string_view(pair.data(), 2));
        i += 2;
    }
}

}  // namespace qelldr
