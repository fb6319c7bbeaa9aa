// A large document retrieved as the reply streams it: the viewer container, the text in the
// page, line data as it is, PDF and TIFF, with the document cache off and on. The reply the
// CGI program writes and the pieces the servlet's natives hand on are the reply built whole,
// and no piece, nor any block allocated while the reply goes out, holds the whole document.
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <new>

#include "document_test_support.h"
#include "documents.h"

namespace {

// Test-only allocation hook: while armed, the largest block asked for and the number of
// blocks of at least `big` bytes.
struct AllocationWatch {
    bool armed = false;
    size_t largest = 0;
    size_t big = SIZE_MAX;
    size_t bigCount = 0;
};
AllocationWatch g_watch;

void* Allocate(size_t size) noexcept {
    if (g_watch.armed) {
        g_watch.largest = std::max(g_watch.largest, size);
        if (size >= g_watch.big) ++g_watch.bigCount;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}

class Watching {
public:
    explicit Watching(size_t big) {
        g_watch = AllocationWatch{};
        g_watch.big = big;
        g_watch.armed = true;
    }
    ~Watching() { g_watch.armed = false; }
};

}  // namespace

// Every form that pairs with free (the aligned forms stay the library's).
void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using wwwtest::DocumentFixture;
using wwwtest::kBobLogon;

[[maybe_unused]] ::testing::Environment* const kClientLayer =
    ::testing::AddGlobalTestEnvironment(new wwwtest::ClientLayer);

// About 3 MB of ASCII lines with every character the page escapes, and no form feed: one
// page.
std::string LargeDocument() {
    std::string out;
    for (int line = 0; out.size() < 3 * 1024 * 1024; ++line)
        out += "line " + std::to_string(line) + " <a href=\"x\">&'cafe'</a> " + std::string(line % 70, '=') +
               "\n";
    return out;
}

// The reply the CGI program writes for the response, and the largest block allocated
// while it is written.
std::string CgiReply(QelWWWResponse& response, int* rc, size_t* largest) {
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    response.SetOutputStream(out);
    {
        Watching watch(SIZE_MAX);
        *rc = response.WriteReply();
        *largest = g_watch.largest;
    }
    std::rewind(out);
    std::string bytes;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) bytes.append(buffer, n);
    std::fclose(out);
    response.SetOutputStream(stdout);
    return bytes;
}

class RetrieveStream : public DocumentFixture {
protected:
    void SetUp() override {
        DocumentFixture::SetUp();
        document_ = LargeDocument();
        { std::ofstream(archive_ + "/data/INVAG/DOC/9FAA", std::ios::binary) << document_; }
        const auto size = static_cast<uint32_t>(document_.size());
        ASSERT_EQ(wwwtest::AddInvoiceRows(
                      archive_, {wwwtest::InvoiceRow({"B0001", "LARGE INC", 19800}, "9FAA", 0, size, size)}),
                  CS_OK);
    }
    std::string document_;
};

