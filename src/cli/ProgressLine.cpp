/*
 * Keeps the byte counts of a run and lays them out as one line of limited width. StartRun resets
 * the counts, StartFile names a file, and FileBytes or SlotBytes bring its figures; these set
 * FChanged, which Due reads and Take clears. The run's bytes are FEnded, plus the busy slots, plus
 * the named file while it has no slot. A file must be counted in just one of these places, which
 * FFileSlot and FFileEnded keep track of.
 */
#include "cli/ProgressLine.h"

#include <chrono>
#include <cwchar>
#include <vector>

#include "util/TextFormat.h"
#include "util/Translate.h"
#include "util/Utf8.h"

namespace tsr::cli {

namespace {

#ifdef _WIN32
// The C library here has no wcwidth: the East Asian wide blocks and emoji.
int wcwidth(char32_t C) {
  const bool wide = (C >= 0x1100 && C <= 0x115F) || (C >= 0x2E80 && C <= 0xA4CF) || (C >= 0xAC00 && C <= 0xD7A3) ||
                    (C >= 0xF900 && C <= 0xFAFF) || (C >= 0xFE30 && C <= 0xFE4F) || (C >= 0xFF00 && C <= 0xFF60) ||
                    (C >= 0xFFE0 && C <= 0xFFE6) || (C >= 0x1F300 && C <= 0x1F64F) || (C >= 0x1F900 && C <= 0x1F9FF) ||
                    (C >= 0x20000 && C <= 0x3FFFD);
  return wide ? 2 : 1;
}
#else
int wcwidth(char32_t C) { return ::wcwidth(static_cast<wchar_t>(C)); }
#endif

// Columns a text takes: two for wide characters where the locale knows them.
int Columns(const std::string& Text) {
  int cols = 0;
  for (size_t i = 0; i < Text.size();) {
    char32_t cp = 0;
    size_t n = DecodeUtf8(Text, i, cp);
    i += n ? n : 1;
    int w = cp < 0x80 ? 1 : wcwidth(cp);
    // wcwidth gives 0 for combining marks and -1 for unprintable characters; both count as one
    // column here. Too high a count merely shortens the line, while too low a count could make it
    // wrap.
    cols += w == 2 ? 2 : 1;
  }
  return cols;
}

std::string Percent(int64_t Done, int64_t Total) {
  // A total of 0 counts as complete. The division rounds down, so 999 of 1000 shows 99% and 100%
  // waits for the last byte.
  int64_t p = Total > 0 ? Done * 100 / Total : 100;
  if (p > 100) p = 100;
  if (p < 0) p = 0;
  return std::to_string(p) + "%";
}

// "40% 1.20 MB/3.00 MB", or the bytes alone when the total is unknown.
std::string Amount(int64_t Done, int64_t Total) {
  if (Total < 0) return SizeToStr(Done);
  if (Done > Total) Done = Total;
  return Percent(Done, Total) + " " + SizeToStr(Done) + "/" + SizeToStr(Total);
}

}  // namespace

std::string ClockText(int64_t Seconds) {
  if (Seconds < 0) return {};
  char buf[32];
  if (Seconds >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(Seconds / 3600),
                  static_cast<long long>(Seconds / 60 % 60), static_cast<long long>(Seconds % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(Seconds / 60),
                  static_cast<long long>(Seconds % 60));
  return buf;
}

TProgressLine::TProgressLine(TClock Now) : FNow(std::move(Now)) {
  if (!FNow) {
    FNow = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  FStart = this->Now();
}

int64_t TProgressLine::Now() const { return FNow(); }

void TProgressLine::TFigures::Note(int64_t ADone, int64_t ATotal) {
  Total = ATotal;
  // Done and Counted only rise, even when a later call brings smaller numbers. After Note(80,
  // 100), a Note(50, 60) sets Total to 60 but leaves both at 80.
  if (ADone > Done) Done = ADone;
  const int64_t now = Total >= 0 && Done > Total ? Total : Done;
  if (now > Counted) Counted = now;
}

int64_t TProgressLine::TFigures::Whole() const {
  const int64_t whole = Total >= 0 ? Total : Done;
  // An ended file counts its full total even if fewer bytes were reported, but never less than it
  // already added: with Total 60 and Counted 80 the result is 80, so the run's sum does not drop.
  return whole > Counted ? whole : Counted;
}

void TProgressLine::StartRun(uint64_t Files, int64_t Bytes) {
  FFiles = Files;
  FRunTotal = Bytes;
  FIndex = 0;
  FEnded = 0;
  FFile = {};
  FFileSlot = -1;
  FFileEnded = false;
  FSlots.clear();
  FStart = Now();
  FChanged = true;
}

void TProgressLine::StartFile(const std::string& Name) {
  // the file before counts whole, unless a slot counts it
  if (FIndex > 0 && FFileSlot < 0 && !FFileEnded) FEnded += FFile.Whole();
  ++FIndex;
  FName = Name;
  FFile = {};
  FFileSlot = -1;
  FFileEnded = false;
  FChanged = true;
}

void TProgressLine::FileBytes(int64_t Done, int64_t Total) {
  FFile.Note(Done, Total);
  FChanged = true;
}

void TProgressLine::SlotBytes(int Slot, int64_t Done, int64_t Total) {
  if (Slot < 0) return;
  if (static_cast<size_t>(Slot) >= FSlots.size()) FSlots.resize(static_cast<size_t>(Slot) + 1);
  TFigures& slot = FSlots[static_cast<size_t>(Slot)];
  // The first call on a free slot starts a file there. If the file named last has no slot yet, its
  // figures move in and FFileSlot marks the move, so the run's sum stays the same and no other
  // slot can take it.
  if (!slot.Busy) {
    slot = {};
    if (FIndex > 0 && FFileSlot < 0 && !FFileEnded) {
      slot = FFile;  // what it counted so far moves with it
      FFileSlot = Slot;
    }
    slot.Busy = true;
  }
  const bool named = FFileSlot == Slot;
  // The file leaves its slot and its whole size goes to FEnded. For the named file, FFileEnded
  // then keeps RunDone and the next StartFile from adding it a second time.
  if (Done < 0) {
    FEnded += slot.Whole();
    slot.Busy = false;
    if (named) {
      FFileSlot = -1;
      FFileEnded = true;
    }
  } else {
    slot.Note(Done, Total);
    // The named file's own figures follow its slot, since Render and FileDone read FFile.
    if (named) FFile.Note(Done, Total);
  }
  FChanged = true;
}

void TProgressLine::SetMarquee(bool On, const std::string& Text) {
  FMarquee = On;
  FMarqueeText = Text;
  FChanged = true;
}

void TProgressLine::Hold(bool On) {
  // A repeated call changes nothing; a second Hold(true) would otherwise move FHeldSince and lose
  // the time already waited.
  if (On == FHeld) return;
  FHeld = On;
  if (On)
    FHeldSince = Now();
  else
    FStart += Now() - FHeldSince;  // the run began that much later, as far as the speed goes
}

int64_t TProgressLine::RunDone() const {
  int64_t done = FEnded;
  for (const TFigures& slot : FSlots) done += slot.Busy ? slot.Counted : 0;
  if (FIndex > 0 && FFileSlot < 0 && !FFileEnded) done += FFile.Counted;
  return done;
}

bool TProgressLine::Due() const {
  if (FIndex == 0 && !FMarquee) return false;  // nothing to show yet
  return FChanged && (FAllow || Now() - FLastDraw >= kRedrawMs);
}

std::string TProgressLine::Take(int Columns) {
  FLastDraw = Now();
  FChanged = false;
  FAllow = false;
  return Render(Columns);
}

std::string TProgressLine::Render(int Width) const {
  const int width = Width - 1;
  if (width <= 0) return {};
  std::string name = FMarquee ? FMarqueeText : FName;
  // the parts in the order shown, and the order in which a narrow terminal drops them
  struct TPart {
    std::string Text;
    int Drop;  // higher goes first
  };
  std::vector<TPart> parts;
  if (!FMarquee && FIndex > 0) {
    std::string count = FFiles > 0 ? FormatText(Tr("file %u of %u"), {std::to_string(FIndex), std::to_string(FFiles)})
                                   : FormatText(Tr("file %u"), {std::to_string(FIndex)});
    parts.push_back({count + ":", 0});
    // nothing known yet says nothing
    if (FFile.Total >= 0 || FFile.Done > 0) parts.push_back({Amount(FFile.Done, FFile.Total), 3});
    const int64_t done = RunDone();
    if (FRunTotal >= 0 || done > 0) parts.push_back({FormatText(Tr("all %s"), {Amount(done, FRunTotal)}), 2});
    const int64_t elapsed = Now() - FStart;
    // The first half second gives too unsteady a speed to show. done > 0 also keeps the speed
    // above zero for the division below.
    if (elapsed >= 500 && done > 0) {
      const double speed = static_cast<double>(done) * 1000.0 / static_cast<double>(elapsed);
      parts.push_back({FormatText(Tr("%s/s"), {SizeToStr(static_cast<int64_t>(speed))}), 4});
      int64_t left = -1;
      if (FRunTotal >= 0)
        left = FRunTotal - done;
      else if (FFile.Total >= 0)
        left = FFile.Total - (FFile.Done > FFile.Total ? FFile.Total : FFile.Done);
      if (left >= 0) {
        // Rounds up to nearly the next second: 1500 bytes at 1000 a second is 1.5, plus 0.999 is
        // 2.499, so 2 seconds are shown. Nothing left stays 0.
        const auto secs = static_cast<int64_t>(static_cast<double>(left) / speed + 0.999);
        parts.push_back({FormatText(Tr("%s left"), {ClockText(secs)}), 1});
      }
    }
  }
  auto join = [&](const std::string& Shown) {
    std::string line;
    for (const TPart& p : parts) {
      if (p.Drop < 0) continue;
      if (!line.empty()) line += "  ";
      line += p.Text;
    }
    if (!Shown.empty()) line += (line.empty() ? "" : "  ") + Shown;
    return line;
  };
  // figures go before the name is cut below a readable size
  constexpr int kNameMin = 16;
  const int nameCols = Columns(name);
  // Each pass that leaves too little room drops one part: speed, then the file's amount, the run's
  // amount and the time left. The file count has Drop 0 and stays, as the loop ends there. With
  // width 79 and 62 columns used, room is 79 - 62 - 2 = 15, so a name of 16 or more columns costs
  // the speed.
  for (int drop = 4; drop >= 0; --drop) {
    const int used = Columns(join({}));
    const int room = width - used - (used > 0 ? 2 : 0);
    if (room >= (nameCols < kNameMin ? nameCols : kNameMin) || drop == 0) break;
    for (TPart& p : parts)
      if (p.Drop == drop) p.Drop = -1;
  }
  const int used = Columns(join({}));
  const int room = width - used - (used > 0 ? 2 : 0);
  std::string shown;
  // Below 4 columns the name is left out. The same happens when shortening down to that limit
  // still leaves it too wide.
  if (room >= 4 && !name.empty()) {
    shown = nameCols <= room ? name : ShortenPath(name, room);
    for (int r = room; Columns(shown) > room && r > 4;) shown = ShortenPath(name, --r);  // wide characters
    if (Columns(shown) > room) shown.clear();
  }
  std::string line = join(shown);
  if (Columns(line) > width) {
    // the figures alone are too wide: cut at a character boundary
    std::string cut;
    int cols = 0;
    for (size_t i = 0; i < line.size();) {
      char32_t cp = 0;
      size_t n = DecodeUtf8(line, i, cp);
      if (n == 0) n = 1;
      const int w = Columns(line.substr(i, n));
      // A wide character is not split: with 9 of 10 columns filled, one that takes 2 ends the line
      // at 9.
      if (cols + w > width) break;
      cut += line.substr(i, n);
      cols += w;
      i += n;
    }
    line = cut;
  }
  return line;
}

}  // namespace tsr::cli
