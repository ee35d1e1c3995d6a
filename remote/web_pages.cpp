/*
 * Writes the web remote's pages as HTML text into a WebReply: the frameset, the index of pages and
 * the panel of one page. A panel is made in two walks over the same elements: measure_panel_page
 * counts columns, panel_box_width turns the count into a box width, and the second walk writes
 * boxes into nested containers kept by PanelWriter. The width has to be known first, since the
 * style sheet and scripts in the page head carry it. The panel is written with the list mutex held
 * if it could be had in time, and a stop of the server cuts it short.
 */
#include "remote/web_pages.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "params/layout_params.h"
#include "params/param_list.h"
#include "remote/web_text.h"
#include "remote/widget_box.h"

namespace brevant {

namespace {

constexpr char kCommentDashes[] = "<!-------------------------------------------------------------->\n";
constexpr char kCommentBlank[] = "<!--                                                          -->\n";
// The deepest nesting an index entry indents.
constexpr int32_t kIndentLimit = 16;
// The list mutex is waited for in slices, so that a stop ends the wait.
constexpr int kListWaitSliceMs = 20;

// The format attribute has the compiler check the arguments against the format; it needs this
// separate declaration, as GCC does not take it there on a definition.
void sendf(WebReply& reply, const char* format, ...) __attribute__((format(printf, 2, 3)));
void sendf(WebReply& reply, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote, so longer output is cut to 511
    // bytes here. Text of open length belongs in send_text; a negative result sends nothing.
    if (n > 0) send_bytes(reply, text, std::min(static_cast<size_t>(n), sizeof text - 1));
}

// `line` has to bring its own comment marks and newline; it goes out unescaped.
void sendComment(WebReply& reply, const char* line) {
    send_text(reply, kCommentDashes);
    send_text(reply, kCommentBlank);
    send_text(reply, line);
    send_text(reply, kCommentBlank);
    send_text(reply, kCommentDashes);
}

// `text` as HTML text, without a final '|' when `dropBar`.
void sendEscaped(WebReply& reply, const char* text, bool dropBar = false) {
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    // One bar goes at most: "Gain|" shows as "Gain", "Gain||" as "Gain|".
    if (dropBar && n > 0 && text[n - 1] == '|') --n;
    std::string cut(text, n);
    // Six bytes per input byte leave room for an entity as long as "&quot;", and one more for the
    // terminator.
    std::string out(cut.size() * 6 + 1, '\0');
    html_escape(cut.c_str(), out.data(), out.size());
    send_text(reply, out.c_str());
}

// The type number vouches for the cast. Null passes through, so callers can hand over a lookup's
// result untested.
const PSubLevel* asSubLevel(const Param* p) {
    return p != nullptr && (p->getType() == kTypeSubLevel || p->getType() == kTypeSubLevelOff)
               ? static_cast<const PSubLevel*>(p)
               : nullptr;
}

// The type numbers that get a box on a panel. write_panel_page passes over an element outside
// these ranges, 5 or 20 for instance, unless it is a heading or a break.
bool widgetType(int32_t type) {
    return type == 1 || (type >= 2 && type <= 4) || (type >= 6 && type <= 12) || (type >= 16 && type <= 19) ||
           (type >= 21 && type <= 28) || (type >= 30 && type <= 32) || type == 44 || type == 47 || type == 48;
}

// The element walk of a page: `visit`(element, layout element or null)
// for every shown element from after the page's sub-level to the next
// sub-level (a nested one ends what the page shows as well).
template <class Visit>
void walkPage(const ParamList& list, int32_t pageId, Visit&& visit) {
    const int32_t at = list.indexOf(pageId);
    // An id that is not a sub-level's gives an empty walk, so its page is measured as zero columns
    // and written without elements.
    if (asSubLevel(list.at(at)) == nullptr) return;
    for (int32_t i = at + 1; i < list.count(); ++i) {
        Param* e = list.at(i);
        if (e == nullptr) continue;
        // This comes before the isShown test, so a hidden sub-level ends the page too.
        if (asSubLevel(e) != nullptr) return;
        if (!e->isShown()) continue;
        if (e->getType() == kTypeCopy) {
            // A copy stands for the element with its id: the original supplies the content, the
            // copy goes along as the layout. Whether it shows was decided by the copy's own
            // isShown. If the lookup finds nothing or another copy, there is nothing to draw.
            Param* shown = list.find(e->getId());
            if (shown == nullptr || shown->getType() == kTypeCopy) continue;
            if (!visit(*shown, e)) return;
        } else if (!visit(*e, nullptr)) {
            return;
        }
    }
}

void writeIndexEntry(WebReply& reply, ParamList& list, const Param& entry, int32_t selectedPage) {
    (void)list;
    const bool selected = entry.getId() == selectedPage;
    send_text(reply,
              selected
                  ? "<div style=\"background-image: url(/image/web__subselection_headerselected.png); "
                    "width:100%; height:21px; left:4px; top:3px;\">"
                  : "<div style=\"background-image: url(/image/web__subselection_headernotselected.png); "
                    "width:100%; height:21px; left:4px; top:3px;\">");
    // One click loads two frames: the link reloads the index with this entry selected, and the
    // script sends the frame "right" to the same page. The browser adds that frame's inner width,
    // from which panel_box_width works out the boxes.
    sendf(reply,
          "<a href=\"/left/%d\" onClick=\"parent.right.location='/right/%d,'+parent.right.innerWidth\">",
          entry.getId(), entry.getId());
    send_text(reply, selected ? "<font color=#000000>" : "<font color=#FFFFFF>");
    const PSubLevel* s = asSubLevel(&entry);
    // Each level indents by three spaces, so level 2 gives six. The clamp bounds the loop below
    // for odd level values; an entry that is not a sub-level stays at the margin.
    const int32_t level = s != nullptr ? std::clamp(s->getLevel(), 0, kIndentLimit) : 0;
    for (int32_t i = 0; i < level; ++i) send_text(reply, "&nbsp;&nbsp;&nbsp;");
    // The server's own text buffer: the window's captions stay untouched.
    sendEscaped(reply, const_cast<Param&>(entry).lineText(kWebBoxBuffer, 0));
    // These spaces lie inside the link, so the area to the right of a short caption can be clicked
    // as well.
    for (int i = 0; i < 40; ++i) send_text(reply, "&nbsp;");
    send_text(reply, "</font></a></div>\n");
}

// Writes the path from index `i` (outer) down to `first` (inner), with the children of marked
// levels. For a path A, B, C with A and B marked, A is written, then its children in list order;
// on reaching B the call recurses, which puts B's children, C among them, directly below B.
void writeIndexTree(WebReply& reply, ParamList& list, const HeadingPath& path, int32_t first, int32_t i,
                    int32_t selectedPage) {
    for (; i >= first; --i) {
        Param* level = path.path[i];
        // A hidden level ends its branch: neither it nor what lies beneath is listed.
        if (level == nullptr || !level->isShown()) return;
        writeIndexEntry(reply, list, *level, selectedPage);
        // An unmarked level shows no children; the loop just goes one level further in.
        if (path.marks[i] == 0) continue;
        const int32_t id = level->getId();
        const Param* next = i > first ? path.path[i - 1] : nullptr;
        // Bounds the child loop by the list's size, so a chain of children that came back on
        // itself would still end.
        int32_t guard = list.count();
        // The search starts at the parent itself, then goes on from the child found last.
        for (PSubLevel* c = list.nextChildSubLevel(id, id); c != nullptr && guard-- > 0;
             c = list.nextChildSubLevel(id, c->getId())) {
            if (!c->isShown()) continue;
            if (c == next) {
                writeIndexTree(reply, list, path, first, i - 1, selectedPage);
            } else {
                writeIndexEntry(reply, list, *c, selectedPage);
            }
        }
        // The recursion above has already written the deeper levels; going on with the loop would
        // list them twice.
        return;
    }
}

// The open containers of one page.
class PanelWriter {
public:
    // Keeps references to both arguments, so they have to outlive the writer.
    PanelWriter(WebReply& reply, const WebPageContext& context) : reply_(reply), context_(context) {}

