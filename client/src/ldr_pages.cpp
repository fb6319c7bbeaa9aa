// ldr_pages.cpp - the page index of a line-data document, loading one page, and the lines
// of the loaded page.
#include <algorithm>

#include "arc_codepage.h"
#include "ldr_internal.h"

using namespace qelldr;

namespace {

// Counts of the page being indexed.
struct PageCounts {
    int32_t lines = 0;
    int32_t printed = 0;
};

void NotePage(ArcLdrDocumentInfo* info, const PageCounts& page) {
    info->maxLines = std::max(info->maxLines, page.lines);
    info->maxPrintedLines = std::max(info->maxPrintedLines, page.printed);
}

// Writes the non-blank characters of top over line, column by column.
void Overprint(LineText* line, const LineText& top) {
    LineText merged;
    const int32_t count = std::max(line->Chars(), top.Chars());
    for (int32_t i = 0; i < count; ++i) {
        const bool fromTop = i < top.Chars() && top.At(i) != " ";
        if (fromTop)
            merged.Append(top.At(i));
        else if (i < line->Chars())
            merged.Append(line->At(i));
        else
            merged.Append(" ");
    }
    *line = std::move(merged);
}

// The next line of the loaded page, its buffers taken from a line of an earlier page.
LineText& NewLine(ArcLdrDocument* document) {
    if (document->lineCount == document->lines.size()) document->lines.emplace_back();
    return document->lines[document->lineCount++];
}

}  // namespace

namespace qelldr {

bool IndexPages(ArcLdrDocument* document, int32_t pageLimit) {
    RecordSource& source = *document->source;
    int64_t start = 0;
    if (!source.Tell(&start)) return false;
    ArcLdrDocumentInfo& info = document->info;
    const char set = document->carriage;
    const int32_t perPage = document->options.linesPerPage;
    PageCounts page;
    bool pageAfter = false;
    // Single-byte text needs no conversion to be measured.
    const bool convert =
        document->kind.kind != 'S' || !ArcICONV_IsSingleByteCcsid(document->options.dataCodePage);
    // The lines measured as ArcLDR_MeasureLines would, when asked for and the whole document
    // is indexed.
    const LineConverter& converter = *document->converter;
    LineConverter::ByteMeasure byteWeights;
    bool measuring = document->options.measureWeights != nullptr && pageLimit <= 0 &&
                     converter.ByteWeights(*document->options.measureWeights, &byteWeights);
    const bool separate = document->options.overstrike == 'S';
    bool holding = false;
    uint64_t sum = 0;
    int64_t lineCount = 0;
    RecordInfo record;
    while (ReadLine(document, &record, convert)) {
        const CarriageRow& row = FindCarriageRow(set, document->ebcdic, record.control);
        const bool newPage = document->pageStarts.empty() || row.pageBefore || pageAfter ||
                             (perPage > 0 && page.lines >= perPage) || record.formFeed;
        if (newPage) {
            // The record that would start the page after the limit marks the end.
            if (pageLimit > 0 && static_cast<int32_t>(document->pageStarts.size()) >= pageLimit) break;
            if (!document->pageStarts.empty()) NotePage(&info, page);
            document->pageStarts.push_back(start);
            page = {};
            holding = false;
        }
        if (measuring && !record.noLine) {
            if ((record.overprint && !separate && holding && row.blankBefore == 0) ||
                !converter.MeasureBytes(record.text, byteWeights, &sum)) {
                measuring = false;
            } else {
                lineCount += LinesOf(row);
                holding = true;
            }
        }
        pageAfter = row.pageAfter;
        const int32_t lines = record.noLine ? 0 : LinesOf(row);
        page.lines += lines;
        if (!record.overprint) page.printed += lines;
        start = source.Position();
    }
    if (document->pageStarts.empty()) return false;
    NotePage(&info, page);
    // A last page without lines is dropped: its start is the end of the one before.
    if (page.lines > 0) document->pageStarts.push_back(start);
    info.pageCount = static_cast<int32_t>(document->pageStarts.size()) - 1;
    document->measured = measuring;
    document->measuredSum = sum;
    document->measuredLines = lineCount;
    return info.pageCount > 0;
}

}  // namespace qelldr

