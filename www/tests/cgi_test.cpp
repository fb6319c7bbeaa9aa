// The CGI front end's two ends: the request text from the environment and standard input,
// and the reply written to standard output.
#include "www_test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "cgi_request.h"

namespace {

using qelwww::detail::CgiRequestText;
using qelwww::detail::kMaxRequestBody;
using qelwww::detail::ReadCgiRequest;
using wwwtest::ConfigFromIni;

// A stream holding bytes, rewound for reading.
struct Stream {
    std::FILE* file = std::tmpfile();
    explicit Stream(const std::string& bytes) {
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    ~Stream() { std::fclose(file); }
    std::string ReadAll() {
        std::rewind(file);
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) out.append(buffer, n);
        return out;
    }
};

TEST(CgiRequest, TakesTheQueryOrTheWholeBody) {
    using Opt = std::optional<std::string>;
    const Opt none;
    const std::string big(static_cast<size_t>(kMaxRequestBody), 'b');
    struct Case {
        const char* label;
        Opt method, length, query;
        std::string body;
        int message;
        std::string text;
    } cases[] = {
        {"get", "GET", none, "_function=l&_u=a", "", 0, "_function=l&_u=a"},
        {"get, empty query", "GET", none, "", "", 0, ""},
        {"get, body ignored", "GET", "5", "q=1", "x=2&y", 0, "q=1"},
        {"get without QUERY_STRING", "GET", none, none, "", 490, ""},
        {"no method", none, "3", "q=1", "a=b", 490, ""},
        {"lower-case get", "get", none, "q=1", "", 490, ""},
        {"head", "HEAD", none, "q=1", "", 490, ""},
        {"put", "PUT", "3", none, "a=b", 490, ""},
        {"post", "POST", "11", "ignored=1", "_function=l", 0, "_function=l"},
        {"post, length 0", "POST", "0", none, "", 0, ""},
        {"post, more bytes than the length", "POST", "3", none, "a=bc=d", 0, "a=b"},
        {"post, zero bytes read as %00", "POST", "7", none, std::string("a=b\0c\0&", 7), 0, "a=b%00c%00&"},
        {"post, short body", "POST", "12", none, "_function=l", 490, ""},
        {"post, no body at all", "POST", "5", none, "", 490, ""},
        {"post, no length", "POST", none, "q=1", "a=b", 490, ""},
        {"post, empty length", "POST", "", none, "a=b", 490, ""},
        {"post, negative length", "POST", "-1", none, "a=b", 490, ""},
        {"post, length with blank", "POST", " 3", none, "a=b", 490, ""},
        {"post, length with sign", "POST", "+3", none, "a=b", 490, ""},
        {"post, length 1e3", "POST", "1e3", none, "a=b", 490, ""},
        {"post, at the limit", "POST", std::to_string(kMaxRequestBody), none, big, 0, big},
        {"post, one past the limit", "POST", std::to_string(kMaxRequestBody + 1), none, big + "b", 490, ""},
        {"post, 2^64 + 3", "POST", "18446744073709551619", none, "a=b", 490, ""},
    };
    QelWWWConfig config = ConfigFromIni("");
    for (const Case& c : cases) {
        Stream body(c.body);
        CgiRequestText got = ReadCgiRequest(&config, c.method, c.length, c.query, body.file);
        EXPECT_EQ(got.message, c.message) << c.label;
        if (c.message == 0) {
            EXPECT_TRUE(got.text == c.text) << c.label;
        }
    }
}

std::string ReplyOf(QelWWWResponse& response, int* rc = nullptr) {
    Stream out("");
    response.SetOutputStream(out.file);
    int result = response.WriteReply();
    if (rc != nullptr) *rc = result;
    return out.ReadAll();
}

TEST(CgiReply, HeadersInOrderWithTheLengthOfTheJoinedBody) {
    QelWWWConfig config = ConfigFromIni("", 819);
    QelWWWResponse response(&config);
    response.SetContentType("text/html");
    response.SetHeader("Content-length", "%d", 999);
    response.SetHeader("Set-Cookie", "%s", "a=1");
    response.AppendPrefix("%s", "<html>");
    response.AppendText("caf\xE9", 4);  // two bytes once converted to UTF-8
    response.AppendSuffix("%s", "</html>");
    int rc = -1;
    EXPECT_EQ(ReplyOf(response, &rc),
              "Content-type: text/html; charset=UTF-8\nContent-length: 20\nSet-Cookie: a=1\n\n"
              "<html>\ncaf\xC3\xA9</html>\n");
    EXPECT_EQ(rc, 0);

    QelWWWResponse binary(&config);
    binary.SetContentType("application/afp");
    binary.AppendBinary("\0\1VOD#", 6);
    EXPECT_EQ(ReplyOf(binary),
              "Content-type: application/afp\nContent-length: 6\n\n" + std::string("\0\1VOD#", 6));

    QelWWWResponse empty(&config);
    EXPECT_EQ(ReplyOf(empty), "Content-length: 0\n\n");
}

// A source handing `bytes` on in pieces of `step`, failing once `failAt` bytes are out.
QelWWWResponse::BodySource Source(std::string bytes, size_t step, size_t failAt = std::string::npos) {
    return [bytes = std::move(bytes), step, failAt](const QelWWWResponse::PieceSink& sink) {
        for (size_t at = 0; at < bytes.size(); at += step) {
            if (at >= failAt) return false;
            if (!sink(std::string_view(bytes).substr(at, step))) return false;
        }
        return true;
    };
}

// Varied bytes, so that a piece out of place shows.
std::string Pattern(size_t length) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
    return out;
}

