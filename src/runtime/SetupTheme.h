#pragma once

#include "design/DesignColors.h"

// The first-run setup window's metrics; its colours are in the palette (design/DesignColors.h).
namespace SetupTheme {
constexpr int windowWidth = 540;
constexpr int windowHeight = 780;
constexpr double cardRadius = 14;
constexpr int cardInsetH = 24;
constexpr int sectionGap = 24;
constexpr int rowHeight = 54;
}