    // Mode 0 picks the class column-0-cols, which floats without a fixed width. Otherwise `width`
    // is a number of columns, for which write_page_css has rules from 1 to 8.
    void open_column(int mode, int32_t width) {
        sendf(reply_, "<div class=\"column-%d-cols\">", mode != 0 ? width : 0);
        column_ = true;
    }
    void close_column() {
        // The flag makes closing harmless when nothing is open, so write_panel_page can close at
        // its end without knowing what the page contained. close_heading and close_filter work
        // alike.
        if (!column_) return;
        column_ = false;
        send_text(reply_, "</div>\n");
        send_text(reply_, "<div class=\"column-horizontal-separator\">&nbsp;</div>\n");
    }
    void close_heading() {
        if (!heading_) return;
        heading_ = false;
        send_text(reply_, "</div>\n");
        send_text(reply_, "<div class=\"hr-empty-space-below\"></div>\n");
    }
    void open_filter() {
        // Two elements are opened here, which is why close_filter ends two.
        send_text(reply_, "<div class=\"filter-container\">");
        send_text(reply_, "<div class=\"filter-content\">");
        filter_ = true;
    }
    void close_filter() {
        if (!filter_) return;
        filter_ = false;
        send_text(reply_, "</div></div>\n");
    }
    // Both forms leave the div "hr-open-<id>" open, so that the boxes that follow land inside it;
    // close_heading ends it. A caller has to close the previous heading first, because one flag
    // cannot track nested ones.
    void write_heading(PHr& heading, int mode) {
        heading_ = true;
        const int32_t id = heading.getId();
        const char* caption = heading.lineText(kWebBoxBuffer, 0);
        // A copy, since the caption is sent after writeBox has run and should not depend on what
        // the shared text buffer holds by then.
        std::string line = caption != nullptr ? caption : "";
        if (heading.isCollapsible() && mode != 0) {
            // A collapsible heading is written twice: here complete, as a closed container with
            // its own box, which the style sheet hides at first, and then as the open container.
            // The ids tell the two apart by heading.
            sendf(reply_, "<div id=\"hr-closed-%d\" class=\"hr-container-closed\">", id);
            send_text(reply_, "<div class=\"hr-top\"></div>");
            writeBox(heading, nullptr);
            send_text(reply_, "</div>\n");
            sendf(reply_, "<div id=\"hr-open-%d\" class=\"hr-container-open-%d-cols\">", id,
                  heading.columnCount());
            send_text(reply_, "<div class=\"hr-top\">");
            sendf(reply_, "<div class=\"hr-heading\" onclick=\"clck_openclose(%d);\">&nbsp;", id);
            send_text(reply_, "<B>");
            sendEscaped(reply_, line.c_str(), true);
            send_text(reply_, "</B>");
            send_text(reply_, "</div></div>\n");
        } else {
            sendf(reply_, "<div id=\"hr-open-%d\" class=\"hr-separatorcontainer\">", id);
            send_text(reply_, "<div class=\"hr-separatortop\"></div>");
            // Without columns the separator has no caption, just its container.
            if (mode != 0) {
                send_text(reply_, "<div class=\"hr-separatorheading\">&nbsp;");
                sendEscaped(reply_, line.c_str(), true);
                send_text(reply_, "</div>\n");
            }
        }
        send_text(reply_, "<div class=\"filter-subcontainer\"></div>\n");
    }
    void writeBox(Param& element, const Param* layout) {
        write_widget(reply_, element, false, -1, layout, context_.stopping);
        const int32_t id = element.getId();
        // Ids outside the array are drawn but not recorded. For a copy the id is that of the
        // element it shows, not of the layout element.
        if (context_.panelFlags != nullptr && id >= 0 && id < kPanelFlagCount)
            context_.panelFlags[static_cast<size_t>(id)] = 1;
    }
    bool columnOpen() const { return column_; }

private:
    WebReply& reply_;
    const WebPageContext& context_;
    bool column_ = false, heading_ = false, filter_ = false;
};

// Without a flag nothing is ever stopped.
bool stopped(const std::atomic<bool>* stopping) {
    return stopping != nullptr && stopping->load(std::memory_order_acquire);
}

// The list mutex, waited for at most kPanelListWaitMs (less when the server stops).
class PanelListLock {
public:
    PanelListLock(ListMutex& m, const std::atomic<bool>* stopping) : m_(m) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPanelListWaitMs);
        // The stop flag is tested before each slice, so a stop is noticed after about one slice at
        // the latest. On a timeout or a stop owns_ stays false; the caller has to ask owns()
        // before relying on the lock.
        while (!stopped(stopping) && std::chrono::steady_clock::now() < end)
            if ((owns_ = m_.lock_for(kListWaitSliceMs))) return;
    }
    ~PanelListLock() {
        // Just a mutex that was really taken is released; copying is deleted below because two
        // owners would unlock it twice.
        if (owns_) m_.unlock();
    }
    PanelListLock(const PanelListLock&) = delete;
    PanelListLock& operator=(const PanelListLock&) = delete;
    bool owns() const { return owns_; }

private:
    ListMutex& m_;
    bool owns_ = false;
};

}  // namespace

