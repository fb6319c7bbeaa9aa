// The hit list as an HTML page: a table of hits with icons and links, and the script that
// views, annotates and prints them.
#include <charconv>

#include "format_text.h"
#include "qel_client.h"
#include "search_pages.h"

namespace qelwww::detail {

namespace {

std::string Esc(const std::string& text) { return QelWWW_HtmlEscape(text); }

// A fixed text for the script: HTML first (document.write writes it into a page), then
// the script string.
std::string JsHtml(const std::string& text) { return JsString(Esc(text)); }

void HiddenValue(QelWWWResponse& r, const char* name, const std::string& value) {
    r.PrintText("<input type=hidden name=%s value=\"%s\">\n", name, Esc(value).c_str());
}

void FormHead(QelWWWSession* session, QelWWWResponse& r) {
    r.PrintText("<form name=QKForm method=GET action=\"%s\"", Esc(session->scriptName).c_str());
    if (!session->frame.empty()) r.PrintText(" target=\"%s\"", Esc(session->frame).c_str());
    r.PrintText(">\n");
    if (!session->pageAsGiven.empty()) HiddenValue(r, "_html", session->pageAsGiven);
    HiddenValue(r, "_folder", session->folder);
    if (!session->dateFormat.empty()) HiddenValue(r, "_dateformat", session->dateFormat);
    for (const char* name : {"_afp", "_line", "_email"}) {
        if (const char* value = session->parms->Get(name)) HiddenValue(r, name, value);
    }
    if (session->asciiOutput) r.PrintText("<input type=hidden name=%s value=1>\n", "_ascii");
    for (const char* name :
         {"_function", "_docids", "_docid", "_recv_name", "_recv_comp", "_recv_fax", "_send_name",
          "_send_comp", "_send_tel", "_send_fax", "_send_cover", "_notes", "_subject"})
        r.PrintText("<input type=hidden name=%s value=>\n", name);
}

// The text a %s directive prints of a string: up to its first zero byte.
std::string_view CText(const std::string& text) { return std::string_view(text.c_str()); }

// One icon of the rows: linked to its script function when allowed, else the dimmed image
// alone. The message names it to a screen reader (alt) and under the pointer (title). Both
// image tags are made once per page.
class Icon {
public:
    Icon(const QelWWWConfig* config, const char* function, const char* image, int message)
        : function_(function) {
        const std::string dir = Esc(config->imageDir);
        const std::string alt = Esc(SearchMessage(message));
        const std::string tail =
            "\" alt=\"" + std::string(CText(alt)) + "\" title=\"" + std::string(CText(alt));
        linked_ = "<img border=none src=\"" + std::string(CText(dir)) + image + ".gif" + tail + "\"></a>\n";
        dimmed_ = "<img border=none src=\"" + std::string(CText(dir)) + image + "d.gif" + tail + "\">\n";
    }

