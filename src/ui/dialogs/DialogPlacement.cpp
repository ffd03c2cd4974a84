#include "ui/dialogs/DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tsr {

void FitRectIntoArea(int& X, int& Y, int Width, int Height, const QRect& Area) {
  // QRect's right/bottom are inclusive; the work area's edges are one past.
  const int right = Area.x() + Area.width();
  const int bottom = Area.y() + Area.height();
  if (X + Width > right) X = right - Width - 20;
  if (X < Area.x()) X = Area.x() + 20;
  if (Y + Height > bottom) Y = bottom - Height - 30;
  if (Y < Area.y()) Y = Area.y() + 20;
}

static QScreen* ScreenNear(const QPoint& Point) {
  if (QScreen* s = QGuiApplication::screenAt(Point)) return s;
  // Outside every screen: the one whose geometry is closest.
  QScreen* best = QGuiApplication::primaryScreen();
  qint64 bestDist = -1;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    const qint64 dx = Point.x() < g.left() ? g.left() - Point.x() : Point.x() > g.right() ? Point.x() - g.right() : 0;
    const qint64 dy = Point.y() < g.top() ? g.top() - Point.y() : Point.y() > g.bottom() ? Point.y() - g.bottom() : 0;
    const qint64 d = dx * dx + dy * dy;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = s;
    }
  }
  return best;
}

QRect WorkAreaNear(const QPoint& Point) {
  QScreen* s = ScreenNear(Point);
  return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void CentreOnScreen(QWidget* Window) {
  QScreen* s = Window->screen();
  if (!s) s = QGuiApplication::primaryScreen();
  if (!s) return;
  if (Window->isWindow()) Window->winId();
  const QRect g = s->geometry();
  const QSize size = Window->frameGeometry().size();
  Window->move(g.x() + (g.width() - size.width()) / 2, g.y() + (g.height() - size.height()) / 2);
}

void FitWindowIntoWorkArea(QWidget* Window) {
  const QRect f = Window->frameGeometry();
  int x = f.x(), y = f.y();
  FitRectIntoArea(x, y, f.width(), f.height(), WorkAreaNear(QPoint(x, y)));
  // A window that already fits stays put: on X11 a move before the window
  // manager has framed it places the client there, not the frame, and the
  // window would creep up by the title bar in every session.
  if (x != f.x() || y != f.y()) Window->move(x, y);
}

void PlaceDialogAt(QWidget* Window, QPoint Pos, bool BottomPos, bool CentreWhenAnyNegative) {
  const bool centre = CentreWhenAnyNegative ? (Pos.x() < 0 || Pos.y() < 0) : (Pos.x() < 0 && Pos.y() < 0);
  if (centre) {
    CentreOnScreen(Window);
    return;
  }
  // A window that has its platform window knows its frame; the fitting
  // must include the frame so that the edges land inside the work area.
  if (Window->isWindow()) Window->winId();
  const QSize size = Window->frameGeometry().size();
  int x = Pos.x();
  int y = BottomPos ? Pos.y() - size.height() : Pos.y();
  FitRectIntoArea(x, y, size.width(), size.height(), WorkAreaNear(QPoint(x, y)));
  Window->move(x, y);
}

}  // namespace tsr