int32_t panel_box_width(int32_t width, const PanelMeasure& m) {
    if (width <= 0) return kDefaultBoxWidth;
    const int64_t columns = std::max<int64_t>(m.columnCount, 1);
    // Takes nine pixels per column and the extra width off the window, then shares out the rest:
    // width 1000, 4 columns and 8 extra give (1000 - 36 - 8) / 4 = 239 before the clamp. 64-bit
    // arithmetic keeps large inputs from overflowing.
    const int64_t w =
        (static_cast<int64_t>(width) - 9 * static_cast<int64_t>(m.columnCount) - m.extraWidth) / columns;
    // The lower bound keeps the box at least one pixel wide once the style sheet has taken
    // kBoxSpacing off.
    return static_cast<int32_t>(std::clamp<int64_t>(w, kBoxSpacing + 1, kMaxBoxWidth));
}

PanelMeasure measure_panel_page(const ParamList& list, int32_t pageId) {
    int64_t c = 0, g = 0, x = 0, e = 0;
    walkPage(list, pageId, [&](Param& p, const Param* copy) {
        // A copy adds nothing to the measure, even one that shows a heading or a break.
        if (copy != nullptr) return true;
        if (p.getType() == kTypeBr) {
            // A break ends a group of stacked headings. The group counts as wide as its widest
            // heading: headings of 1 and 2 columns, a break, then one of 3 give 2 + 3 = 5 columns.
            c += g;
            x += e;
            g = e = 0;
        } else if (p.getType() == kTypeHr) {
            g = std::max<int64_t>(g, static_cast<PHr&>(p).columnCount());
            e = std::max<int64_t>(g, p.getSpacing());
        }
        return true;
    });
    PanelMeasure m;
    // The group after the last break has not been summed yet, so it is added here. The clamp makes
    // the narrowing to 32 bits lossless.
    m.columnCount = static_cast<int32_t>(std::clamp<int64_t>(c + g, 0, INT32_MAX / 16));
    m.extraWidth = static_cast<int32_t>(std::clamp<int64_t>(x + e, INT32_MIN / 16, INT32_MAX / 16));
    return m;
}

