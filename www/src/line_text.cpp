// Line data to text: every line of every page with a line feed, a form feed after each
// page, read by the line-data reader straight from memory.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "arc_ldr.h"
#include "documents.h"
#include "qel_client.h"

namespace qelwww::detail {

namespace {

// The data as the reader's stream: 'R' reads, 'G' tells, 'S' moves from the start. The
// data is in memory, or in a file read through a window of it: the reader asks for about a
// record at a time.
struct MemoryStream {
    std::string_view data;
    size_t position = 0;
    DataFilePtr file;
    uint64_t windowStart = 0;
    std::vector<char> window;
    size_t windowLength = 0;

    size_t Size() const { return file ? static_cast<size_t>(file->Length()) : data.size(); }
    // Up to count bytes at the position from the file; the number copied.
    size_t FromFile(unsigned char* buffer, size_t count) {
        const uint64_t at = position;
        if (at < windowStart || at + count > windowStart + windowLength) {
            if (window.empty()) window.resize(kFileWindow);
            const ptrdiff_t n = file->ReadAt(at, window.data(), window.size());
            windowStart = at;
            windowLength = n > 0 ? static_cast<size_t>(n) : 0;
        }
        const size_t n = std::min(count, static_cast<size_t>(windowStart + windowLength - at));
        if (n != 0) std::memcpy(buffer, window.data() + (at - windowStart), n);
        return n;
    }
    static constexpr size_t kFileWindow = 256 * 1024;
};

bool ReadMemory(void* user, char operation, int64_t count, int64_t* countOut, unsigned char* buffer) {
    auto* stream = static_cast<MemoryStream*>(user);
    switch (operation) {
        case ARC_LDR_READ: {
            if (count < 0 || buffer == nullptr) return false;
            const size_t left = stream->Size() - std::min(stream->Size(), stream->position);
            size_t n = std::min(left, static_cast<size_t>(count));
            if (stream->file)
                n = stream->FromFile(buffer, n);
            else if (n != 0)
                std::memcpy(buffer, stream->data.data() + stream->position, n);
            stream->position += n;
            if (countOut != nullptr) *countOut = static_cast<int64_t>(n);
            return n != 0;
        }
        case ARC_LDR_TELL:
            if (countOut != nullptr) *countOut = static_cast<int64_t>(stream->position);
            return true;
        case ARC_LDR_SEEK:
            if (count < 0 || static_cast<uint64_t>(count) > stream->Size()) return false;
            stream->position = static_cast<size_t>(count);
            return true;
        default: return false;
    }
}

}  // namespace

// The reader over the data, its document opened (its pages found) once.
class LineDataTextReading {
public:
    explicit LineDataTextReading(std::string_view data) { stream_.data = data; }
    explicit LineDataTextReading(DataFilePtr file) { stream_.file = std::move(file); }
    LineDataTextReading(const LineDataTextReading&) = delete;
    LineDataTextReading& operator=(const LineDataTextReading&) = delete;

    bool Open(const QelWWWConfig* config, const ArcLdrOptions& options) {
        ArcLdrCallbacks callbacks;
        callbacks.read = ReadMemory;
        // No translation tables are configured for the gateway: the code-page service, else
        // the reader's built-in table.
        callbacks.table = [](int32_t, std::string*, int32_t*) { return false; };
        callbacks.error = [](void*, int) {};
        const uint32_t output = config != nullptr && config->codePage != 0 ? config->codePage : 819;
        if (!ArcLDR_Create(&reader_, std::move(callbacks), ArcLdrDbcsTable{}, static_cast<int32_t>(output),
                           true, config != nullptr ? config->codePageContext : nullptr))
            return false;
        ArcLdrOptions opened = options;
        opened.user = &stream_;
        document_ = ArcLDR_OpenDocument(reader_.get(), opened, 0);
        return document_ != nullptr;
    }

    bool Runs(const std::function<bool(std::string_view)>& out) {
        std::string run;
        run.reserve(kTextRun + 4096);
        bool refused = false;
        // Line by line as the reader makes them: no page is held in memory.
        const auto append = [&](std::string_view line) {
            if (refused) return;
            run.append(line);
            run += '\n';
            if (run.size() >= kTextRun) {
                refused = !out(run);
                run.clear();
            }
        };
        const int32_t pages = ArcLDR_GetInfo(document_).pageCount;
        for (int32_t page = 0; page < pages; ++page) {
            if (!ArcLDR_PageLines(document_, page, append) || refused) return false;
            run += '\f';
        }
        return run.empty() || out(run);
    }

    bool Measure(const std::array<uint32_t, 256>& weights, uint64_t* length) {
        uint64_t sum = 0;
        int64_t lines = 0;
        if (!ArcLDR_MeasureLines(document_, weights, &sum, &lines)) return false;
        // A line feed after each line, a form feed after each page.
        const auto pages = static_cast<uint64_t>(ArcLDR_GetInfo(document_).pageCount);
        *length = sum + static_cast<uint64_t>(lines) * weights['\n'] + pages * weights['\f'];
        return true;
    }

private:
    MemoryStream stream_;
    ArcLdrReaderPtr reader_;
    ArcLdrDocument* document_ = nullptr;  // the reader's
};

void LineDataTextReadingDeleter::operator()(LineDataTextReading* reading) const { delete reading; }

LineDataTextReadingPtr QelWWW_OpenLineDataText(const QelWWWConfig* config, const ArcLdrOptions& options,
                                               std::string_view data) {
    LineDataTextReadingPtr reading(new LineDataTextReading(data));
    if (!reading->Open(config, options)) return nullptr;
    return reading;
}

LineDataTextReadingPtr QelWWW_OpenLineDataText(const QelWWWConfig* config, const ArcLdrOptions& options,
                                               DataFilePtr file) {
    if (!file) return nullptr;
    LineDataTextReadingPtr reading(new LineDataTextReading(std::move(file)));
    if (!reading->Open(config, options)) return nullptr;
    return reading;
}

bool QelWWW_LineDataTextLength(LineDataTextReading* reading, const std::array<uint32_t, 256>& weights,
                               uint64_t* length) {
    return reading != nullptr && length != nullptr && reading->Measure(weights, length);
}

bool QelWWW_LineDataTextRuns(LineDataTextReading* reading, const std::function<bool(std::string_view)>& out) {
    return reading != nullptr && reading->Runs(out);
}

bool QelWWW_LineDataToText(const QelWWWConfig* config, const OpenDocument* document, std::string_view data,
                           std::string* text) {
    if (document == nullptr || text == nullptr) return false;
    std::string out;
    try {
        // The text is about as long as the data: one buffer, grown only past that.
        out.reserve(data.size() + data.size() / 16 + 64);
        LineDataTextReadingPtr reading = QelWWW_OpenLineDataText(config, ArcLDR_OptionsFrom(*document), data);
        if (!QelWWW_LineDataTextRuns(reading.get(), [&out](std::string_view run) {
                out.append(run);
                return true;
            }))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    *text = std::move(out);
    return true;
}

}  // namespace qelwww::detail
