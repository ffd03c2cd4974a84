// Where the dialogs appear: a given point fitted into the work area of the
// nearest screen, or the centre of the screen for NoPosition.
#pragma once
#include <QPoint>
#include <QRect>

class QWidget;

namespace tsr {

// A position with both coordinates negative centres the window.
inline constexpr QPoint kDialogNoPosition{-1, -1};

// Moves a Width x Height rectangle whose top left corner is (X, Y) into
// Area, keeping 20 pixels to the left, right and top edges and 30 to the
// bottom edge. Pure arithmetic, so it can be checked with any area.
void FitRectIntoArea(int& X, int& Y, int Width, int Height, const QRect& Area);

// The work area (available geometry) of the screen nearest to Point.
QRect WorkAreaNear(const QPoint& Point);

// Centres Window on the screen it is on (the primary one when unknown).
void CentreOnScreen(QWidget* Window);

// Fits Window's own frame into the work area of its nearest screen.
void FitWindowIntoWorkArea(QWidget* Window);

// Places Window at Pos (its bottom left corner at Pos when BottomPos):
// centred when CentreWhenAnyNegative ? either : both coordinates are
// negative, else fitted into the nearest work area.
void PlaceDialogAt(QWidget* Window, QPoint Pos, bool BottomPos, bool CentreWhenAnyNegative);

}  // namespace tsr