// The frame names are part of the interface: the index entries address the panel's frame as
// parent.right, so "right" cannot be renamed here alone.
void write_frameset_page(WebReply& reply) {
    static constexpr const char* kLines[] = {
        "<html>\n",
        "<head>\n",
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0, "
        "user-scalable=no\" />\n",
        "<title>Velmor Brevant web interface</title>\n",
        "</head>\n",
        "<FRAMESET ID=\"LeftSet\" cols=\"128,1,*\" border=\"0\" framespacing=\"0\">\n",
        "  <FRAME NAME=\"left\" SRC=\"/left/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" "
        "noresize scrolling=\"no\">\n",
        "  <FRAME NAME=\"white\" SRC=\"/html/Velmor/white.html\" frameborder=\"0\" marginwidth=\"1\" "
        "marginheight=\"1\" noresize scrolling=\"no\">\n",
        "  <FRAMESET ID=\"TopSet\" rows=\"48,*\" border=\"0\" framespacing=\"0\">\n",
        "    <FRAME NAME=\"top\" SRC=\"/top/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" "
        "noresize scrolling=\"no\" height=16>\n",
        "    <FRAME NAME=\"right\" SRC=\"/right/\" frameborder=\"0\" marginwidth=\"1\" marginheight=\"1\" "
        "noresize scrolling=\"auto\">\n",
        "  </FRAMESET>\n",
        "</FRAMESET>\n",
        "<NOFRAMES><body>Please use a browser with frames support.</body></NOFRAMES>\n",
        "</html>\n",
    };
    for (const char* line : kLines) send_text(reply, line);
}

