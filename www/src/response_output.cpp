// The CGI program's reply on standard output: headers, a blank line, the body.
#include "qel_www.h"

#include <cerrno>

#include "code_page_converter.h"

namespace {

int WriteAll(std::FILE* stream, std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size())
        return errno != 0 ? errno : EIO;
    return 0;
}

}  // namespace

int QelWWWResponse::WriteReply() {
    if (output_ == nullptr) return EBADF;
    // The body as GetBody joins it, but each part goes out as it stands: joining them would
    // copy the whole reply. Only a text body in another code page is converted first.
    std::optional<std::string> converted;
    if (!text_.empty() && sourceCodePage_ != targetCodePage_ &&
        !qelwww::detail::ConversionKeeps(sourceCodePage_, targetCodePage_, text_))
        converted = qelwww::detail::CodePageConverter(codePageContext_, sourceCodePage_, targetCodePage_)
                        .Convert(text_);
    const std::string& middle = text_.empty() ? binary_ : converted ? *converted : text_;
    const std::string length = std::to_string(prefix_.size() + middle.size() + suffix_.size());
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
    if (rc == 0) rc = WriteAll(output_, prefix_);
    if (rc == 0) rc = WriteAll(output_, middle);
    if (rc == 0) rc = WriteAll(output_, suffix_);
    if (std::fflush(output_) != 0 && rc == 0) rc = errno != 0 ? errno : EIO;
    return rc;
}