TEST_F(RetrieveStream, TheStreamedReplyIsTheReplyBuiltWhole) {
    // The page text: the lines escaped, the page's form feed and its rule.
    std::string page = "<pre>\n" + qelwww::detail::QelWWW_PageText(document_ + "\f") + "</pre>\n";
    struct Case {
        const char* name;
        int docType;
        const char* request;
        std::string body;  // the whole reply body; empty: the container
        // The document is never held in memory: read from a file as the reply goes out
        // (retrieved into one with the cache off, the cache file when served from it).
        bool fromFile;
    };
    const Case cases[] = {
        {"line data in the container", 1, "_line=plugin", "", true},
        {"line data as text in the page", 1, "_line=ascii", page, true},
        {"line data as it is", 1, "_line=native", document_, false},
        {"PDF", 3, "", document_, false},
        {"TIFF", 4, "", document_, false},
    };
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(SetDocType(c.docType));
        // With the cache on the second request is served from the cache.
        for (const std::pair<int, int>& run : {std::pair{0, 1}, std::pair{1, 1}, std::pair{1, 2}}) {
            const int cache = run.first;
            const int round = run.second;
            SCOPED_TRACE(std::string(c.name) + (cache ? ", cache on, request " + std::to_string(round) : ""));
            config_.cacheDocs = cache;
            auto session = [&] {
                // Text made whole would be a second block the size of the document.
                Watching watch(document_.size() / 2);
                auto made = Request(std::string(kBobLogon) + "_a=r&Invoice+number=B0001&" + c.request);
                if (cache == 0 && c.body == page) {
                    EXPECT_LE(g_watch.bigCount, 1u) << "the document's bytes only, no text or escaped copy";
                }
                if (c.fromFile && (cache == 0 || (round == 2 && c.body.empty()))) {
                    EXPECT_EQ(g_watch.bigCount, 0u) << "the document is not held in memory";
                }
                return made;
            }();
            ASSERT_EQ(result_, 0);
            QelWWWResponse& response = *session->response;
            ASSERT_TRUE(response.Streamed());
            const std::string whole = response.GetBody();
            if (c.body.empty()) {
                ASSERT_GT(whole.size(), 81u);
                EXPECT_EQ(whole.substr(0, 4), "VOD#");
                EXPECT_TRUE(whole.substr(81) == document_)
                    << "the lead, header and line-data run, the document";
            } else {
                EXPECT_TRUE(whole == c.body) << whole.substr(0, 300);
            }

            // The servlet's natives hand on what WriteBody gives.
            std::string pieces;
            size_t largestPiece = 0;
            EXPECT_EQ(response.WriteBody([&](std::string_view piece) {
                largestPiece = std::max(largestPiece, piece.size());
                pieces.append(piece);
                return true;
            }),
                      QelWWWResponse::BodyWrite::kWhole);
            EXPECT_TRUE(pieces == whole);
            EXPECT_LE(largestPiece, QelWWWResponse::kPieceSize);

            int rc = -1;
            size_t largest = 0;
            const std::string reply = CgiReply(response, &rc, &largest);
            EXPECT_LT(largest, 2 * QelWWWResponse::kPieceSize) << "nothing held whole while writing";
            EXPECT_EQ(rc, 0);
            const size_t blank = reply.find("\n\n");
            ASSERT_NE(blank, std::string::npos);
            EXPECT_NE(
                reply.substr(0, blank + 1).find("Content-length: " + std::to_string(whole.size()) + "\n"),
                std::string::npos)
                << reply.substr(0, blank);
            EXPECT_TRUE(reply.substr(blank + 2) == whole);
        }
    }
}

// A cached document read from its cache file as the reply goes out: a file cut short after
// the head went out cuts the reply (fewer bytes than its Content-length, exit status EIO).
TEST_F(RetrieveStream, ACacheFileCutShortCutsTheReply) {
    ASSERT_NO_FATAL_FAILURE(SetDocType(1));
    config_.cacheDocs = 1;
    const std::string request = std::string(kBobLogon) + "_a=r&Invoice+number=B0001&_line=plugin";
    Request(request);  // fills the cache
    ASSERT_EQ(result_, 0);
    auto session = Request(request);
    ASSERT_EQ(result_, 0);
    QelWWWResponse& response = *session->response;
    ASSERT_TRUE(response.Streamed());
    const uint64_t length = response.BodyLength();
    ASSERT_EQ(length, 81 + document_.size());
    // The cache file holding the document's bytes, cut to half of them.
    std::string path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config_.cacheDir))
        if (entry.is_regular_file() && entry.file_size() == document_.size()) path = entry.path().string();
    ASSERT_FALSE(path.empty());
    std::filesystem::resize_file(path, document_.size() / 2);
    EXPECT_EQ(response.WriteBody([](std::string_view) { return true; }), QelWWWResponse::BodyWrite::kCut);
    int rc = -1;
    size_t largest = 0;
    const std::string reply = CgiReply(response, &rc, &largest);
    EXPECT_EQ(rc, EIO);
    const size_t blank = reply.find("\n\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_NE(reply.find("Content-length: " + std::to_string(length) + "\n"), std::string::npos);
    EXPECT_LT(reply.size() - blank - 2, length);
}

// A data file that cannot be written (here: past the process's file size limit) leaves the
// retrieval to memory: the reply is the same.
TEST_F(RetrieveStream, ADataFileThatCannotBeWrittenFallsBackToMemory) {
    ASSERT_NO_FATAL_FAILURE(SetDocType(1));
    config_.cacheDocs = 0;
    const std::string page = "<pre>\n" + qelwww::detail::QelWWW_PageText(document_ + "\f") + "</pre>\n";
    for (const char* request : {"_line=plugin", "_line=ascii"}) {
        SCOPED_TRACE(request);
        struct rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = document_.size() / 3;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        std::string whole;
        {
            Watching watch(document_.size() / 2);
            auto session = Request(std::string(kBobLogon) + "_a=r&Invoice+number=B0001&" + request);
            EXPECT_EQ(g_watch.bigCount, 1u) << "retrieved into memory";
            EXPECT_EQ(result_, 0);
            whole = session->response->GetBody();
        }
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        if (std::string(request) == "_line=ascii") {
            EXPECT_TRUE(whole == page) << whole.substr(0, 200);
        } else {
            ASSERT_GT(whole.size(), 81u);
            EXPECT_TRUE(whole.substr(81) == document_);
        }
    }
}

}  // namespace