void write_index_page(ParamList& list, int32_t selectedPage, WebReply& reply) {
    send_text(reply, "<html>\n");
    send_text(reply, "<head>\n");
    send_text(reply, "<title>Velmor Brevant web interface - index</title>\n");
    send_text(reply, "<style type=\"text/css\">\n");
    send_text(reply, "a { text-decoration:none; }\n");
    send_text(reply, "</style>\n");
    send_text(reply, "</head>\n");
    send_text(
        reply,
        "<body style=\"font-size:10pt; white-space:nowrap; color:#FFFFFF; background-color:#102030; \">\n");
    HeadingPath path;
    list.headingPath(selectedPage, kIndexEntryBudget, path);
    // A path of one element without children lists that element alone.
    const int32_t outer = path.depth - 1;
    // outer is -1 for an empty path. When path.first lies beyond the outermost level, it is pulled
    // back to it, so that writeIndexTree still writes that one entry.
    const int32_t first = std::min(path.first, std::max(outer, 0));
    for (int n = 0; n < 3; ++n) {
        const int32_t top = kIndexTopPages[n];
        // The top pages come in fixed order. The one the selected path starts from is opened as a
        // tree, the others get a single line, and one that is not in the list is left out. A path
        // that starts elsewhere opens none.
        if (outer >= 0 && path.path[outer] != nullptr && path.path[outer]->getId() == top) {
            writeIndexTree(reply, list, path, first, outer, selectedPage);
        } else if (const Param* p = list.find(top)) {
            writeIndexEntry(reply, list, *p, selectedPage);
        }
        if (n == 0) send_text(reply, "<font size=1><br/></font>\n");
        if (n == 1) send_text(reply, "<font size=0><br/></font>\n");
    }
    send_text(reply, "</body>\n");
    send_text(reply, "</html>\n");
}

