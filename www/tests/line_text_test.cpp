// Line data to text: each line with a line feed, a form feed after each page, read from
// memory through the line-data reader.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "documents.h"
#include "qel_client.h"
#include "utf8_text.h"
#include "www_test_support.h"

namespace {

using qelwww::detail::QelWWW_LineDataToText;

TEST(LineDataToText, PagesAndLines) {
    struct Case {
        const char* name;
        char recordFormat;
        int32_t recordLength;
        char carriageControl;
        int32_t codePage;
        int32_t linesPerPage;
        std::string data;
        std::string expected;
    };
    const Case cases[] = {
        {"three pages by ANSI controls", 'S', 0, 'A', 819, 0,
         "1Page one\n Line two\n1Page two\n1Page three\n second\n",
         "Page one\nLine two\n\fPage two\n\fPage three\nsecond\n\f"},
        {"blank lines before a record", 'S', 0, 'A', 819, 0, "1top\n0after one\n", "top\n\nafter one\n\f"},
        {"form feed without carriage control", 'S', 0, 'N', 819, 0, "a\n\fb\n", "a\n\fb\n\f"},
        {"lines per page", 'S', 0, 'N', 819, 2, "1\n2\n3\n", "1\n2\n\f3\n\f"},
        {"fixed records", 'F', 4, 'N', 819, 0, "abcdEFGH", "abcd\nEFGH\n\f"},
        {"variable records", 'V', 0, 'N', 819, 0, std::string("\0\x03xyz\0\x01q", 8), "xyz\nq\n\f"},
        {"EBCDIC through the code-page service", 'S', 0, 'N', 37, 0, "\xC1\xC2\x40\xF1\n", "AB 1\n\f"},
    };
    QelWWWConfig config = wwwtest::ConfigFromIni("", 819);
    for (const Case& c : cases) {
        OpenDocument document;
        document.recordFormat = c.recordFormat;
        document.recordLength = c.recordLength;
        document.carriageControl = c.carriageControl;
        document.dataCodePage = c.codePage;
        document.linesPerPage = c.linesPerPage;
        document.recordDelimiter = "0A";
        std::string text = "left over";
        ASSERT_TRUE(QelWWW_LineDataToText(&config, &document, c.data, &text)) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

TEST(LineDataToText, ThreePagesGiveThreeFormFeeds) {
    QelWWWConfig config = wwwtest::ConfigFromIni("", 819);
    OpenDocument document;
    document.recordFormat = 'S';
    document.carriageControl = 'A';
    document.dataCodePage = 819;
    document.recordDelimiter = "0D0A";
    std::string data;
    for (int page = 1; page <= 3; ++page) {
        data += "1Page " + std::to_string(page) + "\r\n";
        for (int line = 0; line < 70; ++line) data += " line " + std::to_string(line) + "\r\n";
    }
    std::string text;
    ASSERT_TRUE(QelWWW_LineDataToText(&config, &document, data, &text));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), 3);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 * 71);
    EXPECT_EQ(text.substr(0, 15), "Page 1\nline 0\nl");
    EXPECT_EQ(text.back(), '\f');
}

TEST(PageText, EscapedWithARuleAfterEachFormFeed) {
    const std::string rule =
        "<span class=\"page-end\" role=\"separator\" "
        "style=\"display:block;border-top:1px dashed #888;margin:0.3em 0\"></span>";
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"nothing", "", ""},
        {"no page break", "a<b>&\n", "a&lt;b&gt;&amp;\n"},
        {"pages", "one\n\ftwo\n\f", "one\n\f" + rule + "two\n\f" + rule},
        {"empty pages and text after the last break", "\f\f<x", "\f" + rule + "\f" + rule + "&lt;x"},
        {"markup of a page's text next to the break", "</pre>\f\"", "&lt;/pre&gt;\f" + rule + "&quot;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qelwww::detail::QelWWW_PageText(c.text), c.expected);
    }
}

