// The CGI reply on standard output: headers, a blank line, the body piece by piece.
#include "qel_www.h"

#include <cerrno>
#include <cinttypes>

namespace {

int WriteAll(std::FILE* stream, std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
        return errno != 0 ? errno : EIO;
    return 0;
}

}  // namespace

int QelWWWResponse::WriteReply() {
    if (output_ == nullptr) return EBADF;
    const uint64_t bodyLength = BodyLength();
    const std::string length = std::to_string(bodyLength);
    std::string head;
    // With the header table full the length still goes out, after the others.
    bool inTable = SetHeaderValue("Content-length", length) == 0;
    for (const Header& header : headers_) {
        head.append(header.name);
        head.append(": ");
        head.append(header.value);
        head += '\n';
    }
    if (!inTable) head.append("Content-length: ").append(length).append("\n");
    head += '\n';
    errno = 0;
    int rc = WriteAll(output_, head);
    uint64_t written = 0;
    if (rc == 0) {
        // Each piece goes out as it is made: the body is never joined in memory.
        const BodyWrite result = WriteBody([&](std::string_view piece) {
            rc = WriteAll(output_, piece);
            written += piece.size();
            return rc == 0;
        });
        if (result == BodyWrite::kCut) {
            // The head has gone out with the full length: the web server sees the reply end
            // short of it and the client gets no complete reply.
            std::fprintf(stderr, "qelwww: reply cut after %" PRIu64 " of %" PRIu64 " body bytes\n", written,
                         bodyLength);
            rc = EIO;
        }
    }
    if (std::fflush(output_) != 0 && rc == 0) rc = errno != 0 ? errno : EIO;
    return rc;
}