// Returns the box width used, or 0 when the server stopped or there was no list before anything
// was written. A `pageId` of 0 stands for the selected page.
int32_t write_panel_page(const WebPageContext& context, int32_t width, int columnMode, int32_t pageId,
                         int32_t selectedPage, WebReply& reply) {
    if (context.list == nullptr || stopped(context.stopping)) return 0;
    ParamList& list = *context.list;
    // The values current while the page is written; when another walk holds
    // the list past the wait, the page shows the values as they are.
    PanelListLock lock(list.listMutex(), context.stopping);
    // Loading changes the list's values, so it is done just by the holder of the mutex, which is
    // then kept until the page is finished.
    if (lock.owns()) list.loadFromEngine(list.registryCore());
    // The wait and the load can take a while, so a stop is looked for once more before the first
    // byte goes out.
    if (stopped(context.stopping)) return 0;
    const int32_t page = pageId != 0 ? pageId : selectedPage;
    // Measured ahead of the head because its style sheet and scripts need the width.
    const PanelMeasure m = measure_panel_page(list, page);
    const int32_t boxWidth = panel_box_width(width, m);
    write_overview_page(reply, m.columnCount, m.extraWidth, boxWidth);
    PanelWriter w(reply, context);
    w.open_filter();
    walkPage(list, page, [&](Param& e, const Param* copy) {
        if (stopped(context.stopping)) return false;
        const int32_t type = e.getType();
        if (copy == nullptr && type == kTypeHr) {
            // A page may have a heading before its first column break; it then gets a column of
            // class column-1-cols. An open heading therefore implies an open column, which the
            // break below relies on.
            if (!w.columnOpen()) w.open_column(1, 1);
            w.close_heading();
            w.write_heading(static_cast<PHr&>(e), columnMode);
        } else if (copy == nullptr && type == kTypeBr) {
            auto& br = static_cast<PBr&>(e);
            if (br.isNewColumn()) {
                if (w.columnOpen()) {
                    // Inner before outer: the plain closing tags end whatever was opened last, so
                    // the other order would put the separators into the wrong containers.
                    w.close_heading();
                    w.close_column();
                }
                w.open_column(columnMode, br.getColumnWidth());
            } else if (br.isNewLine()) {
                send_text(reply, "<div class=\"br-jumptonewline\"></div>");
            } else {
                send_text(reply, "<div class=\"br-jumptonewline-emptyspace\"></div>");
            }
        } else if (widgetType(type)) {
            w.writeBox(e, copy);
        }
        return true;
    });
    // A stopped page is left without its closing tags, though the width is still returned.
    if (stopped(context.stopping)) return boxWidth;
    w.close_heading();
    w.close_column();
    w.close_filter();
    send_text(reply, "</BODY>\n");
    send_text(reply, "</HTML>\n");
    return boxWidth;
}

// Leaves the body open: the caller writes the elements and then the closing tags. The same
// boxWidth has to go to the style sheet and the scripts, because both size boxes from it.
void write_overview_page(WebReply& reply, int32_t columnCount, int32_t extraWidth, int32_t boxWidth) {
    send_text(reply, "<HTML>\n");
    send_text(reply, "<HEAD>\n");
    send_text(reply, "<TITLE>Velmor Brevant settings overview</TITLE>\n");
    write_page_css(reply, boxWidth);
    write_page_scripts(reply, columnCount, extraWidth, boxWidth);
    send_text(reply, "</HEAD>\n");
    send_text(
        reply,
        "<BODY bgcolor=#102030 ontouchmove=\"if (block_slide) {event.preventDefault(); return false;}\" "
        "onmouseup=\"mouse_up_old();\" onresize=\"slider_place_all();\" oncontextmenu=\"return false;\">\n");
    send_text(
        reply,
        "<img border=1 src=\"/image/web__s.gif\" width=776 height=1><BR> <!-- demand minimum width 7x54*2 "
        "+ 20 -->\n");
    send_text(reply, "\n");
    sendComment(reply, "<!--                    Generated code                        -->\n");
}