bool ArcLDR_GotoPage(ArcLdrDocument* document, int32_t page) {
    if (document == nullptr) return false;
    ArcLdrDocumentInfo& info = document->info;
    document->lineCount = 0;
    document->recordLines.clear();
    info.currentPage = -1;
    info.lineCount = 0;
    if (page < 0 || page >= info.pageCount) return false;
    const int64_t end = document->pageStarts[static_cast<size_t>(page) + 1];
    if (!document->source->Seek(document->pageStarts[static_cast<size_t>(page)])) return false;
    const char set = document->carriage;
    const bool separate = document->options.overstrike == 'S';
    RecordInfo record;
    while (document->source->Position() < end && ReadLine(document, &record)) {
        if (record.noLine) {
            document->recordLines.push_back(-1);
            continue;
        }
        const CarriageRow& row = FindCarriageRow(set, document->ebcdic, record.control);
        if (record.overprint && !separate && document->lineCount > 0 && row.blankBefore == 0) {
            Overprint(&document->lines[document->lineCount - 1], document->converted);
            document->recordLines.push_back(static_cast<int32_t>(document->lineCount) - 1);
        } else {
            for (int i = 0; i < row.blankBefore; ++i) NewLine(document).Clear();
            document->recordLines.push_back(static_cast<int32_t>(document->lineCount));
            std::swap(NewLine(document), document->converted);
        }
        for (int i = 0; i < row.blankAfter; ++i) NewLine(document).Clear();
    }
    if (document->lineCount == 0 && document->recordLines.empty()) return false;
    info.currentPage = page;
    info.lineCount = static_cast<int32_t>(document->lineCount);
    return true;
}

bool ArcLDR_MeasureLines(ArcLdrDocument* document, const std::array<uint32_t, 256>& weights, uint64_t* sum,
                         int64_t* lines) {
    if (document == nullptr || sum == nullptr || lines == nullptr) return false;
    ArcLdrDocumentInfo& info = document->info;
    document->lineCount = 0;
    document->recordLines.clear();
    info.currentPage = -1;
    info.lineCount = 0;
    if (document->measured && document->options.measureWeights != nullptr &&
        *document->options.measureWeights == weights) {
        *sum = document->measuredSum;
        *lines = document->measuredLines;
        return true;
    }
    const LineConverter& converter = *document->converter;
    LineConverter::ByteMeasure byteWeights;
    if (!converter.ByteWeights(weights, &byteWeights)) return false;
    const char set = document->carriage;
    const bool separate = document->options.overstrike == 'S';
    const unsigned char blankByte = document->ebcdic ? 0x40 : 0x20;
    const auto prefix = static_cast<size_t>(document->prefix);
    uint64_t total = 0;
    int64_t count = 0;
    // The records of each page as ArcLDR_PageLines reads them (ReadLine's rules), each line
    // measured instead of made.
    for (int32_t page = 0; page < info.pageCount; ++page) {
        const int64_t end = document->pageStarts[static_cast<size_t>(page) + 1];
        if (!document->source->Seek(document->pageStarts[static_cast<size_t>(page)])) return false;
        bool holding = false;
        bool anyRecord = false;
        std::span<const unsigned char> record;
        while (document->source->Position() < end && document->source->Next(&record)) {
            anyRecord = true;
            const uint8_t control =
                set != 0 && !record.empty() ? (record[0] != 0 ? record[0] : blankByte) : 0;
            if (MakesNoLine(set, record)) continue;
            const bool overprint = set != 0 && !record.empty() && IsOverprint(set, document->ebcdic, control);
            const CarriageRow& row = FindCarriageRow(set, document->ebcdic, control);
            if (overprint && !separate && holding && row.blankBefore == 0) return false;
            if (!converter.MeasureBytes(record.subspan(std::min(record.size(), prefix)), byteWeights, &total))
                return false;
            count += LinesOf(row);
            holding = true;
        }
        if (!anyRecord) return false;
    }
    *sum = total;
    *lines = count;
    return true;
}

bool ArcLDR_PageLines(ArcLdrDocument* document, int32_t page,
                      const std::function<void(std::string_view)>& line) {
    if (document == nullptr) return false;
    ArcLdrDocumentInfo& info = document->info;
    document->lineCount = 0;
    document->recordLines.clear();
    info.currentPage = -1;
    info.lineCount = 0;
    if (page < 0 || page >= info.pageCount) return false;
    const int64_t end = document->pageStarts[static_cast<size_t>(page) + 1];
    if (!document->source->Seek(document->pageStarts[static_cast<size_t>(page)])) return false;
    const char set = document->carriage;
    const bool separate = document->options.overstrike == 'S';
    // The last line is held back while the next record may still print over it; the
    // converted record and the held line trade places, so that no line is copied.
    LineText held;
    bool holding = false;
    bool anyRecord = false;
    auto release = [&]() {
        if (holding) line(held.bytes);
        holding = false;
    };
    auto blank = [&]() {
        release();
        held.Clear();
        holding = true;
    };
    // Only carriage control prints over a line: without it the lines are bytes handed on,
    // their character offsets unused (the widest line was found with the pages).
    const bool offsets = set != 0;
    RecordInfo record;
    while (document->source->Position() < end && ReadLine(document, &record, true, offsets)) {
        anyRecord = true;
        if (record.noLine) continue;
        const CarriageRow& row = FindCarriageRow(set, document->ebcdic, record.control);
        if (record.overprint && !separate && holding && row.blankBefore == 0) {
            Overprint(&held, document->converted);
        } else {
            for (int i = 0; i < row.blankBefore; ++i) blank();
            release();
            std::swap(held, document->converted);
            holding = true;
        }
        for (int i = 0; i < row.blankAfter; ++i) blank();
    }
    release();
    return anyRecord;
}
