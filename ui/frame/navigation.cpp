/*
 * Lists the three sections as rows of the page tree and opens the one holding the current page
 * down to that page. paintNavigation resets the row offset and entry counter in the kept
 * NavigationState, and Painter advances both with each row. A row asks for its click zone at every
 * paint, but as long as its hover state is kept it is drawn only on a redraw or when that state
 * changed.
 */
#include "ui/frame/navigation.h"

#include <algorithm>

#include "params/layout_params.h"
#include "params/param_list.h"
#include "ui/frame/frame_state.h"
#include "ui/paint/primitives.h"
#include "ui/skin/image_sets.h"
#include "ui/text/text.h"
#include "ui/widgets/paint_widgets.h"

namespace brevant::ui {

namespace {

struct Painter {
    FrameState& f;
    GuiState& gui;
    ParamList& list;
    NavigationState& nav;
    int32_t width;
    bool redraw;

    void entry(const Param& element) {
        const int32_t x = nav.originX + 4;
        const int32_t y = nav.originY + nav.rowOffset;
        const int32_t w = width - 8;
        const int32_t id = element.getId();
        f.addZone(x, y, w, kNavigationRow + 3, kZonePageLink, id, 0);
        const bool hovered = element_hovered(f, id);
        // Stays true past the 640 kept states, so those rows are drawn at each paint. The states
        // go by entry number, not id: when the set of rows changes, the caller has to ask for a
        // redraw.
        bool changed = true;
        if (nav.counter < kNavigationEntries) {
            changed = nav.hoverStates[nav.counter] != uint8_t(hovered);
            nav.hoverStates[nav.counter] = uint8_t(hovered);
        }
        ++nav.counter;
        if (redraw || changed) {
            mark_dirty(gui, x, y, w, kNavigationRow);
            const char* name =
                id == nav.page ? "subselection_headerselected" : "subselection_headernotselected";
            draw_framed_image(gui, x, y, w, kNavigationRow, gui.skin.sets[image_set_index(name)], hovered,
                              false, false);
            const int32_t level = element.getType() == kTypeSubLevel || element.getType() == kTypeSubLevelOff
                                      ? static_cast<const PSubLevel&>(element).getLevel()
                                      : 0;
            // Each level indents the caption by 10 pixels. At width 120 and level 2 it starts 28
            // in and is 88 wide, ending at 116, the row's own right edge.
            const int32_t box = width - 10 * level - 12;
            char first[100], second[100];
            fitCaption(gui, const_cast<Param&>(element), 0, first, second, box, 0, true);
            if (first[0] != 0)
                drawText(gui, first, false, nav.originX + 10 * level + 8, y, box, kNavigationRow,
                         gui.text.smallFont, kAlignLeft, false, true);
        }
        nav.rowOffset += kNavigationRow;
    }

    // Walks from index i down to path.first. A marked step lists the shown children and recurses
    // into the one on the path; an unmarked step goes straight to the next path entry, leaving out
    // its siblings. A hidden step ends the walk with everything below it.
    void branch(const HeadingPath& path, int32_t i) {
        const Param* at = path.path[i];
        if (at == nullptr || !at->isShown()) return;
        entry(*at);
        if (path.marks[i]) {
            const int32_t pid = at->getId();
            for (PSubLevel* c = list.nextChildSubLevel(pid, pid); c != nullptr;
                 c = list.nextChildSubLevel(pid, c->getId())) {
                if (!c->isShown()) continue;
                if (i > path.first && c == path.path[i - 1]) {
                    branch(path, i - 1);
                } else {
                    entry(*c);
                }
            }
        } else if (i > path.first) {
            branch(path, i - 1);
        }
    }
};

}  // namespace

void paintNavigation(FrameState& f, GuiState& gui, ParamList& list, int32_t x, int32_t y, int32_t w,
                     int32_t h, bool redraw) {
    if (f.current < 0 || f.current >= kAreaCount || w <= 8 || h <= 0) return;
    NavigationState& nav = f.widgets.nav;
    nav.originX = x;
    nav.originY = y;
    nav.rowOffset = 0;
    nav.counter = 0;
    nav.page = f.areas[f.current].page;
    if (redraw) {
        mark_dirty(gui, x, y, w, h);
        draw_framed_image(gui, x, y, w, h, gui.skin.sets[image_set_index("subselection_container")], false,
                          false, false);
    }
    nav.rowOffset += 5;
    HeadingPath path;
    list.headingPath(nav.page, (h - 38) / kNavigationRow, path);
    Painter p{f, gui, list, nav, w, redraw};
    for (int s = 0; s < 3; ++s) {
        const bool onShow = path.depth > 0 && path.path[path.depth - 1] != nullptr &&
                            path.path[path.depth - 1]->getId() == kSectionPages[s];
        if (onShow) {
            p.branch(path, path.depth - 1);
            // Only the section on show is updated; the others keep the page they last showed.
            nav.lastSectionPage[s] = nav.page;
        } else if (const Param* section = list.find(kSectionPages[s])) {
            p.entry(*section);
        }
        if (s < 2) nav.rowOffset += 4;
    }
}

}  // namespace brevant::ui
