// The bodies a retrieval hands on in pieces while the reply goes out: owned byte strings
// one after the other, and document text escaped for a page as it is made.
#include <array>
#include <memory>

#include "arc_ldr.h"
#include "documents.h"
#include "format_text.h"
#include "qel_client.h"
#include "utf8_text.h"

namespace qelwww::detail {

namespace {

// A block without text: the page's text content stays the document's.
constexpr std::string_view kPageEnd =
    "<span class=\"page-end\" role=\"separator\" "
    "style=\"display:block;border-top:1px dashed #888;margin:0.3em 0\"></span>";

}  // namespace

std::string QelWWW_PageText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 64);
    size_t start = 0;
    for (size_t feed = text.find('\f'); feed != std::string_view::npos; feed = text.find('\f', start)) {
        QelWWW_AppendHtmlEscaped(&out, text.substr(start, feed + 1 - start));
        out += kPageEnd;
        start = feed + 1;
    }
    QelWWW_AppendHtmlEscaped(&out, text.substr(start));
    return out;
}

bool PageTextStream::Escape(std::string_view text) {
    if (sink_ == nullptr) {
        length_ += HtmlEscapedLength(text);
        return true;
    }
    // Escaping keeps bytes from 0x80 on as they are: cutting anywhere cuts no character.
    while (!text.empty()) {
        const std::string_view part = text.substr(0, kTextRun);
        QelWWW_AppendHtmlEscaped(&out_, part);
        text.remove_prefix(part.size());
        if (out_.size() >= kTextRun && !Flush()) return false;
    }
    return true;
}

bool PageTextStream::Flush() {
    if (out_.empty()) return true;
    length_ += out_.size();
    const bool taken = (*sink_)(out_);
    out_.clear();
    return taken;
}

bool PageTextStream::Add(std::string_view text) {
    for (size_t feed = text.find('\f'); feed != std::string_view::npos; feed = text.find('\f')) {
        if (!Escape(text.substr(0, feed + 1))) return false;
        if (sink_ == nullptr)
            length_ += kPageEnd.size();
        else
            out_ += kPageEnd;
        text.remove_prefix(feed + 1);
    }
    return Escape(text);
}

bool PageTextStream::Finish() { return sink_ == nullptr || Flush(); }

void SetPiecesBody(QelWWWResponse* response, std::vector<std::string> pieces) {
    uint64_t length = 0;
    for (const std::string& piece : pieces) length += piece.size();
    auto held = std::make_shared<const std::vector<std::string>>(std::move(pieces));
    response->SetStreamedBody(
        length,
        [held](const QelWWWResponse::PieceSink& sink) {
            for (const std::string& piece : *held) {
                if (!piece.empty() && !sink(piece)) return false;
            }
            return true;
        },
        false);
}

void SetPiecesBody(QelWWWResponse* response, std::vector<std::string> pieces, DataFilePtr file) {
    if (!file) return SetPiecesBody(response, std::move(pieces));
    uint64_t length = file->Length();
    for (const std::string& piece : pieces) length += piece.size();
    auto held = std::make_shared<const std::vector<std::string>>(std::move(pieces));
    response->SetStreamedBody(
        length,
        [held, file](const QelWWWResponse::PieceSink& sink) {
            for (const std::string& piece : *held) {
                if (!piece.empty() && !sink(piece)) return false;
            }
            return file->Pieces(0, file->Length(), QelWWWResponse::kPieceSize, sink);
        },
        false);
}

void SetPageTextBody(QelWWWResponse* response, std::string text) {
    PageTextStream counted(nullptr);
    counted.Add(text);
    auto held = std::make_shared<const std::string>(std::move(text));
    response->SetStreamedBody(
        counted.Length(),
        [held](const QelWWWResponse::PieceSink& sink) {
            PageTextStream stream(&sink);
            return stream.Add(*held) && stream.Finish();
        },
        true);
}

namespace {

// The page text of line data through `stream`, each run of lines made UTF-8 first.
bool LineDataPageText(const QelWWWConfig* config, LineDataTextReading* reading, PageTextStream* stream) {
    const bool utf8 = config == nullptr || config->codePage == 1208;
    return QelWWW_LineDataTextRuns(reading,
                                   [&](std::string_view run) {
                                       return utf8 ? stream->Add(run)
                                                   : stream->Add(ConfiguredToUtf8(config, run));
                                   }) &&
           stream->Finish();
}

}  // namespace

namespace {

// What each byte of UTF-8 text becomes in the page text: its escaped length, and for a form
// feed the page break's rule after it.
const std::array<uint32_t, 256>& PageTextWeights() {
    static const std::array<uint32_t, 256> weights = [] {
        std::array<uint32_t, 256> made{};
        for (size_t b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            made[b] = static_cast<uint32_t>(HtmlEscapedLength(std::string_view(&c, 1)));
        }
        made['\f'] += static_cast<uint32_t>(kPageEnd.size());
        return made;
    }();
    return weights;
}

bool Utf8Reply(const QelWWWConfig* config) { return config == nullptr || config->codePage == 1208; }

// The reader's options for the document: a page text in UTF-8 is measured while the pages
// are found.
ArcLdrOptions PageTextOptions(const QelWWWConfig* config, const OpenDocument& document) {
    ArcLdrOptions options = ArcLDR_OptionsFrom(document);
    if (Utf8Reply(config)) options.measureWeights = &PageTextWeights();
    return options;
}

// Reads the opened data once to learn the length (and that it converts), and again as it
// goes out; the pages are found once. `held` keeps the data the reading reads. UTF-8 text
// converted byte by byte is measured without being made.
bool SetReadingBody(const QelWWWConfig* config, QelWWWResponse* response,
                    std::shared_ptr<LineDataTextReading> reading, std::shared_ptr<const void> held) {
    if (!reading) return false;
    uint64_t length = 0;
    if (!Utf8Reply(config) || !QelWWW_LineDataTextLength(reading.get(), PageTextWeights(), &length)) {
        PageTextStream counted(nullptr);
        if (!LineDataPageText(config, reading.get(), &counted)) return false;
        length = counted.Length();
    }
    response->SetStreamedBody(
        length,
        [config, held, reading](const QelWWWResponse::PieceSink& sink) {
            PageTextStream stream(&sink);
            return LineDataPageText(config, reading.get(), &stream);
        },
        true);
    return true;
}

}  // namespace

bool SetLineDataPageTextBody(const QelWWWConfig* config, QelWWWResponse* response,
                             const OpenDocument* document, std::string data) {
    if (document == nullptr) return false;
    auto held = std::make_shared<const std::string>(std::move(data));
    return SetReadingBody(config, response,
                          QelWWW_OpenLineDataText(config, PageTextOptions(config, *document), *held), held);
}

bool SetLineDataPageTextBody(const QelWWWConfig* config, QelWWWResponse* response,
                             const OpenDocument* document, DataFilePtr file) {
    if (document == nullptr || !file) return false;
    return SetReadingBody(
        config, response,
        QelWWW_OpenLineDataText(config, PageTextOptions(config, *document), std::move(file)), nullptr);
}

}  // namespace qelwww::detail
