/*
 * Walks a page's flat element list and gives each element a cell by moving a cursor through rows,
 * columns and groups. Lengths come in pairs, units that scale and pixels that don't, and toPixels
 * turns the units into pixels. Pass 0 takes off the insets and measures the groups, pass 1 derives
 * the scales and adds heading zones, pass 2 paints the tree and the elements, and pass 3 serves
 * the open list. Cursor and group state live in FrameState and its current PageArea, so each pass
 * builds on the ones before it.
 */
#include "ui/frame/page_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "params/layout_params.h"
#include "params/param_list.h"
#include "ui/frame/navigation.h"
#include "ui/widgets/paint_widgets.h"

namespace brevant::ui {

namespace {

int32_t toPixels(int32_t units, float scale) {
    return int32_t(float(units) * scale + 0.5f);
}

void resetCursor(FrameState& f, PageArea& a) {
    a.columnStartUnits = a.columnStartPixels = 0;
    a.cursorUnitsX = a.cursorPixelsX = a.cursorUnitsY = a.cursorPixelsY = 0;
    f.groupOpen = false;
    f.columnOpen = true;
    f.rowUsed = 0;
    f.rowCapacity = 100;
    f.rowNoWrap = false;
    f.atPageStart = true;
}

void endRow(FrameState& f, PageArea& a) {
    // A row that filled up was already ended by placeElement, so a break right after it adds no
    // blank row. Otherwise the last element placed sets the row's height.
    if (f.rowUsed <= 0) return;
    a.cursorUnitsY += f.prevHeight;
    a.cursorPixelsY += f.prevExtraHeight;
    f.rowUsed = 0;
    a.cursorUnitsX = a.columnStartUnits;
    a.cursorPixelsX = a.columnStartPixels;
}

void scaleArea(PageArea& a) {
    float sy = a.maxScaleY;
    // Each recorded group must fit: with innerH 501, 100 fixed pixels and 200 units the limit is
    // 400 / 200 = 2.0. The tightest group sets the scale, capped at maxScaleY.
    for (int32_t i = 0; i < a.groupCount && i < kMaxGroups; ++i) {
        sy = std::min(
            sy, float(a.innerH - 1 - a.groupBottomPixels[i]) / float(std::max(a.groupBottomUnits[i], 1)));
    }
    a.scaleY = sy;
    a.textScale = std::max(0.5f, std::min(1.0f, 50.0f * sy / a.rowHeightRef));
    a.textScaleLarge = std::min(1.0f, 1.125f * a.textScale);
    float sx = std::min(a.maxScaleX, a.maxScaleRatio * sy);
    if (a.rightmostUnits != 0) {
        sx = std::min(sx, float(a.innerW - a.rightmostPixels - 1) / float(a.rightmostUnits));
    }
    a.scaleX = sx;
}

void columnBreak(FrameState& f, PageArea& a, const PBr& br, int pass) {
    endRow(f, a);
    closeGroup(f, pass);
    if (!f.atPageStart && f.columnOpen) {
        // The step uses the width of the column being left, so it has to come before rowCapacity
        // is replaced: after a column of width 2 the next starts 200 units on. A break that opens
        // the page takes no step.
        a.columnStartUnits += f.rowCapacity;
        a.columnStartPixels += a.cellInsetLeft + a.cellInsetRight + a.columnGap + f.prevSpacing;
        f.prevSpacing = 0;
    }
    f.atPageStart = false;
    f.rowUsed = 0;
    f.columnOpen = true;
    f.rowCapacity = 100 * br.getColumnWidth();
    f.rowNoWrap = br.getSpacing() > 0;
    a.cursorUnitsY = 0;
    a.cursorPixelsY = 0;
}

bool linkUsable(const ParamList& list, int32_t id) {
    if (id == -1) return false;
    const Param* p = list.find(id);
    // An id the list does not hold counts as usable; a hidden element does not.
    return p == nullptr || p->isShown();
}

void heading(FrameState& f, PageArea& a, ParamList& list, PHr& hr, int pass) {
    const char* line = hr.lineText(0, 0);
    closeGroup(f, pass);
    int32_t link = -1;
    if (linkUsable(list, hr.linkedId(false))) {
        link = hr.linkedId(false);
    } else if (linkUsable(list, hr.linkedId(true))) {
        link = hr.linkedId(true);
    }
    f.atPageStart = false;
    f.groupOpen = true;
    f.groupLink = link;
    size_t n = line ? std::min(std::strlen(line), sizeof f.groupCaption - 1) : 0;
    if (n > 0) std::memcpy(f.groupCaption, line, n);
    // Drops one trailing bar: "Gain|" becomes "Gain", and a lone "|" leaves an empty caption that
    // takes no heading height.
    if (n > 0 && f.groupCaption[n - 1] == '|') --n;
    f.groupCaption[n] = 0;
    f.groupLeftUnits = a.columnStartUnits;
    f.groupLeftPixels = a.columnStartPixels;
    f.groupRightUnits = 100 * hr.columnCount() + a.columnStartUnits;
    f.groupRightPixels = hr.getSpacing() + a.columnStartPixels + a.cellInsetLeft + a.cellInsetRight;
    f.groupTopUnits = a.cursorUnitsY;
    f.groupTopPixels = a.cursorPixelsY;
    if (n > 0) a.cursorPixelsY += f.headingHeight + a.headingGap;
    a.cursorUnitsX = a.columnStartUnits;
    a.cursorPixelsX = a.columnStartPixels;
    // closeGroup above has moved groupIndex to this group's number, the one its own closeGroup
    // will use. Pass 1 stored the flag under that number, so the painting walk has to start from
    // the same groupIndex.
    f.groupRepaint = f.groupIndex >= 0 && f.groupIndex < kMaxGroups && f.groupChanged[f.groupIndex] != 0;
}

bool walked(int32_t type) {
    return (type >= kTypeEmpty && type <= kTypeEnumAction2) ||
           (type >= kTypeString && type <= kTypeSoundcardMini) || type == kTypeCopy ||
           type == kTypeBottomSwitch || type == kTypeRf || type == kTypeDisplayText || type == kTypePreclip ||
           type == kTypeSpectrum;
}

void noteLimits(FrameState& f, int32_t page, int32_t zonesBefore, int32_t groupsBefore, const PageArea& a) {
    // Both counters run on, so the difference gives this walk's share.
    const int32_t zones = f.zonesDropped - zonesBefore;
    const int32_t groups = a.groupsDropped - groupsBefore;
    if ((zones <= 0 && groups <= 0) || f.limitMessagePage == page) return;
    std::snprintf(f.limitMessage, sizeof f.limitMessage,
                  "Page %d needs more room than the window keeps: %d click zones and %d groups left out",
                  page, std::max(zones, 0), std::max(groups, 0));
    f.limitMessagePage = page;
    ++f.limitMessages;
}

}  // namespace

void closeGroup(FrameState& f, int pass) {
    PageArea& a = f.areas[f.current];
    // Counts even with no group open, so the numbers stay equal between passes that meet the same
    // breaks and headings.
    const int32_t index = f.groupIndex++;
    if (!f.groupOpen) return;
    f.groupOpen = false;
    if (f.groupCaption[0] != 0) a.cursorPixelsY += a.groupBottomGap;
    const int32_t x = toPixels(f.groupLeftUnits, a.scaleX) + f.groupLeftPixels;
    const int32_t y = toPixels(f.groupTopUnits, a.scaleY) + f.groupTopPixels;
    const int32_t right = toPixels(f.groupRightUnits, a.scaleX) + f.groupRightPixels;
    const int32_t bottom = toPixels(a.cursorUnitsY, a.scaleY) + a.cursorPixelsY;
    if (pass == 1) {
        // The hovered index is of the last frame's zones, not the table
        // being built.
        ClickZone zone;
        const bool hovered =
            a.headingZones && f.widgets.zones.publishedZone(f.hoverZone, zone) && zone.id == f.groupLink;
        if (index < kMaxGroups) {
            f.groupChanged[index] = uint8_t(hovered != (f.groupHovered[index] != 0) ? 1 : 0);
            f.groupHovered[index] = uint8_t(hovered ? 1 : 0);
        }
        if (a.headingZones)
            f.addZone(a.innerX + x, a.innerY + y, right - x, bottom - y, kZoneHeading, f.groupLink, 0);
    } else if (pass == 0) {
        a.rightmostUnits = std::max(a.rightmostUnits, f.groupRightUnits);
        a.rightmostPixels = std::max(a.rightmostPixels, f.groupRightPixels);
        if (a.groupCount < kMaxGroups) {
            a.groupBottomUnits[a.groupCount] = a.cursorUnitsY;
            a.groupBottomPixels[a.groupCount] = a.cursorPixelsY;
            ++a.groupCount;
        } else {
            ++a.groupsDropped;
        }
    }
    // Added after the bottom is recorded, so the gap under a column's last group does not count in
    // the fit.
    a.cursorPixelsY += f.groupGap;
}

void placeElement(FrameState& f, const Param& element, const Param& entry, bool paint) {
    PageArea& a = f.areas[f.current];
    // For a copy, entry is the copy and its sizes win where they are not negative. Height and
    // extra height are taken as a pair, width on its own, and spacing is the entry's in either
    // case.
    const bool fromEntry = entry.getHeight() >= 0;
    const int32_t height = fromEntry ? entry.getHeight() : element.getHeight();
    const int32_t extra = fromEntry ? entry.getExtraHeight() : element.getExtraHeight();
    const int32_t width = entry.getWidth() >= 0 ? entry.getWidth() : element.getWidth();
    const int32_t spacing = entry.getSpacing();
    f.prevHeight = height;
    f.prevExtraHeight = extra;
    f.prevSpacing = spacing;
    if (paint && f.cells != nullptr) {
        const int32_t c = a.cursorUnitsX;
        const int32_t r = a.cursorUnitsY;
        const int32_t px0 = toPixels(c, a.scaleX);
        const int32_t py0 = toPixels(r, a.scaleY);
        PlacedCell cell;
        cell.area = f.current;
        cell.id = element.getId();
        cell.type = element.getType();
        cell.x = a.innerX + px0 + a.cellInsetLeft + a.cursorPixelsX;
        cell.y = a.innerY + py0 + a.cursorPixelsY;
        // Rounding both edges makes neighbours meet: at scale 0.5 two 25-unit cells get 13 and 12
        // pixels, together 25, where rounding each width would give 26.
        cell.w = toPixels(c + width, a.scaleX) - px0 + spacing;
        cell.h = toPixels(r + height, a.scaleY) - py0 + extra;
        f.cells->cell(cell);
    }
    const int32_t u = f.rowUsed + width;
    // Tested after placing, so an element that overshoots stays in this row and the next one
    // starts below: at capacity 100, widths 60 and 60 share a row. Reaching 100 exactly ends it
    // too.
    if (u < f.rowCapacity || f.rowNoWrap) {
        f.rowUsed = u;
        a.cursorUnitsX += width;
        a.cursorPixelsX += spacing;
    } else {
        f.rowUsed = 0;
        a.cursorUnitsX = a.columnStartUnits;
        a.cursorPixelsX = a.columnStartPixels;
        a.cursorUnitsY += height;
        a.cursorPixelsY += extra;
    }
}

void paint_page(FrameState& f, ParamList& list, int pass, bool hasTree, bool /*bottomView*/, bool unlocked) {
    if (f.current < 0 || f.current >= kAreaCount) return;
    PageArea& a = f.areas[f.current];
    const int32_t zonesBefore = f.zonesDropped;
    const int32_t groupsBefore = a.groupsDropped;
    f.meterSlot = 0;
    f.linksLocked = !unlocked;
    if (pass == 1) scaleArea(a);
    if (pass == 2 && hasTree && f.widgets.gui != nullptr)
        paintNavigation(f, *f.widgets.gui, list, a.x, a.treeTop, f.pageTreeWidth, a.treeHeight,
                        a.repaint != 0);
    resetCursor(f, a);
    if (pass == 0) {
        if (hasTree) {
            // Straddles the edge of the tree, from 116 to 124 for innerX 0 and a tree 120 wide. It
            // needs innerX as it was before the tree is taken off.
            f.addZone(a.innerX + f.pageTreeWidth - 4, 0, 8, a.innerH, kZoneSplitter, -1, 1);
            a.innerX += f.pageTreeWidth;
            a.innerW -= f.pageTreeWidth;
            resetCursor(f, a);
        }
        // Shrinks the rectangle in place, so pass 0 may run just once for each layout of the
        // window.
        a.innerX += a.borderLeft;
        a.innerY += a.borderTop;
        a.innerW -= a.borderLeft + a.borderRight;
        a.innerH -= a.borderTop + a.borderBottom;
    }

    const int32_t start = list.indexOf(a.page);
    const Param* pageElement = list.at(start);
    if (pageElement == nullptr ||
        (pageElement->getType() != kTypeSubLevel && pageElement->getType() != kTypeSubLevelOff)) {
        return;
    }
    const int32_t pageLevel = static_cast<const PSubLevel*>(pageElement)->getLevel();
    bool nested = false;
    for (int32_t i = start + 1; i < list.count(); ++i) {
        Param* holder = list.at(i);
        if (holder == nullptr) continue;
        const int32_t holderType = holder->getType();
        if (holderType == kTypeSubLevel) {
            if (static_cast<const PSubLevel*>(holder)->getLevel() <= pageLevel) break;
            // Stays set: what follows a deeper sub-level belongs to that sub-page, until a
            // sub-level of this page's level or above ends the walk.
            nested = true;
            continue;
        }
        if (nested || holderType == kTypeSubLevelOff) continue;
        Param* element = holder;
        bool hideByCondition = false;
        if (holderType == kTypeCopy) {
            element = list.find(holder->getId());
            if (element == nullptr) continue;
            // A copy follows its target only when a condition hides it; a target hidden for
            // another reason still shows through the copy.
            hideByCondition = element->isHiddenByCondition();
        }
        if (!holder->isShown()) continue;
        if (hideByCondition && !element->isShown()) continue;
        const int32_t type = element->getType();
        if (type == kTypeBr) {
            const PBr& br = *static_cast<const PBr*>(element);
            if (br.isNewColumn()) {
                columnBreak(f, a, br, pass);
            } else {
                endRow(f, a);
            }
        } else if (type == kTypeHr) {
            heading(f, a, list, *static_cast<PHr*>(element), pass);
        } else if (walked(type)) {
            // Painted before placeElement, which moves the cursor on to the next cell.
            if (pass >= 2 && f.widgets.gui != nullptr)
                paint_widgets(f, *f.widgets.gui, *element, *holder, pass == 3);
            placeElement(f, *element, *holder, pass == 2);
        }
    }
    // The unfinished row has to be added first, or the last group's bottom would miss it.
    endRow(f, a);
    closeGroup(f, pass);
    noteLimits(f, a.page, zonesBefore, groupsBefore, a);
}

}  // namespace brevant::ui
