// The six screen areas of the main window, the click zones of a frame and
// the placement state the page walk shares with the element placement.
#pragma once

#include <cstdint>

namespace brevant::ui {

class SkinImage;

inline constexpr int kAreaCount = 6;
inline constexpr int kAreaMain = 0;
inline constexpr int kAreaTopBar = 1;
inline constexpr int kAreaBottomFirst = 2;
inline constexpr int kAreaBottomSecond = 3;
inline constexpr int kAreaStatusBar = 4;
inline constexpr int kAreaLeftColumn = 5;
inline constexpr int kMaxGroups = 32;
inline constexpr int kMaxZones = 512;

// Pages the frame knows by id.
inline constexpr int32_t kPageProcessingView = 10707;
inline constexpr int32_t kPageButtons = 10361;
inline constexpr int32_t kPageStatusBar = 10408;
inline constexpr int32_t kPageLeftColumn = 10837;
inline constexpr int32_t kPageBottom1 = 10340;
inline constexpr int32_t kPageBottom2 = 10341;
inline constexpr int32_t kPageBottom1A = 10343;
inline constexpr int32_t kPageBottom1B = 10344;
inline constexpr int32_t kPageBottom1Ver = 10346;
inline constexpr int32_t kPageBottom2A = 10347;
inline constexpr int32_t kPageBottom2B = 10348;
inline constexpr int32_t kPageFmAnalyzer = 11005;
inline constexpr int32_t kPageFmAnalyzer2x = 11016;

struct PageArea {
    uint8_t repaint = 0;
    uint8_t hasTree = 0;
    int32_t page = 0;
    int32_t lastPage = 0;
    int32_t windowWidth = 0, windowHeight = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t treeTop = 0, treeHeight = 0;
    int32_t innerX = 0, innerY = 0, innerW = 0, innerH = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
    float textScaleLarge = 1.0f, textScale = 1.0f;
    int32_t rightmostUnits = 0, rightmostPixels = 0, groupCount = 0;
    int32_t groupBottomUnits[kMaxGroups] = {};
    int32_t groupBottomPixels[kMaxGroups] = {};
    int32_t cursorUnitsX = 0, cursorUnitsY = 0, cursorPixelsX = 0, cursorPixelsY = 0;
    int32_t columnStartUnits = 0, columnStartPixels = 0;
    uint8_t headingZones = 0;
    float rowHeightRef = 50.0f, maxScaleX = 1.0f, maxScaleY = 1.0f, maxScaleRatio = 1.0f;
    int32_t margin = 0, headingGap = 0, groupBottomGap = 0;
    int32_t cellInsetLeft = 0, cellInsetRight = 0, columnGap = 0;
    int32_t borderLeft = 0, borderRight = 0, borderTop = 0, borderBottom = 0;
    const SkinImage* groupBodyImage = nullptr;
    const SkinImage* groupHeaderImage = nullptr;
    const SkinImage* imgOn = nullptr;
    const SkinImage* imgOnB = nullptr;
    const SkinImage* imgOff = nullptr;
    const SkinImage* imgOffB = nullptr;
    const SkinImage* imgOoOnB = nullptr;
    const SkinImage* imgOoOffB = nullptr;
    // Groups past kMaxGroups in this frame's measure pass (not recorded).
    int32_t groupsDropped = 0;
};

// Kinds of click zone.
inline constexpr uint8_t kZoneSplitter = 7;
inline constexpr uint8_t kZoneHeading = 10;

struct ClickZone {
    int16_t x = 0, y = 0, w = 0, h = 0;
    uint8_t kind = 0;
    int32_t id = -1;
    int32_t sub = 0;
};

// A cell the placement gave an element in the paint pass (for the layout
// dump and the tests).
struct PlacedCell {
    int32_t area = 0;
    int32_t id = -1;
    int32_t type = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
};

}  // namespace brevant::ui
