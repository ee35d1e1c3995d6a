// The web remote's pages: the frameset, the index of the settings pages
// ("/left/"), and the panel pages ("/right/" and the bottom bar's buttons
// on "/top/") with their style block and page scripts.  Every page is made
// from the parameter list at each request, into the worker's reply.
//
// Captions and texts are outside input (language files): every one written
// into HTML goes through html_escape, every one written into a script
// string through html_script_escape (inside the widget boxes).
#pragma once

#include <atomic>
#include <cstdint>

#include "remote/request_dispatch.h"

namespace brevant {

class ParamList;

// The three top pages of the index, in order.
constexpr int32_t kIndexTopPages[3] = {10178, 10177, 10707};
// The index lists at most this many entries (inner levels first).
constexpr int32_t kIndexEntryBudget = 32;
// Box geometry in pixels.
constexpr int32_t kDefaultBoxWidth = 224;
constexpr int32_t kMaxBoxWidth = 400;
constexpr int32_t kBoxHeight = 80;
constexpr int32_t kBoxSpacing = 2;
// The longest wait for the list mutex before a panel page loads the values.
constexpr int kPanelListWaitMs = 1000;

// What a panel page shares with the server.
struct WebPageContext {
    ParamList* list = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    uint8_t* panelFlags = nullptr;  // kWebPanelFlagIds bytes, or none
};

// The page's column count and extra width (measure pass) and the box width.
struct PanelMeasure {
    int32_t columnCount = 0;
    int32_t extraWidth = 0;
};

// The box width for a frame `width` pixels wide: 224 for 0 or less, else
// the share of one column, within kBoxSpacing + 1 .. 400.
int32_t panel_box_width(int32_t width, const PanelMeasure& m);

// The measure pass over the page `pageId` (no page: zeros).
PanelMeasure measure_panel_page(const ParamList& list, int32_t pageId);

void write_frameset_page(WebReply& reply);
// The index for `selectedPage`.
void write_index_page(ParamList& list, int32_t selectedPage, WebReply& reply);
// The panel of `pageId` (0: `selectedPage`) for a frame `width` pixels
// wide; `columnMode` 1 for "/right/", 0 for "/top/".  Returns the box width.
int32_t write_panel_page(const WebPageContext& context, int32_t width, int columnMode, int32_t pageId,
                         int32_t selectedPage, WebReply& reply);
// The page head with its style block and scripts.
void write_overview_page(WebReply& reply, int32_t columnCount, int32_t extraWidth, int32_t boxWidth);
void write_page_css(WebReply& reply, int32_t boxWidth);
void write_page_scripts(WebReply& reply, int32_t columnCount, int32_t extraWidth, int32_t boxWidth);

// The fixed script texts of the page head (page_scripts.cpp): the image
// names, the head of BoxIn (its sizes follow as numbers), the rest of
// BoxIn and the widget functions, and the control functions.
extern const char kPageScriptImages[];
extern const char kPageBoxInHead[];
extern const char kPageWidgetScript[];
extern const char kPageControlScript[];

}  // namespace brevant
