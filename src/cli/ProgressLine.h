// The progress line of a run on a terminal: the file in progress and the
// whole run, each with bytes done of total, a percentage, the speed and the
// time left, drawn no more than ten times a second. With files running at
// once each has a slot, the run's bytes are those of every slot, and no
// figure goes backwards.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tsr::cli {

class TProgressLine {
 public:
  // Milliseconds of a steady clock; tests give their own.
  using TClock = std::function<int64_t()>;
  static constexpr int64_t kRedrawMs = 100;

  explicit TProgressLine(TClock Now = {});

  // Files 0 and Bytes < 0 stand for unknown; the count starts again.
  void StartRun(uint64_t Files, int64_t Bytes);
  // The next file; Name as it is shown (already escaped).
  void StartFile(const std::string& Name);
  void FileBytes(int64_t Done, int64_t Total);
  // A file running beside others (TRestoreHost::SlotBytes): Done 0 on a free
  // slot moves the file StartFile named last there; Done < 0 ends it, and it
  // counts whole.
  void SlotBytes(int Slot, int64_t Done, int64_t Total);
  // A search of unknown length: the text alone, no figures.
  void SetMarquee(bool On, const std::string& Text);

  // True when a redraw is due: something changed and the last drawing is at
  // least kRedrawMs old (or there was none, or AllowNow was called).
  bool Due() const;
  // The line for Columns columns, at most Columns - 1 characters wide (the
  // last column would wrap on some terminals); marks it drawn.
  std::string Take(int Columns);
  // The next drawing need not wait (after a question the line comes back at once).
  void AllowNow() { FAllow = true; }
  // While a question waits for the user, the time does not count for the speed.
  void Hold(bool On);

  // The line as it would be drawn now, without marking it drawn.
  std::string Render(int Columns) const;
  // The figures it shows: the number of the file named last, the bytes
  // done of that file and of the whole run.
  uint64_t FileNumber() const { return FIndex; }
  int64_t FileDone() const { return FFile.Done; }
  int64_t RunDone() const;

 private:
  // One file's bytes; Done and Counted only grow.
  struct TFigures {
    int64_t Done = 0, Total = -1;
    int64_t Counted = 0;  // what it adds to the run's bytes so far
    bool Busy = false;    // a slot's file is running
    void Note(int64_t ADone, int64_t ATotal);
    int64_t Whole() const;  // what it adds once it has ended
  };
  int64_t Now() const;

  TClock FNow;
  uint64_t FFiles = 0, FIndex = 0;
  int64_t FRunTotal = -1;
  int64_t FEnded = 0;  // bytes of the files that have ended
  TFigures FFile;      // the file named last
  int FFileSlot = -1;  // the slot it runs on
  bool FFileEnded = false;
  std::vector<TFigures> FSlots;
  int64_t FStart = 0;  // when the run began, for the speed
  bool FMarquee = false;
  std::string FName, FMarqueeText;
  bool FChanged = false, FAllow = true;
  int64_t FLastDraw = 0;
  bool FHeld = false;
  int64_t FHeldSince = 0;
};

// "1:05", "1:02:03"; empty for a negative count.
std::string ClockText(int64_t Seconds);

}  // namespace tsr::cli
