// The hit list as plain text: one DOC= line per hit.
#include <charconv>

#include "plain_text.h"
#include "search_pages.h"

namespace qelwww::detail {

void WriteHitListText(const QelWWWConfig* config, QelWWWSession* session, const HitList& list) {
    QelWWWResponse& r = *session->response;
    const char b = config->beginChar, e = config->endChar, s = config->separatorChar;
    r.AppendPrefix("%cBEGIN%c", b, e);
    if (list.stopped) {
        const std::string limit = std::to_string(list.limit);
        QelWWWInsert insert{limit.c_str(), QELWWW_INSERT_TEXT};
        std::string text;
        int number = 0;
        QelWWW_FormatMessage(QELWWW_MSG_HIT_LIMIT, 1, &insert, &text, &number);
        r.PrintText("MSG=%s\n", PlainEscape(config, text).c_str());
    }
    // One line per hit, written straight into the reply.
    const PlainFraming framing = Framing(config);
    std::string& out = r.TextBuffer();
    for (const HitRow& row : list.rows) {
        out.append("DOC=");
        out += b;
        for (const std::string& value : row.values) {
            if (value.empty())
                out.append("\"\"");
            else
                AppendPlainEscaped(&out, framing, value);
            out += s;
        }
        // The link is built of percent-encoded parts: no stored text is raw in it.
        out.append(row.url);
        out += s;
        AppendPlainEscaped(&out, framing, std::string_view(&row.type, 1));
        if (session->view.showDocLocation && row.location != 0) {
            char number[16];
            out += s;
            out.append(number, std::to_chars(number, number + sizeof number, row.location).ptr);
        }
        out += e;
        out += '\n';
    }
    r.AppendSuffix("%cEND%c", b, e);
}

}  // namespace qelwww::detail