    void Write(std::string* out, bool allowed, size_t index) const {
        if (!allowed) {
            out->append(dimmed_);
            return;
        }
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, index).ptr;
        out->append("<a href=\"\" onClick=\"");
        out->append(function_);
        out->push_back('(');
        out->append(number, end);
        out->append(");return false;\">\n");
        out->append(linked_);
    }

private:
    const char* function_;
    std::string linked_;
    std::string dimmed_;
};

void Rows(const QelWWWConfig* config, QelWWWSession* session, OpenFolder* folder, const HitList& list) {
    QelWWWResponse& r = *session->response;
    const uint32_t perms = session->view.permissions;
    const bool serverPrint = (perms & QELWWW_PERM_SERVER_PRINT) != 0;
    r.PrintText("<CENTER><TABLE BORDER=2 CELLSPACING=3 CELLPADDING=3>\n");
    r.PrintText("<TR>\n");
    if (serverPrint)
        r.PrintText("<TH align=center><i>%s</i></TH>\n", Esc(SearchMessage(QELWWW_MSG_PRINT)).c_str());
    r.PrintText("<TH align=center><i>%s</i></TH>\n", "");
    for (int field : list.fields)
        r.PrintText("<TH ALIGN=center>%s</TH>\n", Esc(FieldName(folder, field)).c_str());
    r.PrintText("</TR>\n");
    const Icon view(config, "view_doc", "qkic_vd", QELWWW_MSG_VIEW_DOCUMENT);
    const Icon notes(config, "view_notes", "qkic_va", QELWWW_MSG_VIEW_NOTES);
    const Icon add(config, "add_note", "qkic_aa", QELWWW_MSG_ADD_NOTE);
    // The rows are most of the page: written straight into the reply, values escaped in place.
    std::string& out = r.TextBuffer();
    for (size_t i = 0; i < list.rows.size(); ++i) {
        const HitRow& row = list.rows[i];
        out.append("<TR>\n");
        // Every row has its prtlist input, so the n-th one belongs to ids[n].
        if (serverPrint) {
            out.append("<TD align=center><input name=prtlist type=");
            out.append(row.canPrint && row.type != 'N' ? "checkbox" : "hidden");
            out.append("></TD>\n");
        }
        out.append("<TD align=center NOWRAP>\n");
        view.Write(&out, row.canView, i);
        notes.Write(&out, (perms & QELWWW_PERM_VIEW_NOTES) != 0 && row.canViewNotes, i);
        add.Write(&out, (perms & QELWWW_PERM_ADD_NOTES) != 0 && row.canAddNotes, i);
        out.append("</TD>\n");
        for (const std::string& value : row.values) {
            if (session->view.noLinks) {
                out.append("<TD>");
            } else {
                out.append("<TD><a href=\"");
                AppendHtmlEscaped(&out, CText(row.url));
                out.append("\">");
            }
            if (value.empty())
                out.append("&nbsp;");
            else
                AppendHtmlEscaped(&out, CText(value));
            out.append(session->view.noLinks ? "</TD>\n" : "</a></TD>\n");
        }
        out.append("</TR>\n");
    }
    r.PrintText("</TABLE><br>\n");
    if (serverPrint) {
        r.PrintText("<input type=button value=\"%s\" onClick=\"server_print();return false\">\n",
                    Esc(SearchMessage(QELWWW_MSG_SERVER_PRINT)).c_str());
        // The server's printers; a list that cannot be read leaves the choice empty.
        ClientStatus status;
        Printer_LoadList(&status, session->client);
        r.PrintText("<select name=_printer size=1>\n");
        for (ClientPrinter* p = Printer_GetFirst(session->client); p != nullptr;
             p = Printer_GetNext(session->client, p))
            r.PrintText("<option>%s\n", Esc(Printer_GetName(p)).c_str());
        r.PrintText("</select>\n");
    }
}

// The add-note window: a form of its own, posted to the script as function a.
void AddNoteFunction(QelWWWSession* session, QelWWWResponse& r) {
    std::vector<ClientGroupName> groups;
    ClientStatus status;
    int count = 0;
    Session_GetGroupCount(&status, session->client, &count);
    if (status.severity == CLIENT_SEV_OK && count > 0) {
        groups.resize(static_cast<size_t>(count));
        groups.resize(static_cast<size_t>(Session_ListGroups(session->client, groups.data(), groups.size())));
    }
    r.PrintText("function add_note(index) {\n");
    r.PrintText(
        "  var w = window.open(\"\", \"addnote\", \"width=625,height=300,scrollbars=yes,resizable=yes\");\n");
    r.PrintText("  var d = w.document;\n");
    r.PrintText("  d.open();\n");
    r.PrintText("  d.write(\"<HTML><BODY>\\n\");\n");
    r.PrintText("  d.write(\"<form name=NoteForm method=POST action=\\\"%s\\\">\\n\");\n",
                JsHtml(session->scriptName).c_str());
    r.PrintText("  d.write(\"<input type=hidden name=_function value=a>\\n\");\n");
    r.PrintText("  d.write(\"<input type=hidden name=_folder value=\\\"%s\\\">\\n\");\n",
                JsHtml(session->folder).c_str());
    r.PrintText("  d.write(\"<input type=hidden name=_docid value=>\\n\");\n");
    r.PrintText("  d.write(\"<textarea name=_text rows=5 cols=50></textarea><br>\\n\");\n");
    r.PrintText("  d.write(\"<input type=radio name=_perm value=1 checked>%s\\n\");\n",
                JsHtml(SearchMessage(QELWWW_MSG_PRIVATE_USER)).c_str());
    r.PrintText("  d.write(\"<input type=radio name=_perm value=2>%s\\n\");\n",
                JsHtml(SearchMessage(QELWWW_MSG_PRIVATE_GROUP)).c_str());
    r.PrintText("  d.write(\"<select name=_group size=1>\\n\");\n");
    for (const ClientGroupName& g : groups) {
        const std::string id = JsHtml(g.id != nullptr ? g.id : "");
        r.PrintText("  d.write(\"<option value=\\\"%s\\\">%s\\n\");\n", id.c_str(), id.c_str());
    }
    r.PrintText("  d.write(\"</select><br>\\n\");\n");
    r.PrintText("  d.write(\"<input type=checkbox name=_copy value=on>%s<br>\\n\");\n",
                JsHtml(SearchMessage(QELWWW_MSG_NOTE_COPY)).c_str());
    r.PrintText("  d.write(\"<input type=submit value=\\\"%s\\\">\\n\");\n",
                JsHtml(SearchMessage(QELWWW_MSG_SAVE_BUTTON)).c_str());
    r.PrintText("  d.write(\"<input type=button value=\\\"%s\\\" onClick=\\\"window.close()\\\">\\n\");\n",
                JsHtml(SearchMessage(QELWWW_MSG_CANCEL_BUTTON)).c_str());
    r.PrintText("  d.write(\"</form></BODY></HTML>\\n\");\n");
    r.PrintText("  d.close();\n");
    // The id goes in as a value, never as page text.
    r.PrintText("  d.NoteForm._docid.value = ids[index];\n");
    r.PrintText("}\n");
}

void Script(QelWWWSession* session, const HitList& list) {
    QelWWWResponse& r = *session->response;
    r.PrintText("<SCRIPT LANGUAGE=\"Javascript\">\n");
    r.PrintText("ids = new Array();\n");
    std::string& out = r.TextBuffer();
    for (size_t i = 0; i < list.rows.size(); ++i) {
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, i).ptr;
        out.append("ids[");
        out.append(number, end);
        out.append("] = \"");
        AppendJsString(&out, CText(list.rows[i].docId));
        out.append("\";\n");
    }
    for (const auto& [function, letter] : {std::pair{"view_doc", 'r'}, std::pair{"view_notes", 'n'}}) {
        r.PrintText("function %s(index) {\n", function);
        r.PrintText("  document.QKForm._docid.value = ids[index];\n");
        r.PrintText("  document.QKForm._function.value = \"%c\";\n", letter);
        r.PrintText("  document.QKForm.method = \"POST\";\n");
        r.PrintText("  document.QKForm.submit();\n");
        r.PrintText("}\n");
    }
    AddNoteFunction(session, r);
    r.PrintText("function server_print() {\n");
    r.PrintText("  var f = document.QKForm;\n");
    r.PrintText("  var boxes = f.prtlist;\n");
    r.PrintText("  if (!boxes) return;\n");
    r.PrintText("  if (boxes.length == null) boxes = [boxes];\n");
    r.PrintText("  var list = \"\";\n");
    r.PrintText("  for (var i = 0; i < boxes.length; i++) {\n");
    r.PrintText("    if (boxes[i].type == \"checkbox\" && boxes[i].checked) {\n");
    r.PrintText("      if (list != \"\") list += \"\\x03\";\n");
    r.PrintText("      list += ids[i];\n");
    r.PrintText("      boxes[i].checked = false;\n");
    r.PrintText("    }\n");
    r.PrintText("  }\n");
    r.PrintText("  if (list == \"\") {\n");
    r.PrintText("    alert(\"%s\");\n", JsString(SearchMessage(QELWWW_MSG_SELECT_ONE)).c_str());
    r.PrintText("    return;\n");
    r.PrintText("  }\n");
    r.PrintText("  f._docids.value = list;\n");
    r.PrintText("  f._function.value = \"p\";\n");
    r.PrintText("  f.method = \"POST\";\n");
    r.PrintText("  f.submit();\n");
    r.PrintText("}\n");
    r.PrintText("</SCRIPT>\n");
}

}  // namespace

void WriteHitListPage(const QelWWWConfig* config, QelWWWSession* session, OpenFolder* folder,
                      const HitList& list) {
    QelWWWResponse& r = *session->response;
    QelWWW_WriteHeader(config, session);
    r.PrintText("<center><h3>%s</h3></center>\n", Esc(session->folder).c_str());
    if (list.stopped) {
        const std::string limit = std::to_string(list.limit);
        QelWWWInsert insert{limit.c_str(), QELWWW_INSERT_TEXT};
        std::string text;
        int number = 0;
        QelWWW_FormatMessage(QELWWW_MSG_HIT_LIMIT, 1, &insert, &text, &number);
        r.PrintText("<center><h5><i>%s</i></h5></center>\n", Esc(text).c_str());
    }
    FormHead(session, r);
    Rows(config, session, folder, list);
    r.PrintText("</form>\n");
    Script(session, list);
    r.PrintText("</CENTER>\n");
    QelWWW_WriteTrailer(config, session);
}

}  // namespace qelwww::detail