// Escaping finds a character wherever it stands in a long text (texts are scanned many
// bytes at a time).
TEST(PageText, EscapesACharacterAnywhereInALongText) {
    const std::pair<char, std::string> escaped[] = {
        {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"}};
    for (const auto& [c, entity] : escaped) {
        for (size_t at = 0; at < 40; ++at) {
            std::string text(40, 'x');
            text[at] = c;
            text[39 - at] = '\xC3';  // bytes from 0x80 on stay as they are
            std::string expected = text;
            expected.replace(at, 1, entity);
            EXPECT_EQ(qelwww::detail::QelWWW_PageText(text), expected) << c << " at " << at;
        }
    }
}

TEST(LineDataToText, NothingReadableFails) {
    QelWWWConfig config = wwwtest::ConfigFromIni("", 819);
    OpenDocument document;
    document.recordFormat = 'F';
    document.recordLength = 0;  // no records at all
    std::string text = "kept";
    EXPECT_FALSE(QelWWW_LineDataToText(&config, &document, "abc", &text));
    document.recordFormat = 'S';
    EXPECT_FALSE(QelWWW_LineDataToText(&config, &document, "", &text)) << "no data";
    EXPECT_FALSE(QelWWW_LineDataToText(&config, nullptr, "abc", &text)) << "no document";
    EXPECT_EQ(text, "kept");
}

// Variable-length records, so that every byte value can be text.
std::string VariableRecords(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) {
        out += static_cast<char>(r.size() >> 8);
        out += static_cast<char>(r.size() & 0xFF);
        out += r;
    }
    return out;
}

// The page text of line data streamed as the reply goes out (from memory and from a file) is
// the page text of the data's text made whole, and its announced length is its length: the
// length measured from the byte table where the text is UTF-8 converted byte by byte, counted
// otherwise (other code pages, a mixed CCSID, merged overprints, a reply not in UTF-8).
TEST(LineDataPageText, StreamedBodyIsThePageTextOfTheData) {
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    // Printable runs with a byte to convert or escape at each place of an 8-byte group.
    std::vector<std::string> runs;
    for (size_t at = 0; at < 9; ++at) {
        std::string run(24, static_cast<char>('a' + at));
        run[8 + at] = "\xE9<&\"'>\x85\x7F\x01"[at];
        runs.push_back(run);
    }
    auto records = [&](char cc) {
        // ANSI: a new page, a record of every byte, two blank lines before one, an overprint.
        std::vector<std::string> out;
        const std::string c1 = cc == 'A' ? "1" : "";
        const std::string blank = cc == 'A' ? " " : "";
        out.push_back(c1 + "<pre>Page & one</pre>");
        out.push_back(blank + every);
        for (const std::string& run : runs) out.push_back(blank + run);
        if (cc == 'A') {
            out.push_back("-after two blank lines");
            out.push_back("+_____ overprint");
            out.push_back("1second page \"quoted\"");
        } else {
            out.push_back("\fsecond page by form feed");
            out.push_back("feed \f inside");
        }
        return out;
    };
    struct Case {
        const char* name;
        int32_t dataCodePage;
        char cc;
        char overstrike;
        uint32_t replyCodePage;
    };
    const Case cases[] = {
        {"ISO 8859-1", 819, 'N', 'S', 1208},
        {"ISO 8859-1, ANSI", 819, 'A', 'S', 1208},
        {"ANSI, overprints merged", 819, 'A', 'M', 1208},
        {"850", 850, 'N', 'S', 1208},
        {"850, ANSI", 850, 'A', 'S', 1208},
        {"1252", 1252, 'A', 'S', 1208},
        {"437", 437, 'N', 'S', 1208},
        {"923", 923, 'A', 'S', 1208},
        {"EBCDIC 37", 37, 'N', 'S', 1208},
        {"EBCDIC 500, ANSI", 500, 'A', 'S', 1208},
        {"EBCDIC 1047", 1047, 'N', 'S', 1208},
        {"mixed EBCDIC 930", 930, 'N', 'S', 1208},
        {"reply in 819", 850, 'A', 'S', 819},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelWWWConfig config = wwwtest::ConfigFromIni("", c.replyCodePage);
        OpenDocument document;
        document.recordFormat = 'V';
        document.carriageControl = c.cc;
        document.dataCodePage = c.dataCodePage;
        document.view.overstrike = c.overstrike;
        const std::string data = VariableRecords(records(c.cc));
        std::string text;
        ASSERT_TRUE(QelWWW_LineDataToText(&config, &document, data, &text));
        const std::string expected =
            qelwww::detail::QelWWW_PageText(qelwww::detail::ConfiguredToUtf8(&config, text));

        qelwww::detail::DataFilePtr file = qelwww::detail::DataFile::CreateTemporary("");
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->Append(data.data(), data.size()));
        for (const bool fromFile : {false, true}) {
            SCOPED_TRACE(fromFile ? "from a file" : "from memory");
            QelWWWResponse response;
            response.SetSourceCodePage(1208);
            ASSERT_TRUE(fromFile
                            ? qelwww::detail::SetLineDataPageTextBody(&config, &response, &document, file)
                            : qelwww::detail::SetLineDataPageTextBody(&config, &response, &document, data));
            EXPECT_EQ(response.BodyLength(), expected.size());
            std::string body;
            EXPECT_EQ(response.WriteBody([&](std::string_view piece) {
                body.append(piece);
                return true;
            }),
                      QelWWWResponse::BodyWrite::kWhole);
            EXPECT_TRUE(body == expected);
        }
    }
}

// The bytes of a file: as appended, in pieces from any offset, whole; a file that ends
// early fails its pieces; what cannot be made or opened is null.
TEST(DataFile, HoldsTheBytesAppended) {
    using qelwww::detail::DataFile;
    EXPECT_FALSE(DataFile::CreateTemporary("/nonexistent-directory/below"));
    EXPECT_FALSE(DataFile::OpenRegular("/"));
    EXPECT_FALSE(DataFile::OpenRegular("/nonexistent-file"));
    // A FIFO is refused at once, not waited on for a writer.
    const std::string fifo = ::testing::TempDir() + "data_file_fifo";
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(DataFile::OpenRegular(fifo.c_str()));
    ::unlink(fifo.c_str());
    auto file = DataFile::CreateTemporary("");
    ASSERT_TRUE(file);
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
    ASSERT_TRUE(file->Append(bytes.data(), 60000));
    ASSERT_TRUE(file->Append(bytes.data() + 60000, bytes.size() - 60000));
    EXPECT_EQ(file->Length(), bytes.size());
    std::string whole;
    ASSERT_TRUE(file->ReadAll(&whole));
    EXPECT_TRUE(whole == bytes);
    std::string pieces;
    size_t largest = 0;
    EXPECT_TRUE(file->Pieces(10, bytes.size() - 10, 4096, [&](std::string_view piece) {
        largest = std::max(largest, piece.size());
        pieces.append(piece);
        return true;
    }));
    EXPECT_TRUE(pieces == bytes.substr(10));
    EXPECT_EQ(largest, 4096u);
    EXPECT_FALSE(file->Pieces(0, bytes.size(), 4096, [](std::string_view) { return false; })) << "refused";
    EXPECT_FALSE(file->Pieces(bytes.size() - 5, 10, 4096, [](std::string_view) { return true; }))
        << "the file ends before the length";
}

}  // namespace
