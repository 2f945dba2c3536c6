#pragma once

class QWidget;

// A short horizontal shake (8 points each way, settling at 0 in 0.4 s) to reject an input.
// Only layer-backed views shake; a second shake while one runs replaces it.
void shake(QWidget *view);