void write_page_css(WebReply& reply, int32_t boxWidth) {
    // The same fallback stands in write_page_scripts; changing one alone would make the two
    // disagree on the box size.
    const int32_t W = boxWidth > 0 ? boxWidth : kDefaultBoxWidth;
    const int32_t H = kBoxHeight, S = kBoxSpacing;
    sendComment(reply, "<!--        CSS definitions - override to make new skin       -->\n");
    send_text(reply, "<style type=\"text/css\">\n");
    // A rule goes through sendf, so selector and declarations together have to stay within its 511
    // bytes; a longer rule would lose its closing brace.
    const auto rule = [&reply](const char* selector, const std::string& declarations) {
        sendf(reply, "    %-40s { %s }\n", selector, declarations.c_str());
    };
    const auto n = [](int64_t v) { return std::to_string(v); };
    const std::string boxText = "position: absolute; left: 5%; top: 3px; width: 90%; overflow:hidden; ";
    const std::string enumBox = "position: absolute; left: 0px; top: ";
    rule("body", "font-family: Arial,Helvetica,sans-serif;");
    rule("table", "border: 0; table-layout: fixed;");
    rule("td", "padding:0px; text-align:left;");
    rule("th", "padding:0px; text-align:left; font-size: 15px;");
    rule("tr", "vertical-align:top;");
    rule("td.test", "background-color: #E0E0E0;");
    for (const char* colour : {"#FFFFFF", "#808080"})
        rule(colour[1] == 'F' ? "div.enabled" : "div.disabled",
             std::string("position:relative; width:100%; height:100%; color: ") + colour +
                 "; text-overflow:ellipsis; white-space:nowrap; font-size: 11px;");
    rule("div.newline", "position: relative; clear: left;");
    rule("div.br-jumptonewline-emptyspace", "position: relative; clear: left; height: 8px;");
    rule("div.br-jumptonewline", "position: relative; clear: left;");
    rule("div.column-0-cols", "float: left;");
    char selector[64];
    // A column is c boxes plus 4 pixels wide: with W = 240, two columns give 484. The open heading
    // containers below use the same sum, so that a heading fills its column. A count above 8 finds
    // no rule.
    for (int c = 1; c <= 8; ++c) {
        std::snprintf(selector, sizeof selector, "div.column-%d-cols", c);
        rule(selector, "width: " + n(int64_t{c} * W + 4) + "px; float: left;");
    }
    rule("div.column-horizontal-separator", "float: left; width: 5px;");
    for (int c = 1; c <= 8; ++c) {
        std::snprintf(selector, sizeof selector, "div.hr-container-open-%d-cols", c);
        rule(selector, "position: relative; float:left; width: " + n(int64_t{c} * W + 4) +
                           "px; background-image: url(/image/web__bg_container.png);");
    }
    // The later position wins, so the closed form is absolute and takes no room in the flow while
    // it is hidden.
    rule("div.hr-container-closed",
         "position: relative; float: left; position: absolute; visibility: hidden;");
    rule("div.hr-top", "position: relative; clear: left; height: 20px; z-index: 1;");
    rule("div.hr-heading",
         "position: absolute; width:100%; height: 19px; top: 2px; text-align: center; font-size: 11px; "
         "font-weight: 2000; color: #000000; background-image: url(/image/web__bg_containerHeader.png);");
    rule("div.hr-separatorcontainer",
         "position: relative; clear: left; background-image: url(/image/web__bg_container.png);");
    rule("div.hr-separatortop", "position: relative; clear: left; height: 0px;");
    rule("div.hr-separatorheading", "position: relative; top: 0px; width: " + n(W) +
                                        "px; height: 13px; text-align: left; font-size: 11px; font-weight: "
                                        "500; color: #FFFFFF; z-index: 1;");
    rule("div.hr-empty-space-below", "position: relative; width: 100%; height: 10px; float: left;");
    rule("div.filter-subcontainer",
         "position: absolute; width:100%; height: 100%; z-index: 0; left: -2px; top: 5px;");
    rule("div.filter-container",
         "position: relative; float: left; background-image: url(/image/web__bg_small.png); padding-left: "
         "3px; "
         "width: 100%;");
    rule("div.filter-content", "position: relative; float: left; top: 3px;");
    // A box is kBoxSpacing narrower than its share W, which leaves the gap between neighbours.
    rule("div.box", "position: relative; left: 5px; top: 0px; width: " + n(W - S) + "px; height: " + n(H) +
                        "px; float: left;");
    rule("div.box-background", "position: absolute; top: 0px; width: 100%; height: 100%;");
    rule("img.box-background-image", "width: 100%; height: 100%; z-index:-10;");
    rule("div.box-text", boxText + "text-align: center;");
    rule("div.box-text-left",
         "position: absolute; left: 5%; top: 0px; width: 90%; overflow:hidden; text-align: left;");
    // The max-width keeps 36 pixels free at the right edge: the text starts at 5% and may reach
    // 100% - 36px. In a box of 200 pixels 78% would be 156, so the limit of 154 applies; at 300
    // the 78% are the smaller value.
    rule("div.box-text-checkbox",
         "position: absolute; left: 5%; top: 11px; width: 78%; max-width: calc(95% - 36px); overflow:hidden; "
         "text-align: center; z-index:30;");
    rule("div.box-text-button",
         "position: absolute; left: 5%; top: 11px; width: 90%; overflow:hidden; "
         "text-align: center; z-index:30;");
    rule("div.content", "position: absolute; top: 0px; width: 100%; height: 100%;");
    rule("div.content-checkbox", "");
    rule("img.content-checkbox-gui, img.content-button-gui", "z-index:-20;");
    rule("div.content-slider", "position: absolute; left: 0px; top: 3px; width: 100%; height: 100%;");
    rule("div.content-slider-gui", "position: absolute; left: 5%; top: 0px; width: 90%;");
    // The slider's layers are stacked by z-index: background 2, bar 3, texts 4, and the capture
    // image 5 on top, so that the mouse meets it first wherever it lands.
    rule("img.content-slider-gui-back",
         "position: absolute; top: 2px; width: 100%; height: 28px; z-index:2;");
    rule("img.content-slider-gui-bar", "position: absolute; top: 2px; height: 28px; z-index:3;");
    rule("div.content-slider-value-text",
         "position: absolute; left: 3px; top: 18px; width: 93%; z-index:4; overflow:hidden; text-align: "
         "right;");
    rule("div.content-slider-title-text",
         "position: absolute; right: 2px; top: 6px; width: 93%; z-index:4; overflow:hidden; text-align: "
         "left;");
    rule("img.content-slider-capture", "position: absolute; top: 4px; width: 100%; height: 30px; z-index:5;");
    // enumBox ends at "top: ", so each use has to begin with its own offset.
    rule("div.content-enum", enumBox + "13px; width: 100%; text-align: center;");
    rule("div.content-string, div.content-hex, div.content-dec",
         enumBox + "12px; width: 100%; text-align: center;");
    rule("select.content-enum-gui, input.content-string-gui, input.content-hex-gui, input.content-dec-gui",
         "width: 90%;");
    send_text(reply, "</style>\n");
    send_text(reply, "\n\n\n\n");
}

