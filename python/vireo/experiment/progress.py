"""A progress bar with the time left, on stderr."""

import sys
import time


def _clock(seconds):
    seconds = int(round(seconds))
    return f"{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class Progress:
    """Counts the cells of this run. The time left comes from this run's pace; cells taken from
    an earlier run count as done but say nothing about the pace. On a terminal the bar is
    redrawn in place; otherwise a line is printed at every tenth of the work."""

    WIDTH = 30

    def __init__(self, count, already=0, total=None, enabled=True, stream=None):
        self.count = count
        self.already = already
        self.total = total if total is not None else count
        self.done = 0
        self.enabled = enabled
        self.stream = stream or sys.stderr
        self.tty = self.stream.isatty()
        self.start = time.monotonic()
        self._last_tenth = -1
        self._draw()

    def advance(self, n=1):
        self.done += n
        self._draw()

    def line(self):
        finished = self.already + self.done
        share = finished / self.total if self.total else 1.0
        filled = int(share * self.WIDTH)
        elapsed = time.monotonic() - self.start
        if self.done:
            eta = _clock(elapsed / self.done * (self.count - self.done))
        else:
            eta = "--:--"
        return (
            f"[{'#' * filled}{'.' * (self.WIDTH - filled)}] {finished}/{self.total} cells "
            f"{share:4.0%}  elapsed {_clock(elapsed)}  ETA {eta}"
        )

    def _draw(self):
        if not self.enabled:
            return
        if self.tty:
            self.stream.write("\r" + self.line() + "\033[K")
            self.stream.flush()
            return
        tenth = self.done * 10 // self.count if self.count else 10
        if tenth != self._last_tenth:
            self._last_tenth = tenth
            self.stream.write(self.line() + "\n")
            self.stream.flush()

    def close(self):
        if self.enabled and self.tty:
            self.stream.write("\n")
            self.stream.flush()