// A body made while it goes out is the reply the same bytes give when held whole, and
// reaches the writer in pieces no larger than kPieceSize, whatever pieces the source makes.
TEST(CgiReply, AStreamedBodyIsTheReplyOfTheBodyHeldWhole) {
    constexpr size_t kPiece = QelWWWResponse::kPieceSize;
    struct Case {
        const char* name;
        size_t length;
        size_t step;  // the source's pieces
        bool text;
    };
    const Case cases[] = {
        {"empty", 0, 1, false},
        {"one byte", 1, 1, false},
        {"one piece exactly", kPiece, kPiece, false},
        {"a source piece larger than a piece", 3 * kPiece + 17, 2 * kPiece + 5, false},
        {"many small source pieces", kPiece + 1, 4093, false},
        {"text in the target code page", 2 * kPiece + 3, 70000, true},
    };
    QelWWWConfig config = ConfigFromIni("", 1208);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = Pattern(c.length);
        QelWWWResponse whole(&config);
        QelWWWResponse streamed(&config);
        for (QelWWWResponse* r : {&whole, &streamed}) {
            r->SetSourceCodePage(1208);
            r->SetContentType(c.text ? "text/html" : "application/afp");
            r->SetHeader("Set-Cookie", "%s", "a=1");
            r->AppendPrefix("%s", "<pre>");
            r->AppendSuffix("%s", "</pre>");
        }
        if (c.text)
            whole.AppendText(bytes.data(), bytes.size());
        else
            whole.AppendBinary(bytes.data(), bytes.size());
        streamed.SetStreamedBody(bytes.size(), Source(bytes, c.step), c.text);
        ASSERT_TRUE(streamed.Streamed());
        EXPECT_TRUE(ReplyOf(streamed) == ReplyOf(whole));
        EXPECT_TRUE(streamed.GetBody() == whole.GetBody());
        EXPECT_EQ(streamed.BodyLength(), whole.GetBody().size());
        size_t largest = 0;
        std::string joined;
        EXPECT_EQ(streamed.WriteBody([&](std::string_view piece) {
            largest = std::max(largest, piece.size());
            joined.append(piece);
            return true;
        }),
                  QelWWWResponse::BodyWrite::kWhole);
        EXPECT_LE(largest, kPiece);
        EXPECT_TRUE(joined == whole.GetBody());
    }
}

// A text body that must change code page is converted as the whole one is.
TEST(CgiReply, AStreamedTextInAnotherCodePageIsConvertedWhole) {
    QelWWWConfig config = ConfigFromIni("", 819);
    ASSERT_NE(config.codePageContext, nullptr);
    const std::string text = "caf\xE9 " + std::string(QelWWWResponse::kPieceSize, 'x') + "\xE9";
    QelWWWResponse whole(&config);
    whole.AppendText(text.data(), text.size());
    QelWWWResponse streamed(&config);
    streamed.SetStreamedBody(text.size(), Source(text, 1000), true);
    EXPECT_EQ(streamed.BodyLength(), text.size() + 2) << "two characters of two bytes in UTF-8";
    EXPECT_TRUE(ReplyOf(streamed) == ReplyOf(whole));
}

// A body that fails after the head went out, or that makes another length than the head
// announced, ends short of the announced length and without the suffix, and the write says so.
TEST(CgiReply, ACutStreamEndsShortAndIsReported) {
    const std::string bytes = Pattern(3 * QelWWWResponse::kPieceSize);
    struct Case {
        const char* name;
        uint64_t announced;
        size_t failAt;
        size_t sent;  // body bytes after the prefix
    };
    const Case cases[] = {
        {"the source fails midway", bytes.size(), 2 * 100000, 2 * 100000},
        {"the source fails before its first piece", bytes.size(), 0, 0},
        {"the source makes less than announced", bytes.size() + 1, std::string::npos, bytes.size()},
        {"the source makes more than announced", bytes.size() - 1, std::string::npos, 700000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QelWWWResponse response;
        response.SetContentType("text/html");
        response.AppendPrefix("%s", "<pre>");
        response.AppendSuffix("%s", "</pre>");
        response.SetStreamedBody(c.announced, Source(bytes, 100000, c.failAt), true);
        int rc = 0;
        const std::string reply = ReplyOf(response, &rc);
        EXPECT_EQ(rc, EIO);
        const std::string head =
            "Content-type: text/html; charset=UTF-8\nContent-length: " + std::to_string(c.announced + 13) +
            "\n\n";
        ASSERT_EQ(reply.substr(0, head.size()), head);
        EXPECT_TRUE(reply.substr(head.size()) == "<pre>\n" + bytes.substr(0, c.sent));
        EXPECT_LT(reply.size() - head.size(), c.announced + 13) << "shorter than announced";
        EXPECT_EQ(reply.find("</pre>"), std::string::npos);
        EXPECT_TRUE(response.GetBody() == "<pre>\n" + bytes.substr(0, c.sent));
    }
}

TEST(CgiReply, TheLengthGoesOutWhenTheHeaderTableIsFull) {
    QelWWWResponse response;
    for (int i = 0; i < QELWWW_MAX_HEADERS; ++i) response.SetHeader("Set-Cookie", "c%d=1", i);
    response.PrintText("%s", "body");
    std::string reply = ReplyOf(response);
    EXPECT_NE(reply.find("Set-Cookie: c9=1\nContent-length: 4\n\nbody"), std::string::npos) << reply;
}

TEST(CgiReply, AFailedWriteIsReported) {
    std::FILE* readOnly = std::fopen("/dev/null", "r");
    ASSERT_NE(readOnly, nullptr);
    QelWWWResponse response;
    response.PrintText("%s", "body");
    response.SetOutputStream(readOnly);
    EXPECT_NE(response.WriteReply(), 0);
    std::fclose(readOnly);
    response.SetOutputStream(nullptr);
    EXPECT_NE(response.WriteReply(), 0);
}

}  // namespace