void write_page_scripts(WebReply& reply, int32_t columnCount, int32_t extraWidth, int32_t boxWidth) {
    const int32_t W = boxWidth > 0 ? boxWidth : kDefaultBoxWidth;
    sendComment(reply, "<!--    Widget generation code - override to make new skin    -->\n");
    send_text(reply, "<script type=\"text/javascript\">\n");
    // Despite their names the script variables receive the column count and the extra width from
    // measure_panel_page.
    sendf(reply, "var width_procent = %d;\nvar width_pixels = %d;\n", columnCount, extraWidth);
    send_text(reply, kPageScriptImages);
    // The two computed lines are set into the middle of one script, between kPageBoxInHead and
    // kPageWidgetScript, so these pieces have to keep their order. They take a percentage of the
    // same width and height as the div.box rule: a width_prc of 50 gives half a box.
    send_text(reply, kPageBoxInHead);
    sendf(reply, "    var w = %d * width_prc / 100;\n    var h = %d * height_prc / 100;\n", W - kBoxSpacing,
          kBoxHeight);
    send_text(reply, kPageWidgetScript);
    send_text(reply, "</script>\n");
    sendComment(reply, "<!--      Remaining JavaScript code. Controls behavior.       -->\n");
    send_text(reply, "<script type=\"text/javascript\">\n");
    send_text(reply, kPageControlScript);
    send_text(reply, "</script>\n");
    // Script tags like these run in the order written. The last one has a dispatch row of its own;
    // the others come under "/image/".
    send_text(reply, "<script src=\"/image/jquery-1.8.3.min.js\"></script>\n");
    send_text(reply, "<script src=\"/image/main.js\"></script>\n");
    send_text(reply, "<script src=\"/image/velmor.js\"></script>\n");
    send_text(reply, "<script src=\"/objects.js\"></script>\n");
}

}  // namespace brevant
