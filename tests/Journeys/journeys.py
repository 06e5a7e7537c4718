#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""User journeys through vantrel: a photographer's first hour, with real X input events.

Run one or more:  journeys.py --app build/src/App/vantrel --fixtures ../shared/fixtures scroll rate
Environment:
  VANTREL_JOURNEY_SEED            seed of the random run (default 113)
  VANTREL_JOURNEY_RANDOM_SECONDS  length of the random run (default 45)
  VANTREL_JOURNEY_RANDOM_STEPS    stop the random run after this many steps (to replay a seed)
  VANTREL_JOURNEY_GDB=1           run vantrel under gdb: a crash prints its backtrace
  VANTREL_JOURNEY_KEEP=1          keep screenshots and logs of passing journeys too
  VANTREL_JOURNEY_CLOUD_USER      the shared-folder user driver that plays the other user
"""

import ctypes
import hashlib
import json
import math
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness import (MAIN_WINDOW_NAME, MAIN_WINDOW_TITLE, SCREEN_HEIGHT, SCREEN_WIDTH,  # noqa: E402
                     FastInput, JourneyFailure, JourneySkipped, run_journeys)

SIDECAR_RATING = "-XMP-xmp:Rating"
SIDECAR_LABEL = "-XMP-xmp:Label"


# ---------------------------------------------------------------------------------------
# Where things are in the main window


class MainWindow:
    """The browser window's regions, measured on the screen: the sidebar is 250 points wide,
    the menu bar and the toolbar end 73 points down, the grid fills the centre column (whose
    right edge moves when the log panel opens) less its 12-point scroll bar."""

    SIDEBAR = 251
    TOOLBAR_ROW = 66      # a row inside the toolbar, below its buttons' labels
    GRID_TOP = 74
    SCROLLBAR = 12
    LINE = (58, 58, 58)   # the lines between cells

    def __init__(self, session, shot=None):
        self.s = session
        self.window = session.main_window
        self.x, self.y, self.w, self.h = session.geometry(self.window)
        self.measure(shot)

    def measure(self, shot=None):
        shot = shot or self.s.grab()
        row = self.y + self.TOOLBAR_ROW
        toolbar = shot.pixel(self.x + self.SIDEBAR + 3, row)
        right = self.x + self.w - 1
        while right > self.x + self.SIDEBAR + 200 and shot.pixel(right, row) != toolbar:
            right -= 1
        self.centre_right = right  # the centre column's last pixel
        left, top = self.x + self.SIDEBAR + 1, self.y + self.GRID_TOP
        self.grid = (left, top, right - self.SCROLLBAR - left, self.y + self.h - top)
        return self

    def grid_centre(self):
        x, y, w, h = self.grid
        return x + w // 2, y + h // 2

    def log_button(self):
        """The toolbar's last button, Show Log / Hide Log, at the centre column's right end."""
        return self.centre_right - 56, self.y + 45

    def cells(self, shot):
        """The columns and rows of whole cells on screen, found from the lines between cells."""
        x0, y0, w, h = self.grid

        def is_line(p):
            return all(abs(p[i] - self.LINE[i]) <= 3 for i in range(3))

        xs = [x for x in range(x0, x0 + w)
              if sum(is_line(shot.pixel(x, y)) for y in range(y0, y0 + h, 7)) >= h // 7 // 3]
        ys = [y for y in range(y0, y0 + h)
              if sum(is_line(shot.pixel(x, y)) for x in range(x0, x0 + w, 7)) >= w // 7 // 3]

        def spans(lines):
            return [(a, b) for a, b in zip(lines, lines[1:]) if b - a >= 30]

        return spans(xs), spans(ys)

    def scroll_thumb(self, shot, session=None, timeout=10):
        """Top and bottom of the grid's scroll-bar thumb: where the scroll offset shows on
        screen, whatever the thumbnails are doing. Given the session, a thumb not drawn yet
        (a busy machine lays the grid out late) is waited for on fresh screenshots."""
        x = self.centre_right - self.SCROLLBAR // 2
        _, top, _, height = self.grid
        deadline = time.monotonic() + timeout
        while True:
            ys = [y for y in range(top, top + height) if shot.pixel(x, y)[0] >= 105]
            if ys:
                return ys[0], ys[-1]
            if session is None or time.monotonic() > deadline:
                raise JourneyFailure("no scroll-bar thumb beside the grid")
            time.sleep(0.3)
            shot = session.grab()

    SELECTION = (77, 153, 255)  # the ring round the selected cell

    def selected_cell(self, shot):
        """Centre of the selection ring on screen, or None."""
        ring = selection_ring(self, shot)
        return None if ring is None else ((ring[0] + ring[2]) // 2, (ring[1] + ring[3]) // 2)

    def cell_centre(self, shot, column, row):
        cols, rows = self.cells(shot)
        if column >= len(cols) or row >= len(rows):
            raise JourneyFailure(f"the grid shows {len(cols)} columns and {len(rows)} rows of whole cells; "
                                 f"wanted cell ({column}, {row})")
        return (cols[column][0] + cols[column][1]) // 2, (rows[row][0] + rows[row][1]) // 2


def selection_ring(main, shot):
    """Left, top, right and bottom of the selection ring on screen, or None."""
    x0, y0, w, h = main.grid
    # Exactly the ring's colour: the blue chat button's soft edge comes close to it.
    hits = [(x, y) for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)
            if all(abs(shot.pixel(x, y)[i] - main.SELECTION[i]) <= 3 for i in range(3))]
    if len(hits) < 20:
        return None
    xs, ys = [p[0] for p in hits], [p[1] for p in hits]
    return min(xs), min(ys), max(xs), max(ys)


def open_folder(s, folder, label="folder open", on_line=None):
    s.launch(folder, on_line=on_line)
    s.step(f"vantrel started on {folder.name}")
    main = MainWindow(s)
    s.wait_for(lambda: s.grab().distinct_colours(main.grid, step=8) > 40, "thumbnails in the grid", timeout=40,
               interval=0.3)
    shot = s.settle(label, rect=main.grid, timeout=30)
    s.check_alive("start-up")
    main.measure(shot)  # the window's final layout, with the log panel where it opened
    cols, rows = main.cells(shot)
    if not cols or not rows:
        raise JourneyFailure("no thumbnails on screen after start-up")
    s.step(f"grid shows {len(cols)} columns x {len(rows)} rows")
    return main, shot


def thread_time_slice(pid, tid):
    """A thread's time slice in nanoseconds, as the kernel reports it, or None."""
    try:
        text = Path(f"/proc/{pid}/task/{tid}/sched").read_text()
    except OSError:
        return None
    found = re.search(r"^se\.slice\s*:\s*(\d+)", text, re.MULTILINE)
    return int(found.group(1)) if found else None


def kernel_takes_chosen_slices():
    """Whether a thread may choose its own time slice (Linux 6.12 on): tried on a thread of
    this script, which then ends."""
    libc = ctypes.CDLL(None, use_errno=True)
    chosen = []

    def attempt():
        # struct sched_attr: size, policy, flags, nice, priority, runtime, deadline, period.
        attr = ctypes.create_string_buffer(struct_pack_sched_attr(os.getpriority(os.PRIO_PROCESS, 0), 250000))
        read = ctypes.create_string_buffer(56)
        if libc.syscall(314, 0, attr, 0) == 0 and libc.syscall(315, 0, read, 56, 0) == 0:
            chosen.append(int.from_bytes(read.raw[24:32], "little"))

    thread = threading.Thread(target=attempt)
    thread.start()
    thread.join()
    return chosen == [250000]


def struct_pack_sched_attr(nice, runtime):
    return (56).to_bytes(4, "little") + bytes(4) + bytes(8) + nice.to_bytes(4, "little", signed=True) + bytes(4) + \
        runtime.to_bytes(8, "little") + bytes(24)


def check_window_thread_slices(s):
    """The window's thread runs in short time slices, so that a frame gets a processor as soon
    as it is asked for beside thumbnails made on every one."""
    app = s.current
    own = thread_time_slice(os.getpid(), threading.get_native_id())
    window = thread_time_slice(app.pid, app.pid)
    if own is None or window is None or not kernel_takes_chosen_slices():
        s.step("this kernel has no time slices of a thread's choosing: not checked")
        return
    if not window < own:
        raise JourneyFailure(f"the window's thread runs in slices of {window} ns, the default being {own} ns")
    s.step(f"the window's thread runs in slices of {window} ns (default {own} ns)")


def large_folder(s, name, count=1000):
    """A folder of `count` photos (copies of the fixture JPEGs), for the journeys through
    large folders."""
    return s.photo_folder(name, count)


def expect_changed(s, before, after, rect, what, minimum=500):
    changed = before.changed_pixels(after, rect)
    s.step(f"{what}: {changed} pixels changed")
    if changed < minimum:
        raise JourneyFailure(f"{what}: the screen did not change ({changed} pixels)")
    return changed


def sidecar(folder, photo):
    return folder / (Path(photo).stem + ".xmp")


def photo_names(folder):
    return sorted(p.name for p in folder.iterdir() if p.suffix.lower() != ".xmp")


def ratings(s, folder):
    """{photo stem: (rating, label)} of every sidecar in the folder."""
    read = s.xmps(sorted(folder.glob("*.xmp")), SIDECAR_RATING, SIDECAR_LABEL)
    return {Path(path).stem: (values.get("Rating"), values.get("Label")) for path, values in sorted(read.items())}


def wait_rating(s, folder, photo, rating=None, label=None, timeout=15, what=""):
    path = sidecar(folder, photo)

    def matches():
        values = s.xmp(path, SIDECAR_RATING, SIDECAR_LABEL)
        ok = True
        if rating is not None:
            ok = ok and (values.get("Rating", 0) or 0) == rating
        if label is not None:
            ok = ok and (values.get("Label") or "") == label
        return (values or {"sidecar": "none"}) if ok else None

    try:
        return s.wait_for(matches, f"{what or 'sidecar'} of {photo}: rating {rating} label {label!r}", timeout)
    except JourneyFailure as error:
        raise JourneyFailure(f"{error}; sidecars now: {ratings(s, folder)}")


# ---------------------------------------------------------------------------------------
# Journeys


def journey_scroll(s):
    """A 200-photo folder: the wheel, the arrows across rows, Page Down/Up, Home/End, zoom.
    The scroll bar's thumb tells where the grid stands."""
    folder = s.photo_folder("Scroll", 200)
    names = photo_names(folder)
    main, top = open_folder(s, folder)
    check_window_thread_slices(s)
    cx, cy = main.grid_centre()

    def thumb(label):
        shot = s.settle(label, rect=main.grid)
        s.check_alive(label)
        position = main.scroll_thumb(shot, s)
        s.step(f"{label}: scroll thumb at {position[0]}-{position[1]}")
        return shot, position

    s.step("first click selects the first photo")
    s.click(*main.cell_centre(top, 0, 0))
    top, at_top = thumb("first selected")
    cols, rows = main.cells(top)

    s.step("wheel: one notch down")
    s.wheel(cx, cy, down=True, notches=1)
    s.pause(0.3)
    s.check_alive("the first wheel notch over the grid")
    one = s.settle("one notch down", rect=main.grid)
    expect_changed(s, top, one, main.grid, "one wheel notch")
    s.step("wheel: 19 more notches down")
    s.wheel(cx, cy, down=True, notches=19)
    down, after_down = thumb("20 notches down")
    if not after_down[0] > at_top[0]:
        raise JourneyFailure("20 wheel notches down did not scroll the grid")
    s.step("wheel: 10 notches up")
    s.wheel(cx, cy, down=False, notches=10)
    up, after_up = thumb("10 notches up")
    if not at_top[0] < after_up[0] < after_down[0]:
        raise JourneyFailure(f"10 notches up after 20 down: thumb at {after_up}, was {after_down}, top {at_top}")

    s.step("Home, then Down past the last visible row")
    s.key("Home")
    home, position = thumb("Home")
    if position != at_top:
        raise JourneyFailure(f"Home did not scroll to the top: thumb at {position}, top is {at_top}")
    for i in range(len(rows) + 2):
        s.key("Down")
        s.pause(0.15)
        s.check_alive(f"Down arrow {i + 1} (the grid shows {len(rows)} rows)")
    below, position = thumb("Down past the last row")
    if not position[0] > at_top[0]:
        raise JourneyFailure("Down past the last visible row did not scroll the selection into view")
    selected = names[len(cols) * (len(rows) + 2)]
    s.step("Right and Left across the row ends")
    for key in ["Right"] * (len(cols) + 1) + ["Left"] * (len(cols) + 1):
        s.key(key)
        s.pause(0.1)
        s.check_alive(f"{key} arrow")

    s.step("Page Down, Page Up, End, Home: the grid scrolls, the selection stays")
    s.key("Home")
    thumb("Home again")
    s.key("Next")
    _, position = thumb("Page Down")
    if not position[0] > at_top[0]:
        raise JourneyFailure("Page Down did not scroll")
    page = position[0] - at_top[0]
    s.key("Next")
    _, position = thumb("Page Down twice")
    if not position[0] > at_top[0] + page:
        raise JourneyFailure("a second Page Down did not scroll further")
    s.key("Prior")
    _, position = thumb("Page Up")
    if abs(position[0] - (at_top[0] + page)) > 2:
        raise JourneyFailure(f"Page Up after two Page Downs is not one page down: thumb at {position}")
    s.key("End")
    _, position = thumb("End")
    if position[1] < main.grid[1] + main.grid[3] - 3:
        raise JourneyFailure(f"End did not scroll to the end: thumb at {position}")
    s.key("ctrl+Home")
    _, position = thumb("Ctrl+Home")
    if position != at_top:
        raise JourneyFailure(f"Ctrl+Home did not scroll to the top: thumb at {position}")
    s.key("ctrl+End", "Home")
    _, position = thumb("Ctrl+End, Home")
    if position != at_top:
        raise JourneyFailure(f"Home after Ctrl+End is not at the top: thumb at {position}")
    s.step(f"1 rates the selection, which must still be {selected}")
    s.key("1")
    wait_rating(s, folder, selected, rating=1, what="1 star on the photo selected before the page keys")
    others = [stem for stem in ratings(s, folder) if stem != Path(selected).stem]
    if others:
        raise JourneyFailure(f"the page keys moved the selection: 1 star went to {others}")

    s.step("Ctrl+minus: smaller thumbnails")
    s.key("ctrl+minus")
    smaller, position = thumb("Ctrl+minus")
    expect_changed(s, home, smaller, main.grid, "Ctrl+minus")
    s.key("ctrl+minus", "ctrl+minus")
    _, smallest = thumb("Ctrl+minus twice more")
    if not (smallest[1] - smallest[0]) > (at_top[1] - at_top[0]):
        raise JourneyFailure("three Ctrl+minus did not make the thumbnails smaller (the thumb did not grow)")
    s.step("Ctrl+plus: larger thumbnails")
    s.key("ctrl+plus")
    _, larger = thumb("Ctrl+plus")
    if not (larger[1] - larger[0]) < (smallest[1] - smallest[0]):
        raise JourneyFailure("Ctrl+plus did not make the thumbnails larger")
    s.key("ctrl+equal", "ctrl+equal", "ctrl+equal")
    thumb("Ctrl+equal three times")
    s.step("wheel over the zoomed grid")
    s.wheel(cx, cy, down=True, notches=5)
    thumb("5 notches down after zooming")

    s.step("the cache holds levels of the photos the grid showed")
    levels = s.wait_for(lambda: (lambda found: found if len(found) >= 20 else None)(
        [k for k, v in s.cache_levels().items() if v]),
        "cache levels of at least 20 photos under XDG_CACHE_HOME/Plumbrook", timeout=60, interval=1)
    s.step(f"{len(levels)} photos have cached levels")
    s.quit_app()


FRAME_LINE = re.compile(r"^grid frame (\d+) scroll (-?\d+) cells (\d+) paint_us (\d+) images (\d+)")


def journey_scroll1000(s):
    """1,000 photos: single wheel notches, then the wheel turned a notch every 16 ms for a few
    seconds, down and back up. The program logs each grid frame (VANTREL_GRID_FRAME_LOG); the
    journey reports how many frames it drew and how long they took, how long the cells a notch
    brought into view took to show their images and how long the screen took to fill after the
    wheel stopped (all frames and times in scroll-times.txt among the artifacts, kept on a
    failure or with VANTREL_JOURNEY_KEEP=1), and checks
    that the grid moved, kept painting and never showed an empty screen. It asserts no frame
    rate nor fill time: a loaded machine sets those."""
    folder = large_folder(s, "Thousand")
    # (arrival time, frame number, scroll offset, cells, paint microseconds, cells with their image)
    frames = []
    fills = []  # (what, seconds until every cell on screen showed its image)

    def on_line(app, line):
        found = FRAME_LINE.match(line)
        if found:
            frames.append((time.monotonic(),) + tuple(int(v) for v in found.groups()))

    s.env["VANTREL_GRID_FRAME_LOG"] = "1"
    main, top = open_folder(s, folder, on_line=on_line)
    cx, cy = main.grid_centre()
    at_top = main.scroll_thumb(top, s)

    def blank(shot):
        """No cells on screen: neither the lines between them nor any picture."""
        cols, rows = main.cells(shot)
        return not cols or not rows or shot.distinct_colours(main.grid, step=8) < 8

    def median(values):
        return sorted(values)[len(values) // 2] if values else float("nan")

    def filled_since(since, where=lambda scroll: True):
        """The arrival of the first frame after `since` whose cells all show their images."""
        for f in list(frames):
            if f[0] >= since and f[3] > 0 and f[5] == f[3] and where(f[2]):
                return f[0]
        return None

    def notch_fill(label):
        before = frames[-1][2] if frames else 0
        notched = time.monotonic()
        s.wheel(cx, cy, down=True, notches=1)
        done = s.wait_for(lambda: filled_since(notched, lambda scroll: scroll > before),
                          f"{label}: the cells the notch brought into view show their images", timeout=30)
        fills.append((label, done - notched))

    def scroll(down, notches, label):
        before = len(frames)
        shots = []
        worker = threading.Thread(target=s.wheel, args=(cx, cy), kwargs=dict(down=down, notches=notches, delay_ms=16))
        started = time.monotonic()
        worker.start()
        while worker.is_alive():
            time.sleep(0.7)
            shots.append(s.screenshot(f"{label} while scrolling"))
        worker.join()
        seconds = time.monotonic() - started
        # The wheel's end as the grid saw it: its last frame at a new offset.
        stopped, offset = started, None
        for f in frames[before:]:
            if f[2] != offset:
                stopped, offset = f[0], f[2]
        done = s.wait_for(lambda: filled_since(stopped), f"{label}: the screen fills after the wheel stopped",
                          timeout=60)
        fills.append((f"{label}, after the wheel stopped", done - stopped))
        s.pause(0.3)
        drawn = frames[before:]
        s.check_alive(label)
        if len(drawn) < 10:
            raise JourneyFailure(f"{label}: {notches} wheel notches in {seconds:.1f} s drew {len(drawn)} grid frames")
        offsets = [f[2] for f in drawn]
        paints = sorted(f[4] / 1000 for f in drawn)
        span = drawn[-1][0] - drawn[0][0]
        shown = sum(f[5] for f in drawn) / max(sum(f[3] for f in drawn), 1)
        s.step(f"{label}: {notches} notches in {seconds:.1f} s, {len(drawn)} frames "
               f"({len(drawn) / max(span, 0.001):.0f} a second), scroll {offsets[0]} to {offsets[-1]}, "
               f"paint median {paints[len(paints) // 2]:.1f} ms, 90th percentile {paints[len(paints) * 9 // 10]:.1f} ms, "
               f"slowest {paints[-1]:.1f} ms; {shown:.0%} of the cells drawn showed their image; "
               f"the screen filled {fills[-1][1]:.2f} s after the wheel stopped")
        for i, shot in enumerate(shots):
            if blank(shot):
                raise JourneyFailure(f"{label}: screenshot {i + 1} taken while scrolling shows no cells")
        return offsets

    s.wait_for(lambda: filled_since(0), "the first screen shows its images", timeout=120)
    s.step("single wheel notches, each left to fill")
    for notch in range(5):
        notch_fill(f"notch {notch + 1}")
    s.step(f"a notch's cells filled in {median([t for _, t in fills]):.2f} s (median of {len(fills)})")

    s.step("wheel down, a notch every 16 ms")
    offsets = scroll(True, 200, "down")
    if not offsets[-1] > offsets[0] + 3000:
        raise JourneyFailure(f"200 notches down moved the grid from {offsets[0]} to {offsets[-1]} only")
    shot = s.settle("after scrolling down", rect=main.grid)
    position = main.scroll_thumb(shot, s)
    if not position[0] > at_top[0]:
        raise JourneyFailure("the scroll bar's thumb did not move down with the grid")
    if blank(shot):
        raise JourneyFailure("after scrolling down the grid shows no cells")

    s.step("wheel up, a notch every 16 ms")
    offsets = scroll(False, 120, "up")
    if not offsets[-1] < offsets[0]:
        raise JourneyFailure(f"120 notches up did not move the grid up (from {offsets[0]} to {offsets[-1]})")
    shot = s.settle("after scrolling up", rect=main.grid)
    if blank(shot):
        raise JourneyFailure("after scrolling up the grid shows no cells")

    times = s.artifacts / "scroll-times.txt"
    with open(times, "w") as out:
        paints = [f[4] / 1000 for f in frames]
        out.write(f"frames {len(frames)} paint_ms_median {median(paints):.2f} "
                  f"paint_ms_p95 {sorted(paints)[len(paints) * 95 // 100]:.2f}\n")
        for what, seconds in fills:
            out.write(f"fill {seconds:.3f} s: {what}\n")
        out.write("seconds frame scroll cells paint_us images\n")
        for f in frames:
            out.write(f"{f[0] - frames[0][0]:.3f} {f[1]} {f[2]} {f[3]} {f[4]} {f[5]}\n")
    s.step(f"frame and fill times in {times.name}: paint median {median(paints):.1f} ms over {len(frames)} frames")
    s.quit_app()


def journey_rate(s):
    """Stars with the digit keys, colour labels with 6-9, undo and redo: all in the sidecars."""
    folder = s.photo_folder("Rate", 60)
    names = photo_names(folder)
    main, top = open_folder(s, folder)

    s.step(f"select {names[0]}, press 3")
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.3)
    s.key("3")
    wait_rating(s, folder, names[0], rating=3, what="3 on the first photo")
    s.step(f"Right to {names[1]}, press 5 then 6 (red)")
    s.key("Right")
    s.pause(0.3)
    # Each key, then what the second photo's sidecar holds after it.
    for key, rating, label, what in [
            ("5", 5, None, "5 on the second photo"),
            ("6", 5, "Red", "red label"),
            ("9", 5, "Blue", "blue label"),
            ("ctrl+z", 5, "Red", "undo of the blue label"),
            ("ctrl+z", 5, "", "undo of the red label"),
            ("ctrl+z", 0, "", "undo of the 5 stars"),
            ("ctrl+shift+z", 5, None, "redo of the 5 stars")]:
        s.step(f"{key}: {what}")
        s.key(key)
        wait_rating(s, folder, names[1], rating=rating, label=label, what=what)
    wait_rating(s, folder, names[0], rating=3, what="the first photo keeps its 3 stars")

    s.step("Shift+click extends the selection over four photos; 2 rates them all")
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.2)
    s.xdo("keydown", "shift")
    columns = len(main.cells(top)[0])
    s.click(*main.cell_centre(top, 3 % columns, 3 // columns))
    s.xdo("keyup", "shift")
    s.pause(0.3)
    s.key("2")
    for name in names[:4]:
        wait_rating(s, folder, name, rating=2, what="2 on the range")
    s.key("ctrl+z")
    wait_rating(s, folder, names[0], rating=3, what="undo of the range rating")
    wait_rating(s, folder, names[2], rating=0, what="undo of the range rating")
    s.check_alive("rating and undo")
    for name in names[4:]:
        if sidecar(folder, name).exists():
            raise JourneyFailure(f"a sidecar appeared for {name}, which was never rated: {ratings(s, folder)}")

    s.step(f"Ctrl+A, then 4 and 5: all {len(names)} photos rated twice")
    s.key("ctrl+a")
    s.pause(0.3)
    s.key("4")
    s.pause(0.5)
    s.key("5")
    started = time.monotonic()
    s.wait_for(lambda: all((s.xmp(sidecar(folder, n), SIDECAR_RATING).get("Rating") == 5) for n in names[::7])
               and all(sidecar(folder, n).exists() for n in names),
               f"5 stars in the sidecars of all {len(names)} photos", timeout=60, interval=1)
    s.step(f"all rated in {time.monotonic() - started:.1f} s")
    s.quit_app()

    # A rating pressed just before Ctrl+Q: the program ends only once the sidecar holds it.
    # Each digit is new to the folder, so exactly one sidecar must hold it.
    for attempt, rating in enumerate([1, 4, 2]):
        main, top = open_folder(s, folder, f"start {attempt + 2}")
        cols, rows = main.cells(top)
        s.click(*main.cell_centre(top, attempt % len(cols), attempt // len(cols) % len(rows)))
        s.pause(0.3)
        rate_and_quit(s, folder, [str(rating)], rating, 1, f"{rating} and at once Ctrl+Q")
    main, top = open_folder(s, folder, "start 5")
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.3)
    s.key("ctrl+a")
    s.pause(0.3)
    rate_and_quit(s, folder, ["3"], 3, len(names), f"Ctrl+A, 3 and at once Ctrl+Q: all {len(names)} photos")


def rate_and_quit(s, folder, keys, rating, count, what):
    """The keys and Ctrl+Q at once; as soon as the program has ended (with status 0), exiftool
    finds `rating` in the sidecars of `count` photos."""
    app = s.current
    s.step(what)
    s.activate(s.main_window)
    s.key(*keys, "ctrl+q", delay_ms=10)
    code = app.wait_exit(30)
    if code is None:
        raise JourneyFailure(f"{what}: vantrel did not quit within 30 s; {s.dump_stacks(app)}")
    app.reader.join(timeout=5)
    s.keep_logs()
    if code != 0:
        raise JourneyFailure(f"{what}: the quit ended with {app.describe_exit()}")
    found = ratings(s, folder)
    rated = sorted(stem for stem, (value, _) in found.items() if value == rating)
    s.step(f"{len(rated)} sidecars hold {rating} stars once the program has ended")
    if len(rated) != count:
        raise JourneyFailure(f"{what}: {len(rated)} sidecars hold {rating} stars after the quit, not {count}; "
                             f"sidecars now: {found}")


# Orientation after a quarter turn clockwise, for every EXIF orientation; counter-clockwise is
# the inverse.
TURNED_CLOCKWISE = {1: 6, 6: 3, 3: 8, 8: 1, 2: 7, 7: 4, 4: 5, 5: 2}
TURNED_COUNTER_CLOCKWISE = {after: before for before, after in TURNED_CLOCKWISE.items()}


def shown_orientation(s, folder, photo):
    """The orientation the program shows a photo in: its sidecar's, else the file's own."""
    return (orientation(s, folder, photo) or s.xmp(folder / photo, "-EXIF:Orientation").get("Orientation") or 1)


def quit_by(s, fast, app, how, what):
    """Ends the running program the way `how` says, right after the keys before it: Ctrl+Q or
    the window manager's close button through the same X connection as the keys, so that the
    program gets them in one batch as from a quick hand, or SIGTERM (logging out). It must end
    by itself, with status 0."""
    if how == "ctrl+q":
        s.replay.write("xdotool key ctrl+q\n")
        fast.key("ctrl+q")
    elif how == "close":
        s.close_window(s.main_window)
    else:
        s.replay.write(f"kill -TERM {app.pid}\n")
        os.kill(app.pid, signal.SIGTERM)
    code = app.wait_exit(30)
    if code is None:
        raise JourneyFailure(f"{what}: vantrel did not end within 30 s; {s.dump_stacks(app)}")
    app.reader.join(timeout=5)
    s.keep_logs()
    if code != 0:
        raise JourneyFailure(f"{what}: it ended with {app.describe_exit()}")


def select_photo(s, main, index):
    """Selects the photo at `index` in the grid's order: Home, a click on the first, then Right
    (a start restores the last selection and scrolls to it)."""
    s.activate(s.main_window)
    s.key("Home")
    top = s.settle("grid at the top", rect=main.grid, timeout=10)
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.3)
    if index:
        s.key(*["Right"] * index)
        s.pause(0.3)


def journey_quit_at_once(s):
    """A colour label or a turn, then at once Ctrl+Q, the close button or SIGTERM: the sidecar
    holds it as soon as the program has ended. Twelve rounds, each on a program started right
    after the previous one ended (which must open its window and stay): labels and turns by
    key and from the menu bar, on one photo or, with Ctrl+A, on all of them, in the grid and in
    the full-screen viewer (a turn by key and by the menu bar, a label from its context menu).
    Then a start while the program asked to quit is still busy opens its own window, for each
    way of quitting. Last, the editor open over the grid: Ctrl+Q quits from it, and the edit
    history holds the version of that session."""
    folder = s.photo_folder("QuitAtOnce", 12, extras=[("z_sample1.dng", "hdrmerge-0.5+git20200117/sample1.dng")])
    names = photo_names(folder)
    labels = {}
    turned = {name: shown_orientation(s, folder, name) for name in names}
    fast = FastInput(s.grabber)
    problems = []
    # (where, keys, photo index or None for Ctrl+A, how to quit). The first key tells what
    # the round does: a digit toggles a label, "menu:<label>" sets one from the viewer's
    # context menu, any other a turn.
    rounds = [
        ("grid", ["6"], 0, "ctrl+q"), ("grid", ["ctrl+r"], 1, "ctrl+q"), ("grid", ["7"], 2, "close"),
        ("grid", ["ctrl+shift+r"], 3, "close"), ("grid", ["8"], 4, "sigterm"),
        ("grid", ["ctrl+bracketright"], 5, "sigterm"), ("grid", ["9"], None, "ctrl+q"),
        ("grid", ["ctrl+r"], None, "ctrl+q"), ("grid", ["6"], 0, "close"), ("grid", ["ctrl+bracketleft"], 6, "ctrl+q"),
        ("viewer", ["ctrl+bracketright"], 7, "ctrl+q"), ("viewer", ["ctrl+r"], 8, "close"),
        ("viewer", ["menu:Red"], 9, "ctrl+q")]
    for number, (where, keys, index, how) in enumerate(rounds, 1):
        whom = names[index] if index is not None else "every photo"
        what = f"round {number}: {'+'.join(keys)} on {whom} in the {where}, then {how}"
        main, _ = open_folder(s, folder, f"start {number}")
        app = s.current
        select_photo(s, main, index or 0)
        targets = [names[index]] if index is not None else names
        if index is None:
            s.key("ctrl+a")
            s.pause(0.3)
        if where == "viewer":
            s.key("Return")
            s.settle(f"{what}: viewer open", timeout=20)
        s.step(what)
        from_menu = keys[0].startswith("menu:")
        if from_menu:
            without_menu = s.program_windows(app)
            s.click(*main.grid_centre(), button=3)
            s.wait_for(lambda: s.program_windows(app) - without_menu, f"{what}: the context menu open",
                       timeout=10, interval=0.05)
            # The menu: five ratings, No Rating, Color Label, whose submenu starts with Red.
            keys = ["Down"] * 7 + ["Right", "Return"]
        before = s.grab()
        s.replay.write(f"xdotool key {' '.join(keys)}\n")
        for key in keys:
            fast.key(key)
        if from_menu:
            # Keys pressed while a menu still holds the keyboard are the menu's: the quit comes
            # at once after the menu has let go, as a hand's would after seeing it close.
            s.wait_for(lambda: not (s.program_windows(app) - without_menu), f"{what}: the menu closed",
                       timeout=10, interval=0.02)
        if how == "sigterm":
            # A signal is not in the order of the key events: the program must have taken the key.
            s.wait_for(lambda: s.grab().changed_pixels(before, main.grid) > 50, f"{what}: the cell changed",
                       timeout=10, interval=0.05)
        quit_by(s, fast, app, how, what)
        action = rounds[number - 1][1][0]
        if action.isdigit() or action.startswith("menu:"):
            if action.isdigit():
                # The key sets the label on every target, or takes it off when all have it.
                label = LABEL_KEYS[int(action)]
                label = label if any(labels.get(n) != label for n in targets) else ""
            else:
                label = action.split(":")[1]
            expected = {name: label for name in targets}
            held = {n: s.xmp(sidecar(folder, n), SIDECAR_LABEL).get("Label") or "" for n in targets}
            labels.update(held)
        else:
            turn = TURNED_CLOCKWISE if action in ("ctrl+r", "ctrl+bracketright") else TURNED_COUNTER_CLOCKWISE
            expected = {name: turn[turned[name]] for name in targets}
            held = {n: shown_orientation(s, folder, n) for n in targets}
            turned.update(held)
        # Every round is checked and every lost action told at the end; the next round goes on
        # from what the sidecars hold.
        lost = {n: value for n, value in held.items() if value != expected[n]}
        if lost:
            problems.append(f"{what}: lost in {len(lost)} of {len(targets)} sidecars (they hold {lost}, "
                            f"not {[expected[n] for n in lost]})")
        s.step(f"{what}: kept in {len(targets) - len(lost)} of {len(targets)} sidecars")

    if problems:
        raise JourneyFailure("; ".join(problems))

    # Asked to quit while its machine is busy (held here with SIGSTOP), the program has not
    # ended yet when the user starts it again: the start must not hand its folder to the
    # program that is going, which would leave no window at all.
    other = s.photo_folder("QuitAtOnceNext", 3)
    for how in ("close", "sigterm", "ctrl+q"):
        what = f"a start while the program asked to quit by {how} is still busy"
        open_folder(s, folder, f"start before {how}")
        going = s.current
        os.kill(going.pid, signal.SIGSTOP)
        try:
            if how == "close":
                s.close_window(s.main_window)
            elif how == "sigterm":
                os.kill(going.pid, signal.SIGTERM)
            else:
                s.replay.write("xdotool key ctrl+q\n")
                fast.key("ctrl+q")
            fresh = s.launch(other, wait_window=False)
            if fresh.wait_for_line(r"has not answered yet", timeout=30) is None:
                raise JourneyFailure(f"{what}: the start did not wait for it ({fresh.describe_exit()})")
        finally:
            os.kill(going.pid, signal.SIGCONT)
        if going.wait_exit(30) != 0:
            raise JourneyFailure(f"{what}: the program asked to quit ended with {going.describe_exit()}")
        s.current = fresh
        s.main_window = s.wait_window(MAIN_WINDOW_TITLE, timeout=60)
        s.step(f"{what}: the start opened its own window")
        s.quit_app()

    s.step("the editor open over the grid: a change, then Ctrl+Q in the editor")
    main, _ = open_folder(s, folder, "start with the editor")
    app = s.current
    select_photo(s, main, names.index("z_sample1.dng"))
    s.key("Return")
    editor = s.wait_window("z_sample1", timeout=30)
    ex, ey, ew, eh = s.geometry(editor)
    shot = s.settle("editor open", timeout=40, interval=0.5)
    panel_left = ex + ew - 280
    stack_top = ey + find_stack_top(shot, panel_left, ex + ew, ey, eh)
    track_y = stack_top + 8 + 13
    track_left, track_right = panel_left + 16 + 96, ex + ew - 16 - 40
    middle = (track_left + track_right) // 2
    s.drag(middle, track_y, middle + (track_right - middle) // 2, track_y, steps=15)
    xmp = sidecar(folder, "z_sample1.dng")
    s.wait_for(lambda: s.xmp(xmp, "-XMP-crs:Exposure2012").get("Exposure2012"), "the exposure in the DNG's sidecar",
               timeout=20)
    history = s.data / "Plumbrook" / "EditHistory"
    versions = set(history.rglob("*.json")) if history.exists() else set()
    s.activate(editor)
    s.key("ctrl+q")
    code = app.wait_exit(30)
    if code is None:
        raise JourneyFailure(f"Ctrl+Q in the editor did not quit within 30 s; {s.dump_stacks(app)}")
    app.reader.join(timeout=5)
    s.keep_logs()
    if code != 0:
        raise JourneyFailure(f"Ctrl+Q in the editor ended with {app.describe_exit()}")
    added = (set(history.rglob("*.json")) if history.exists() else set()) - versions
    s.step(f"{len(added)} edit-history version(s) stored by the quit")
    if len(added) != 1:
        raise JourneyFailure(f"the quit from the editor stored {len(added)} edit-history versions, not 1")


def journey_viewer(s):
    """The full-screen viewer: open, step through 30 photos, rate from its menu, close; the
    grid's selection followed it."""
    folder = s.photo_folder("Viewer", 60)
    names = photo_names(folder)
    main, top = open_folder(s, folder)
    s.click(*main.cell_centre(top, 0, 0))
    top = s.settle("first selected", rect=main.grid)
    at_top = main.scroll_thumb(top, s)

    s.step("Return opens the viewer")
    s.key("Return")
    viewer = s.settle("viewer open")
    s.check_alive("opening the viewer")
    expect_changed(s, top, viewer, main.grid, "opening the viewer", minimum=20000)

    previous = viewer
    for i in range(1, 31):
        s.key("Right")
        s.pause(0.2)
        s.check_alive(f"viewer step {i} (to {names[i]})")
        if i % 5 == 0:
            shot = s.settle(f"viewer step {i}", timeout=10)
            expect_changed(s, previous, shot, None, f"viewer steps {i - 4}-{i}", minimum=50)
            previous = shot
    current = names[30]

    s.step(f"right-click: the viewer's menu rates {current} with 3 stars")
    cx, cy = main.grid_centre()
    s.click(cx, cy, button=3)
    s.pause(0.5)
    s.key("Down", "Down", "Down", "Return")
    wait_rating(s, folder, current, rating=3, what="3 stars from the viewer's menu")
    s.check_alive("rating from the viewer's menu")

    s.step("Esc closes the viewer; the grid scrolled to the photo shown last")
    s.key("Escape")
    grid = s.settle("viewer closed", rect=main.grid)
    s.check_alive("closing the viewer")
    position = main.scroll_thumb(grid, s)
    s.step(f"scroll thumb at {position[0]}-{position[1]}, was {at_top[0]}-{at_top[1]}")
    if not position[0] > at_top[0]:
        raise JourneyFailure("the grid did not scroll to the photo the viewer showed last")
    s.step(f"4 in the grid rates {current}: the selection followed the viewer")
    s.key("4")
    wait_rating(s, folder, current, rating=4, what="4 on the photo the viewer showed last")
    s.quit_app()


def journey_editor(s):
    """A DNG in the editor: Exposure, straighten, crop, undo of the crop, save."""
    folder = s.photo_folder("Editor", 8, extras=[("a_sample1.dng", "hdrmerge-0.5+git20200117/sample1.dng")])
    main, top = open_folder(s, folder)
    s.step("select the DNG, Return opens the editor")
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.3)
    s.key("Return")
    editor = s.wait_window("a_sample1", timeout=30)
    s.check_alive("opening the editor")
    ex, ey, ew, eh = s.geometry(editor)
    s.step(f"editor window {ew}x{eh} at {ex},{ey}")
    shot = s.settle("editor open", timeout=40, interval=0.5)
    s.check_alive("developing the DNG")
    panel_left = ex + ew - 280
    preview = (ex, ey, ew - 280, eh)
    # The Exposure slider is the panel's first row; its track runs from 96 pt after the
    # panel's inner margin to 40 pt before its right one.
    stack_top = ey + find_stack_top(shot, panel_left, ex + ew, ey, eh)
    track_y = stack_top + 8 + 13
    track_left, track_right = panel_left + 16 + 96, ex + ew - 16 - 40
    middle = (track_left + track_right) // 2

    xmp = sidecar(folder, "a_sample1.dng")
    s.step("drag the Exposure slider to the right")
    s.drag(middle, track_y, middle + (track_right - middle) // 2, track_y, steps=15)
    exposure = s.wait_for(lambda: s.xmp(xmp, "-XMP-crs:Exposure2012").get("Exposure2012"),
                          "crs:Exposure2012 in the DNG's sidecar after the slider drag", timeout=20)
    s.step(f"crs:Exposure2012 = {exposure}")
    if not 0 < float(exposure) <= 5:
        raise JourneyFailure(f"Exposure after a drag to the right is {exposure}")

    level = s.settle("exposure set", timeout=20)
    image = find_image_box(level, preview)
    ix, iy, iw, ih = image
    s.step(f"image shown at {image}")
    s.step("L, then a slanted line: straighten")
    s.move(ix + iw // 2, iy + ih // 2)
    s.key("l")
    line = (3 * iw // 5, iw // 25)
    start = (ix + iw // 5, iy + ih // 2)
    s.drag(*start, start[0] + line[0], start[1] + line[1], steps=15)
    # A busy machine may take a while to handle the release: the turn is due from the frame
    # that no longer draws the line, which is the one the release asked for.
    s.wait_for(lambda: not straighten_line_shown(s.grab(), start, line), "the straighten line gone after the release",
               timeout=60, interval=0.05)
    released = time.monotonic()
    # The line is made level: the photo turns the other way, counter-clockwise on screen.
    expected = -math.degrees(math.atan2(line[1], line[0]))
    check_preview_turn(s, level, image, expected, "right after the line", released + RIGHT_AWAY)
    angle = s.wait_for(lambda: straightening(s.xmp(xmp, "-XMP-crs:all")), "the straightening in the sidecar",
                       timeout=20)
    s.step(f"straightened by {angle}")
    check_preview_turn(s, level, image, expected, "once the straightened image is made", time.monotonic() + 20,
                       settle=True)

    s.step("C, drag the top-left corner inwards, Return: crop")
    image = find_image_box(s.settle("straightened", timeout=20), preview)
    ix, iy, iw, ih = image
    s.key("c")
    s.settle("crop mode", timeout=10)
    # The top-left handle, beside the floating Tools palette, which once lay over it.
    s.drag(ix + 1, iy + 1, ix + iw // 4, iy + ih // 4, steps=15)
    s.settle("crop dragged", timeout=10)
    s.key("Return")
    try:
        crop = s.wait_for(lambda: (lambda v: v if cropped(v) else None)(s.xmp(xmp, "-XMP-crs:all")),
                          "crs:CropLeft and CropTop inside the frame after the crop", timeout=20)
    except JourneyFailure as error:
        raise JourneyFailure(f"{error}; the sidecar has {s.xmp(xmp, '-XMP-crs:all')}")
    s.step(f"cropped: left {crop.get('CropLeft')} top {crop.get('CropTop')} HasCrop {crop.get('HasCrop')}")

    s.step("Ctrl+Z undoes the crop, not the straightening")
    problems = []
    s.key("ctrl+z")
    try:
        s.wait_for(lambda: (lambda v: v if not cropped(v) else None)(s.xmp(xmp, "-XMP-crs:all")),
                   "the crop gone from the sidecar after Ctrl+Z", timeout=10)
        undone = True
    except JourneyFailure as error:
        # Noted, and the journey goes on to save: a missing undo must not hide a fault there.
        problems.append(f"Ctrl+Z in the editor did not undo the crop ({error}; the sidecar has "
                        f"{s.xmp(xmp, '-XMP-crs:all')})")
        undone = False
    values = s.xmp(xmp, "-XMP-crs:all")
    if not straightening(values):
        raise JourneyFailure(f"Ctrl+Z after the crop also took back the straightening: {values}")

    s.step("Save")
    shot = s.screenshot("before save")
    s.click(ex + ew - 16 - (280 - 32 - 16) // 6, ey + eh - 44 + 16)
    s.wait_window("a_sample1", timeout=20, gone=True)
    s.check_alive("saving and closing the editor")
    values = s.xmp(xmp, "-XMP-crs:all")
    s.step(f"sidecar after save: {json.dumps(values, sort_keys=True)[:400]}")
    if not values.get("Exposure2012") or not straightening(values):
        raise JourneyFailure(f"exposure or straightening missing from the saved sidecar: {values}")
    if undone and cropped(values):
        raise JourneyFailure(f"the undone crop came back in the saved sidecar: {values}")
    if not undone and not cropped(values):
        raise JourneyFailure(f"the crop is missing from the saved sidecar: {values}")
    s.quit_app()
    if problems:
        raise JourneyFailure("; ".join(problems))


# How soon a turn must show in the editor's preview after the gesture that set it.
RIGHT_AWAY = 1.0


STRAIGHTEN_LINE = (255, 200, 0)  # the line drawn while straightening


def straighten_line_shown(shot, start, line, samples=20):
    """Whether the straighten line from `start` along `line` (dx, dy) is on the screen: most
    points along it have a pixel of its colour within two pixels up or down."""
    def near_line(x, y):
        return any(all(abs(shot.pixel(x, y + d)[i] - STRAIGHTEN_LINE[i]) <= 40 for i in range(3))
                   for d in range(-2, 3))
    points = [(int(start[0] + line[0] * (i + 0.5) / samples), int(start[1] + line[1] * (i + 0.5) / samples))
              for i in range(samples)]
    return sum(near_line(x, y) for x, y in points) >= samples // 2


def check_preview_turn(s, level, box, expected, when, deadline, settle=False):
    """The photo in the preview `box` shows the `level` screenshot turned by `expected` degrees
    (clockwise positive) by `deadline`: screenshots until the best-fitting turn is within
    0.75° of it and fits clearly better than no turn."""
    while True:
        shot = s.settle(f"turn {when}", timeout=20) if settle else s.grab()
        turn, fit, unturned = fitted_turn(level, shot, box)
        if abs(turn - expected) <= 0.75 and fit < 0.6 * unturned:
            if not settle:
                s.keep(shot, f"turned {when}")
            s.step(f"the preview shows a turn of {turn:+.2f}° (line asks {expected:+.2f}°) {when}; "
                   f"mismatch {fit:.1f} against {unturned:.1f} unturned")
            return
        if time.monotonic() > deadline or settle:
            s.keep(shot, f"no turn {when}")
            raise JourneyFailure(f"the preview {when} fits a turn of {turn:+.2f}° (mismatch {fit:.1f}, "
                                 f"{unturned:.1f} unturned), not the {expected:+.2f}° the line asks")
        s.pause(0.05)


def fitted_turn(level, shot, box):
    """The turn of the photo in `box` from `level` to `shot`, in degrees (clockwise positive,
    screen y down, about the box's centre, enlarged so no corner empties as straightening
    does), with its mean mismatch and the mismatch of no turn. Samples the middle half of the
    box, clear of the tool palette and the status caption."""
    x, y, w, h = box
    cx, cy = x + w / 2, y + h / 2
    samples = [(x + w * (0.25 + 0.5 * i / 29), y + h * (0.25 + 0.5 * j / 19)) for i in range(30) for j in range(20)]
    seen = [shot.pixel(int(px), int(py)) for px, py in samples]

    def mismatch(degrees):
        t = math.radians(degrees)
        c, sn = math.cos(t), math.sin(abs(t))
        scale = max(c + (h / w) * sn, c + (w / h) * sn)
        total = 0
        for (px, py), now in zip(samples, seen):
            dx, dy = px - cx, py - cy
            qx = cx + (math.cos(t) * dx + math.sin(t) * dy) / scale
            qy = cy + (-math.sin(t) * dx + math.cos(t) * dy) / scale
            was = level.pixel(int(qx), int(qy))
            total += sum(abs(now[k] - was[k]) for k in range(3))
        return total / len(samples)

    candidates = [d / 2 for d in range(-20, 21)]
    scores = {d: mismatch(d) for d in candidates}
    best = min(candidates, key=scores.get)
    return best, scores[best], scores[0.0]


def cropped(values):
    """A sidecar's crop starts inside the frame (the journey drags the top-left corner)."""
    return (float(values.get("CropLeft", 0) or 0) > 0.05 and float(values.get("CropTop", 0) or 0) > 0.05
            and values.get("HasCrop") not in (False, 0, "False"))


def straightening(values):
    """The straightening angle a sidecar records: the crop angle, or the editor's own property."""
    for key in ("CropAngle", "PBStraighten"):
        if values.get(key):
            return f"{key} {values[key]}"
    return None


def find_stack_top(shot, left, right, top, height):
    """The top of the editor panel's control stack: under the header, or under the scope
    when one is shown (a square the panel's width)."""
    scope_top = top + 66
    side = 280 - 32
    # A scope draws a frame; without it the slot is the panel's plain colour.
    if shot.distinct_colours((left + 16, scope_top, side, side), step=6) > 8:
        return 66 + side + 10
    return 56


def find_image_box(shot, preview):
    """The box of the photo inside the editor's preview: what differs from the preview's
    background along the preview's middle lines (clear of the floating tool palette in the
    top-left corner and the caption at the bottom)."""
    x, y, w, h = preview
    background = shot.pixel(x + 3, y + h // 2)
    mid_x, mid_y = x + w // 2 + 40, y + h // 2

    def differs(px, py):
        p = shot.pixel(px, py)
        return max(abs(p[i] - background[i]) for i in range(3)) > 10

    xs = [px for px in range(x, x + w) if differs(px, mid_y)]
    ys = [py for py in range(y, y + h) if differs(mid_x, py)]
    if not xs or not ys:
        raise JourneyFailure("no photo in the editor's preview")
    return xs[0], ys[0], xs[-1] - xs[0], ys[-1] - ys[0]


def journey_windows(s):
    """Settings, Published Galleries and the log: open and close with Esc, open again and close
    with Ctrl+W (each key must close the window on its own)."""
    folder = s.photo_folder("Windows", 20)
    main, top = open_folder(s, folder)
    problems = []

    def open_close(title, opener):
        # Each of the two keys on its own: open, press it, the window must be gone.
        for closer in ("Escape", "ctrl+w"):
            s.step(f"open {title}")
            opener()
            try:
                window = s.wait_window(f"^{title}$", timeout=10)
            except JourneyFailure as error:
                problems.append(str(error))
                return
            s.check_alive(f"opening {title}")
            s.screenshot(f"{title} open")
            s.activate(window)
            s.pause(0.3)
            s.key(closer)
            try:
                s.wait_window(f"^{title}$", timeout=3, gone=True)
                s.step(f"{closer} closed {title}")
            except JourneyFailure:
                problems.append(f"{closer} does not close {title}")
                s.close_window(window)  # the window manager's close button
                s.wait_window(f"^{title}$", timeout=5, gone=True)
            s.check_alive(f"closing {title}")

    def settings():
        s.activate(main.window)
        s.key("ctrl+comma")

    def galleries():
        # Share menu, its last item.
        s.activate(main.window)
        # The window a closed one uncovered may still be repainting on a busy machine.
        deadline = time.monotonic() + 10
        titles = menubar_titles(s.grab(), main)
        while len(titles) < 5 and time.monotonic() < deadline:
            s.pause(0.3)
            titles = menubar_titles(s.grab(), main)
        if len(titles) < 5:
            raise JourneyFailure(f"expected the menu bar's titles, found {len(titles)}")
        s.click(titles[4], main.y + 8)
        s.pause(0.5)
        s.key("Up", "Return")

    open_close("Settings", settings)
    open_close("Published Galleries", galleries)

    s.step("the log panel (shown at first start): Hide Log, then Show Log")
    s.activate(main.window)
    main.measure()
    s.click(*main.log_button())
    hidden = s.settle("Hide Log")
    s.check_alive("hiding the log")
    was_right = main.centre_right
    main.measure(hidden)
    if main.centre_right <= was_right + 100:
        problems.append("Hide Log did not hide the log panel")
    s.click(*main.log_button())
    again = s.settle("Show Log")
    s.check_alive("showing the log")
    main.measure(again)
    if main.centre_right >= was_right + 100:
        problems.append("Show Log did not show the log panel")
    s.quit_app()
    if problems:
        raise JourneyFailure("; ".join(problems))


def menubar_titles(shot, main):
    """Centres of the menu bar's titles, left to right: runs of text pixels on the bar's middle
    band, split where the gap is wider than the space between letters."""
    y0 = main.y + 3
    background = shot.pixel(main.x + main.w - 5, main.y + 8)
    columns = [x for x in range(main.x, main.x + main.w)
               if any(max(abs(shot.pixel(x, y)[i] - background[i]) for i in range(3)) > 60
                      for y in range(y0, y0 + 11))]
    runs = []
    for x in columns:
        if runs and x - runs[-1][1] <= 6:
            runs[-1][1] = x
        else:
            runs.append([x, x])
    return [(a + b) // 2 for a, b in runs]


CARD = (38, 38, 41)  # the log panel's cards, on its darker background


def xmp_tab_shows_a_photo(main, shot):
    """True when the log panel's XMP Data tab shows a photo's cards (its name, develop values,
    rating) rather than its "Select an image" line alone."""
    x0, x1 = main.centre_right + 10, main.x + main.w - 10
    y0 = main.y + main.GRID_TOP
    cards = sum(all(abs(shot.pixel(x, y)[i] - CARD[i]) <= 3 for i in range(3))
                for y in range(y0, y0 + 250, 2) for x in range(x0, x1, 2))
    return cards >= 1000


def journey_restart(s):
    """Quit and start again: the folder, scroll position and selection come back, and the XMP
    Data tab shows the selected photo. A crash while they are being restored is followed by a
    clean start."""
    folder = s.photo_folder("Restart", 60)
    names = photo_names(folder)
    (s.config / "Plumbrook").mkdir(parents=True, exist_ok=True)
    (s.config / "Plumbrook" / PREFERENCES).write_text(json.dumps({"selectedLogTab": LOG_TAB_XMP_DATA}))
    main, top = open_folder(s, folder)
    s.step("select the first photo, go down a few rows, mark the selection with 2 stars")
    s.click(*main.cell_centre(top, 0, 0))
    cols, rows = main.cells(top)
    for _ in range(len(rows) + 1):
        s.key("Down")
        s.pause(0.15)
        s.check_alive("Down arrow")
    s.key("2")
    selected = s.wait_for(lambda: [n for n in names if (s.xmp(sidecar(folder, n), SIDECAR_RATING)
                                                        .get("Rating") == 2)],
                          "the selected photo's 2 stars", timeout=15)
    if len(selected) != 1:
        raise JourneyFailure(f"2 stars went to {selected}, not one photo")
    selected = selected[0]
    s.step(f"selected {selected}")
    s.wait_for(lambda: xmp_tab_shows_a_photo(main, s.grab()), "the XMP Data tab showing the selected photo")
    s.pause(1.5)  # the scroll position is saved half a second after it settles
    scrolled = s.settle("before quit", rect=main.grid)
    s.quit_app()
    stored = defaults(s)
    directory = stored.get("com.plumbrook.lastDirectory")
    s.step(f"stored state: lastScrollOffset {stored.get('com.plumbrook.lastScrollOffset')}, lastDirectory "
           f"{directory.get('path') if isinstance(directory, dict) else directory}")
    if not (stored.get("com.plumbrook.lastScrollOffset") or 0) > 0:
        raise JourneyFailure(f"no scroll offset saved at quit: {sorted(stored)}")

    s.step("second launch without a folder: the state comes back")
    s.launch()
    main = MainWindow(s)
    limit = main.grid[2] * main.grid[3] // 10
    # The window restores the scroll position a moment after it shows the folder: on a quick
    # machine the screen can settle before that, so look again until it matches or time is up.
    deadline = time.monotonic() + 20
    while True:
        restored = s.settle("restored", rect=main.grid, timeout=30)
        s.check_alive("restoring the saved state")
        difference = scrolled.changed_pixels(restored, main.grid)
        if difference <= limit or time.monotonic() > deadline:
            break
        s.pause(0.5)
    s.step(f"restored grid differs from the grid at quit in {difference} pixels")
    if difference > limit:
        raise JourneyFailure(f"the grid after restart is not the grid at quit ({difference} pixels differ)")
    problems = []
    # The keys go where the window manager sends them: the program can only be asked to take
    # them once its window is the active one, as a photographer sees it.
    s.wait_for(lambda: s.active_window() == main.window, "the restored window active", timeout=15)
    s.key("5")
    try:
        wait_rating(s, folder, selected, rating=5, timeout=4, what="5 pressed right after the start")
    except JourneyFailure:
        s.screenshot("5 pressed right after the start")
        try:
            wait_rating(s, folder, selected, rating=5, timeout=15, what="5 pressed right after the start")
            problems.append("right after the start 5 took more than 4 s to reach the sidecar")
        except JourneyFailure:
            problems.append("right after the start the keys do not reach the grid (5 rated nothing until a click)")
    ring = main.selected_cell(restored)
    if ring is None:
        raise JourneyFailure("no selected cell on screen after the restart")
    # The selection is restored before the folder is listed: the tab must follow the listing.
    try:
        s.wait_for(lambda: xmp_tab_shows_a_photo(main, s.grab()), "the XMP Data tab showing the restored selection")
    except JourneyFailure:
        s.screenshot("the XMP Data tab after the restart")
        problems.append("after the restart the XMP Data tab shows no photo although one is selected")
    s.step("click the cell with the selection ring, press 5")
    s.click(*ring)
    s.pause(0.3)
    s.key("5")
    wait_rating(s, folder, selected, rating=5, what="5 stars on the cell shown selected after the restart")
    s.quit_app()

    s.step("third launch: SIGSEGV while the scroll position is being restored")
    killed = {}

    def crash_on_restore(app, line):
        if "Restoring scroll offset" in line and not killed:
            killed["at"] = line
            try:
                os.kill(app.pid, signal.SIGSEGV)
            except ProcessLookupError:
                killed["gone"] = True  # it crashed on its own first
        if "State restoration complete" in line and not killed:
            killed["late"] = line

    app = s.launch(on_line=crash_on_restore, wait_window=False)
    code = app.wait_exit(60)
    if "late" in killed or "at" not in killed:
        raise JourneyFailure(f"could not crash the launch during restoration ({killed}, {app.describe_exit()})")
    if code is None or code >= 0:
        raise JourneyFailure(f"the launch sent SIGSEGV during restoration ended with {app.describe_exit()}")
    app.reader.join(timeout=5)
    s.keep_logs()
    if not s.crash_note().exists():
        raise JourneyFailure("SIGSEGV during restoration left no crash note")
    s.step("crash note written")
    for core in s.root.glob("core*"):
        core.unlink()  # the crash this journey caused itself

    s.step("fourth launch: the crash question, answered Don't Send; the window opens and stays")
    app = s.launch(wait_window=False)
    question = wait_other_window(s, app, timeout=30)
    s.step(f"question window: '{s.window_name(question)}'")
    s.activate(question)
    s.key("Escape")
    s.wait_for(lambda: question not in s.windows("."), "the crash question closed", timeout=10)
    s.main_window = s.wait_window(MAIN_WINDOW_TITLE, timeout=30)
    main = MainWindow(s)
    s.settle("after the crash question", rect=main.grid, timeout=30)
    s.pause(2)
    if not app.alive():
        raise JourneyFailure(f"vantrel ended after the crash question was answered: {app.describe_exit()}")
    if s.crash_note().exists():
        raise JourneyFailure("the crash note is still there after Don't Send")
    if app.has_line("Restoring scroll offset"):
        problems.append("the launch after a crash during restoration restored the scroll position again")
    log = s.log_file().read_text(errors="replace") if s.log_file().exists() else ""
    said = [line for line in (log.splitlines() + app.lines) if re.search(r"(?i)restor", line)
            and re.search(r"(?i)skip|crash|without|not restor", line)]
    if said:
        s.step(f"log: {said[0].strip()}")
    else:
        problems.append("the launch after a crash during restoration does not say in the log that it skipped "
                        "restoring")
    s.check_alive("the launch after the crash")
    s.quit_app()

    s.step("fifth launch: an ordinary start again")
    app = s.launch()
    main = MainWindow(s)
    s.settle("fifth launch", rect=main.grid, timeout=30)
    s.pause(1)
    s.check_alive("the launch after the clean start")
    s.quit_app()
    if problems:
        raise JourneyFailure("; ".join(problems))


def defaults(s):
    values = {}
    for path in (s.config / "Plumbrook").glob("*.json"):
        try:
            data = json.loads(path.read_text())
        except ValueError:
            continue
        if isinstance(data, dict):
            values.update(data)
    return values


def wait_other_window(s, app, timeout):
    """A visible window of the program other than the main window (a question)."""
    def find():
        out = s.xdo("search", "--onlyvisible", "--pid", app.pid, check=False).split()
        others = [w for w in out if not s.is_main_window(w)]
        return others[-1] if others else None

    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        window = find()
        if window:
            return window
        if not app.alive():
            raise JourneyFailure(f"vantrel ended before asking about the crash: {app.describe_exit()}"
                                 + s._crash_details())
        time.sleep(0.2)
    raise JourneyFailure(f"no crash question within {timeout} s of the launch after a crash")


# ---------------------------------------------------------------------------------------
# The random run

# Keys that neither delete, rename or export files nor hand anything to another program,
# quit, close the main window or leave the photo folder (excluded: Ctrl+Q, Ctrl+W, \ (to the
# Trash), Delete, BackSpace, F2 (rename), Ctrl+S (TIFF), Ctrl+D (alias), Ctrl+B and Ctrl+J
# (web), Ctrl+Alt+R (file manager), Ctrl+Shift+X (reset), Ctrl+Up/Left/Right (navigation),
# the feedback and settings windows).
RANDOM_KEYS = (
    ["Left", "Right", "Up", "Down"] * 6
    + ["Prior", "Next", "Home", "End", "ctrl+Home", "ctrl+End"] * 2
    + ["Return", "space", "Escape", "Tab"]
    + [str(d) for d in range(10)]
    + ["ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0", "equal", "minus"]
    + ["ctrl+z", "ctrl+shift+z", "ctrl+a", "ctrl+e", "ctrl+alt+e", "ctrl+r", "ctrl+shift+r"]
    + ["bracketleft", "bracketright", "ctrl+bracketleft", "ctrl+bracketright"]
    + ["z", "c", "l", "r", "e", "ctrl+Down", "shift+Right", "shift+Down"]
    + ["ctrl+alt+c", "ctrl+alt+v"]
)


# Each kind of random step up to the share of steps it takes (key presses the first 40 %).
RANDOM_KINDS = [(0.40, "key"), (0.60, "click"), (0.65, "double"), (0.75, "drag"), (0.93, "wheel"),
                (0.95, "menu"), (1.0, "zoomwheel")]


class RandomStep:
    """One input action, drawn from the seed alone, so a seed replays the same actions; the
    window it lands on (grid, viewer, editor) depends on what the earlier steps opened."""

    def __init__(self, rng):
        kind = rng.random()
        self.u, self.v = rng.random(), rng.random()
        self.u2, self.v2 = rng.random(), rng.random()
        self.key = rng.choice(RANDOM_KEYS)
        self.notches = rng.randint(1, 6)
        self.kind = next(name for limit, name in RANDOM_KINDS if kind < limit)

    def actions(self, rect):
        """(primitive actions, description, the same as xdotool arguments)."""
        x, y, w, h = rect
        px, py = int(x + self.u * w), int(y + self.v * h)
        qx, qy = int(x + self.u2 * w), int(y + self.v2 * h)
        if self.kind == "key":
            return [("key", self.key)], self.key, ["key", self.key]
        if self.kind == "click":
            return ([("move", px, py), ("button", 1)], f"click {px},{py}",
                    ["mousemove", px, py, "click", 1])
        if self.kind == "double":
            return ([("move", px, py), ("button", 1), ("sleep", 0.05), ("button", 1)], f"double-click {px},{py}",
                    ["mousemove", px, py, "click", "--repeat", 2, "--delay", 50, 1])
        if self.kind == "drag":
            ops = [("move", px, py), ("down", 1)]
            xdo = ["mousemove", px, py, "mousedown", 1]
            for i in range(1, 5):
                mx, my = px + (qx - px) * i // 4, py + (qy - py) * i // 4
                ops += [("sleep", 0.01), ("move", mx, my)]
                xdo += ["sleep", 0.01, "mousemove", mx, my]
            return ops + [("up", 1)], f"drag {px},{py} -> {qx},{qy}", xdo + ["mouseup", 1]
        if self.kind == "wheel":
            button = 5 if self.u2 < 0.6 else 4
            return ([("move", px, py)] + [("button", button), ("sleep", 0.01)] * self.notches,
                    f"wheel {'down' if button == 5 else 'up'} x{self.notches} at {px},{py}",
                    ["mousemove", px, py, "click", "--repeat", self.notches, "--delay", 10, button])
        if self.kind == "zoomwheel":
            button = 5 if self.u2 < 0.5 else 4
            return ([("move", px, py), ("ctrl", True)] + [("button", button), ("sleep", 0.01)] * self.notches
                    + [("ctrl", False)], f"ctrl+wheel {'down' if button == 5 else 'up'} x{self.notches} at {px},{py}",
                    ["mousemove", px, py, "keydown", "ctrl", "click", "--repeat", self.notches, "--delay", 10, button,
                     "keyup", "ctrl"])
        # The context menu, opened and dismissed: its entries hand photos to other programs.
        return ([("move", px, py), ("button", 3), ("sleep", 0.1), ("key", "Escape")], f"menu at {px},{py}",
                ["mousemove", px, py, "click", 3, "sleep", 0.1, "key", "Escape"])


def perform(fast, actions):
    for action in actions:
        kind = action[0]
        if kind == "key":
            fast.key(action[1])
        elif kind == "move":
            fast.move(action[1], action[2])
        elif kind == "button":
            fast.button(action[1], True)
            fast.button(action[1], False)
        elif kind == "down":
            fast.button(action[1], True)
        elif kind == "up":
            fast.button(action[1], False)
        elif kind == "ctrl":
            fast.modifier("ctrl", action[1])
        elif kind == "sleep":
            time.sleep(action[1])


def journey_random(s):
    """Seeded random clicks, drags, wheel notches and keys over the grid, viewer and editor."""
    from harness import FastInput, WindowInfo
    seed = int(os.environ.get("VANTREL_JOURNEY_SEED", "113"))
    seconds = float(os.environ.get("VANTREL_JOURNEY_RANDOM_SECONDS", "45"))
    max_steps = int(os.environ.get("VANTREL_JOURNEY_RANDOM_STEPS", "0")) or None
    folder = s.photo_folder("Random", 60, extras=[
        ("a_sample1.dng", "hdrmerge-0.5+git20200117/sample1.dng"),
        ("b_example.heic", "libheif-1.15.1/example.heic"),
        ("c_IMG_1361.dng", "exiv2-0.27.6/IMG_1361.dng"),
        ("d_Stonehenge.heic", "exiv2-0.27.6/Stonehenge.heic"),
    ])
    main, top = open_folder(s, folder)
    s.step(f"random run: seed {seed}, {seconds:.0f} s"
           + (f", at most {max_steps} steps" if max_steps else "")
           + f" (replay: VANTREL_JOURNEY_SEED={seed} VANTREL_JOURNEY_RANDOM_STEPS=<step>)")
    fast = FastInput(s.grabber)
    info = WindowInfo(s.grabber)
    rng = random.Random(seed)
    steps_log = open(s.artifacts / "random-steps.txt", "w")
    started = time.monotonic()
    step = 0
    batch = 20
    names, rects = {}, {}
    try:
        while time.monotonic() - started < seconds and (max_steps is None or step < max_steps):
            active = info.active()
            if active not in names:
                names[active] = info.name(active) if active else ""
            name = names[active]
            if active not in rects:
                try:
                    rects[active] = random_rect(s, active, name, main)
                except JourneyFailure:
                    # The window went while it was being looked at (an editor closing).
                    names.pop(active, None)
                    s.check_alive(f"random step {step}")
                    time.sleep(0.1)
                    continue
            rect = rects[active]
            if rect is None:
                # A window the run did not mean to open (a question, a chooser): dismissed.
                steps_log.write(f"-- Escape to '{name}'\n")
                s.replay.write(f"# dismiss '{name}'\nxdotool key Escape\n")
                fast.key("Escape")
                time.sleep(0.3)
                if info.active() == active:
                    s.close_window(active)
                    time.sleep(0.3)
                names.pop(active, None)
                rects.pop(active, None)
                s.check_alive(f"random step {step}: dismissing '{name}'")
                continue
            first = step + 1
            for _ in range(batch):
                if max_steps is not None and step >= max_steps:
                    break
                step += 1
                actions, text, xdo = RandomStep(rng).actions(rect)
                steps_log.write(f"{step} [{name}] {text}\n")
                s.replay.write(f"# step {step}\nxdotool {' '.join(str(a) for a in xdo)}\nsleep 0.01\n")
                perform(fast, actions)
                time.sleep(0.008)
            steps_log.flush()
            fast.sync()
            try:
                s.check_alive(f"random steps {first}-{step}")
            except JourneyFailure as error:
                raise JourneyFailure(f"seed {seed}, steps {first}-{step} (see random-steps.txt): {error}")
    finally:
        steps_log.close()
    s.step(f"{step} random steps in {time.monotonic() - started:.0f} s")
    s.screenshot("after the random run")
    close_extra_windows(s)
    try:
        s.quit_app(timeout=40)
    except JourneyFailure as error:
        raise JourneyFailure(f"seed {seed}, after all {step} steps: {error}")


def random_rect(s, active, name, main):
    """Where random input may land in the active window; None for a window to dismiss."""
    if not active or not name or (name == MAIN_WINDOW_NAME and s.is_main_window(active)):
        # The grid, or the viewer over it; not the chat button in the corner.
        x, y, w, h = main.grid
        return x, y, w, h - 70
    if re.search(r"\.(dng|heic|jpe?g)", name, re.I):
        x, y, w, h = s.geometry(active)
        # The preview and the panel's sliders and switches; not the footer's save buttons.
        return (x, y, w, h - 140) if w > 400 else None
    return None


def close_extra_windows(s):
    """Escape (then the window manager's close) for every window but the main one."""
    for _ in range(12):
        others = [w for w in s.windows(".") if not s.is_main_window(w)]
        if not others:
            break
        s.activate(others[-1])
        s.key("Escape")
        s.pause(0.5)
        if others[-1] in s.windows("."):
            s.close_window(others[-1])
            s.pause(0.5)
        s.check_alive("closing the windows the random run opened")
    s.main_window = s.wait_window(MAIN_WINDOW_TITLE, timeout=10)
    s.activate(s.main_window)
    # Leave the viewer, should it be open.
    s.key("Escape")
    s.pause(0.3)


# The flat grey the grid draws where a thumbnail has not arrived yet.
CELL_PLACEHOLDER = (0x24, 0x24, 0x24)


def empty_cells(main, shot):
    """Whole cells on screen whose picture is not drawn yet, as (column, row) pairs, and the
    number of whole cells. A cell is empty when the middle of its picture area shows only the
    cell's own background, the colour at its corner, or the grid's placeholder (a flat photo
    still differs from both)."""
    cols, rows = main.cells(shot)
    empty = []
    for r, (top, bottom) in enumerate(rows):
        for c, (left, right) in enumerate(cols):
            background = shot.pixel(left + 4, top + 4)
            w, h = right - left, bottom - top
            # The middle of the picture area (the name strip is at the bottom): a fitted
            # thumbnail of any shape covers it.
            x0, y0 = left + w * 3 // 8, top + h * 3 // 10
            samples = [shot.pixel(x, y) for y in range(y0, y0 + h // 4, 3) for x in range(x0, x0 + w // 4, 3)]
            other = sum(1 for p in samples
                        if all(max(abs(p[i] - flat[i]) for i in range(3)) > 6 for flat in (background, CELL_PLACEHOLDER)))
            if other < len(samples) // 20:
                empty.append((c, r))
    return empty, len(cols) * len(rows)


def journey_large_folder(s):
    """A 1,000-photo folder: the first screen fills with thumbnails, and so does the screen
    after the scroll bar is dragged to the middle, while the rows dragged past wait."""
    folder = large_folder(s, "Thousand")
    s.launch(folder)
    s.step(f"vantrel started on {folder.name}")
    main = MainWindow(s)

    def filled(label):
        def check():
            shot = s.grab()
            main.measure(shot)
            empty, whole = empty_cells(main, shot)
            return shot if whole >= 4 and not empty else None
        try:
            s.wait_for(check, f"every cell on screen with its thumbnail ({label})", timeout=30, interval=0.3)
        except JourneyFailure:
            shot = s.screenshot(f"{label} not filled")
            empty, whole = empty_cells(main, shot)
            raise JourneyFailure(f"{label}: {len(empty)} of {whole} cells still empty after 30 s: {empty}")
        shot = s.screenshot(label)
        s.check_alive(label)
        empty, whole = empty_cells(main, shot)
        s.step(f"{label}: {whole} cells on screen, all with a thumbnail")
        return shot

    first = filled("first screen")
    top, bottom = main.scroll_thumb(first, s)
    x = main.centre_right - main.SCROLLBAR // 2
    _, grid_top, _, grid_height = main.grid
    middle = grid_top + grid_height // 2
    s.step(f"drag the scroll bar's thumb ({top}-{bottom}) to the middle of the bar (y={middle})")
    s.drag(x, (top + bottom) // 2, x, middle, steps=16)
    s.pause(0.3)
    jumped = filled("after the jump to the middle")
    at = main.scroll_thumb(jumped, s)
    if not at[0] > top + grid_height // 4:
        raise JourneyFailure(f"the drag did not move the grid to the middle: thumb at {at}, was {top}-{bottom}")
    expect_changed(s, first, jumped, main.grid, "the jump to the middle")
    s.quit_app()


def journey_layout(s):
    """The main window and the windows without a document, on this screen (the layout tests run
    it at 1600x1000 and 1024x700): the main window inside the screen with its title bar on it,
    and a screenshot of each window to look at. Their texts and boxes are checked in-process by
    the views' own geometry (the UI suites' layout tests)."""
    folder = s.photo_folder("Layout", 30)
    main, shot = open_folder(s, folder)
    problems = []
    frame_top = main.y - 1  # the client area starts below the title bar
    if main.y <= 0 or main.x < 0 or main.x + main.w > SCREEN_WIDTH or main.y + main.h > SCREEN_HEIGHT:
        problems.append(f"main window at {main.x},{main.y} {main.w}x{main.h} is not inside the "
                        f"{SCREEN_WIDTH}x{SCREEN_HEIGHT} screen with its title bar")
    s.step(f"main window client area at {main.x},{main.y} {main.w}x{main.h} (title bar above y={frame_top})")
    s.screenshot("main window")

    def show(title, *keys):
        s.activate(main.window)
        s.pause(0.3)
        s.key(*keys)
        try:
            window = s.wait_window(f"^{title}$", timeout=10)
        except JourneyFailure as error:
            problems.append(str(error))
            return
        s.pause(0.8)
        x, y, w, h = s.geometry(window)
        if x < 0 or y <= 0 or x + w > SCREEN_WIDTH or y + h > SCREEN_HEIGHT:
            problems.append(f"{title} at {x},{y} {w}x{h} is not inside the screen")
        s.screenshot(title)
        s.activate(window)
        s.pause(0.3)
        s.key("Escape")
        s.wait_window(f"^{title}$", timeout=5, gone=True)

    show("Settings", "ctrl+comma")
    show("Send Feedback", "ctrl+shift+f")
    s.check_alive("the windows")
    s.quit_app()
    if problems:
        raise JourneyFailure("; ".join(problems))

def main_windows(s):
    return s.windows(MAIN_WINDOW_TITLE)


def last_folder(s):
    """The folder the program stored as the one it showed last (written at quit)."""
    directory = defaults(s).get("com.plumbrook.lastDirectory")
    path = directory.get("path") if isinstance(directory, dict) else directory
    return str(path or "").rstrip("/")


def journey_main_window_closed(s):
    """The main window closed while Settings is open leaves the program running: a new start
    brings the main window back, with a folder or without. The Feedback Chat palette closes
    with Esc and with Ctrl+W on its own, and the main window stays."""
    folder = s.photo_folder("Closing", 12)
    other = s.photo_folder("Reopened", 3)
    main, top = open_folder(s, folder)
    app, window = s.current, s.main_window
    problems = []

    s.step("Feedback Chat (Ctrl+Alt+F): Esc, then Ctrl+W, close the palette only; as it opens, after typing, "
           "and after the window manager's menu took the focus away and gave it back")
    for closer, typed, wm_menu in (("Escape", False, False), ("ctrl+w", False, False), ("Escape", True, False),
                                   ("ctrl+w", True, False), ("Escape", False, True), ("ctrl+w", False, True)):
        s.activate(window)
        s.pause(0.3)
        s.key("ctrl+alt+f")
        palette = s.wait_window("^Feedback$", timeout=10)
        s.pause(0.5)
        if typed:
            # A person clicks into the message field and types before changing their mind.
            x, y, w, h = s.geometry(palette)
            s.click(x + w // 2, y + h - 75)
            s.pause(0.3)
            s.type_text("draft")
            s.pause(0.3)
        if wm_menu:
            # The program loses the focus to the window manager's menu on the palette's title
            # bar and gets it back when the menu closes: the palette must hold it again.
            x, y, w, h = s.geometry(palette)
            s.click(x + w // 2, y - 8, button=3)
            s.pause(0.8)
            s.screenshot("the window manager's menu on the palette")
            s.key("Escape")
            s.pause(0.8)
            s.wait_window("^Feedback$", timeout=5)
            try:
                s.wait_for(lambda: s.active_window() == palette, "the palette focused again", timeout=5)
            except JourneyFailure:
                problems.append("the Feedback Chat palette did not take back the focus after the window manager's menu")
        s.screenshot(f"feedback chat before {closer}")
        s.key(closer)
        try:
            s.wait_window("^Feedback$", timeout=4, gone=True)
            s.step(f"{closer} closed the palette")
        except JourneyFailure:
            problems.append(f"{closer} does not close the Feedback Chat palette")
            s.close_window(palette)
            s.wait_window("^Feedback$", timeout=5, gone=True)
        s.check_alive(f"{closer} in the Feedback Chat palette")
        if window not in main_windows(s):
            raise JourneyFailure(f"{closer} in the Feedback Chat palette closed the main window; "
                                 + "; ".join(problems))

    for paths, what in (((), "without a folder"), ((other,), "with a folder")):
        s.step(f"Settings open, the main window closed, a new start {what}")
        s.activate(window)
        s.key("ctrl+comma")
        s.wait_window("^Settings$", timeout=10)
        s.close_window(window)
        s.wait_for(lambda: window not in main_windows(s), "the main window closed", timeout=10)
        s.pause(0.5)
        s.check_alive("closing the main window with Settings open")
        second = s.launch(*paths, wait_window=False)
        code = second.wait_exit(30)
        s.current = app  # the running program is the one to watch
        if code != 0:
            raise JourneyFailure(f"the new start {what} did not hand over to the running program: "
                                 f"{second.describe_exit()}")
        try:
            window = s.wait_window(MAIN_WINDOW_TITLE, timeout=15)
        except JourneyFailure:
            s.screenshot(f"no main window after a new start {what}")
            raise JourneyFailure(f"a new start {what} while Settings was open showed no main window")
        s.main_window = window
        s.settle(f"main window back {what}", timeout=20)
        s.screenshot(f"main window back {what}")
        s.check_alive(f"the new start {what}")
    s.quit_app()
    path = last_folder(s)
    if not path.endswith("Reopened"):
        problems.append(f"the folder handed over was not opened (last folder: {path})")
    if problems:
        raise JourneyFailure("; ".join(problems))


def journey_quit_restart(s):
    """Ctrl+Q with thumbnails being made, then a start with another folder at once: the new
    start opens its own window on that folder instead of handing it to the process that is
    going, and the quit does not wait for the work in flight. Then a program that lives but
    answers nothing: a start waits for it, never runs beside it."""
    # RAW files first in the grid: their decodes take seconds, so some are running at the quit.
    raws = [(f"a{i:02d}_sample{1 + i % 2}.dng", f"hdrmerge-0.5+git20200117/sample{1 + i % 2}.dng")
            for i in range(12)]
    folder = s.photo_folder("Busy", 20, extras=raws)
    other = s.photo_folder("Next", 4)
    s.launch(folder)
    old = s.current
    s.step("the RAW thumbnails being made: Ctrl+Q, and at once a start on another folder")
    s.pause(1.5)
    s.check_alive("start-up")
    s.activate(s.main_window)
    s.key("ctrl+q")
    quit_at = time.monotonic()
    new = s.launch(other, wait_window=False)
    code = old.wait_exit(30)
    quit_seconds = time.monotonic() - quit_at
    if code is None:
        raise JourneyFailure("vantrel did not quit within 30 s of Ctrl+Q")
    s.step(f"the first program ended {quit_seconds:.1f} s after Ctrl+Q with {old.describe_exit()}")
    if code != 0:
        raise JourneyFailure(f"the quit ended with {old.describe_exit()}")
    problems = []
    if quit_seconds > 5:
        problems.append(f"Ctrl+Q took {quit_seconds:.1f} s")
    if not new.alive():
        raise JourneyFailure(f"the start right after Ctrl+Q ended ({new.describe_exit()}) and opened no window: "
                             "it handed its folder to the program that was quitting")
    s.main_window = s.wait_window(MAIN_WINDOW_TITLE, timeout=60)
    main = MainWindow(s)
    s.wait_for(lambda: s.grab().distinct_colours(main.grid, step=8) > 40, "thumbnails in the grid", timeout=40,
               interval=0.3)
    s.settle("the new start's window", rect=main.grid, timeout=30)
    s.screenshot("the new start's window")
    cols, rows = main.cells(s.grab())
    s.step(f"the new window shows {len(cols)} x {len(rows)} cells")

    # A program that lives but answers nothing (stopped, as a main thread busy for long is):
    # a start waits for it and says so, never opens a second window beside it; it hands its
    # folder over once the program answers, and starts on its own once the program has gone.
    running = s.current
    waiting = start_beside_stopped(s, running, folder, "a start on the first folder")
    os.kill(running.pid, signal.SIGCONT)
    code = waiting.wait_exit(30)
    s.step(f"the program answered: the waiting start ended with {waiting.describe_exit()}")
    if code != 0:
        raise JourneyFailure(f"the start did not hand its folder to the program once it answered "
                             f"({waiting.describe_exit()})")
    s.current = running
    s.check_alive("the hand-over after the stop")
    waiting = start_beside_stopped(s, running, other, "a start on the second folder")
    os.kill(running.pid, signal.SIGKILL)
    running.wait_exit(10)
    s.step("the stopped program killed: the waiting start goes on")
    s.current = waiting
    s.main_window = s.wait_window(MAIN_WINDOW_TITLE, timeout=60)
    if len(main_windows(s)) != 1:
        raise JourneyFailure(f"{len(main_windows(s))} main windows after the start took over")
    s.quit_app()
    path = last_folder(s)
    if not path.endswith("Next"):
        problems.append(f"the new window did not show the folder it was started with (last folder: {path})")
    if problems:
        raise JourneyFailure("; ".join(problems))


def start_beside_stopped(s, running, folder, what):
    """Stops the running program (alive, answering nothing) and starts vantrel on the folder:
    the start says that it waits and opens no main window. Returns the waiting start, with the
    program still stopped."""
    s.step(f"the running program stopped (SIGSTOP); {what}")
    os.kill(running.pid, signal.SIGSTOP)
    try:
        waiting = s.launch(folder, wait_window=False)
        s.current = running
        told = waiting.wait_for_line(r"has not answered yet", timeout=30)
        if told is None:
            raise JourneyFailure(f"{what}: the start did not say that it waits for the running program "
                                 f"({waiting.describe_exit()})")
        s.pause(3)
        if not waiting.alive():
            raise JourneyFailure(f"{what}: the waiting start ended ({waiting.describe_exit()})")
        if len(main_windows(s)) != 1:
            raise JourneyFailure(f"{what}: {len(main_windows(s))} main windows: the start ran beside the "
                                 "program that does not answer")
        s.step(f"{what}: it waits, with one main window on screen")
        return waiting
    except BaseException:
        os.kill(running.pid, signal.SIGCONT)
        raise


# ---------------------------------------------------------------------------------------
# Keyboard layouts: the digit row by its place


# X key codes of the digit row, the keys "1" to "0" of a US keyboard wherever they sit.
DIGIT_ROW_KEYCODES = {digit: 9 + digit for digit in range(1, 10)} | {0: 19}
LABEL_KEYS = {6: "Red", 7: "Yellow", 8: "Green", 9: "Blue"}
# Modifier keys by their X key codes (evdev): left Ctrl, left Shift and the right Alt key, which
# is AltGr (ISO_Level3_Shift) under the French and German layouts.
CTRL_KEYCODE, SHIFT_KEYCODE, ALTGR_KEYCODE = 37, 50, 108
SIDECAR_ORIENTATION = "-XMP-tiff:Orientation"


def set_keyboard_layout(s, layout):
    """The X server's layout, as a photographer's desktop sets it (setxkbmap)."""
    s.replay.write(f"setxkbmap {layout}\n")
    result = subprocess.run(["setxkbmap", "-display", s.display, layout], env=s.env,
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise JourneyFailure(f"setxkbmap {layout} failed: {result.stderr.strip()}"
                             " (Debian packages x11-xkb-utils and xkb-data)")
    s.step(f"keyboard layout {layout}")


class DigitRow:
    """Presses the digit row's keys by their X key codes through XTEST, as a keyboard does: the
    program gets whatever the layout puts on the key ("&" for the French "1" key)."""

    def __init__(self, s):
        from harness import FastInput

        self.s = s
        self.fast = FastInput(s.grabber)
        x11 = self.fast.x11
        x11.XKeysymToString.restype = ctypes.c_char_p
        x11.XKeysymToString.argtypes = [ctypes.c_ulong]
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    def typed(self, digit, shift=False):
        """The keysym the layout gives the key, as xdotool names it. Read on a connection of its
        own: the driver's connection keeps the keymap it saw first."""
        x11 = self.fast.x11
        connection = x11.XOpenDisplay(self.s.display.encode())
        try:
            keysym = x11.XKeycodeToKeysym(connection, DIGIT_ROW_KEYCODES[digit], 1 if shift else 0)
        finally:
            x11.XCloseDisplay(connection)
        return (x11.XKeysymToString(keysym) or b"?").decode()

    def press(self, digit, shift=False):
        code = DIGIT_ROW_KEYCODES[digit]
        name = self.typed(digit, shift)
        self.s.replay.write(f"# key code {code}{' with Shift' if shift else ''} ({name})\n"
                            f"xdotool key {'shift+' if shift else ''}{name}\n")
        fast = self.fast
        if shift:
            fast.modifier("shift", True)
        fast.xtst.XTestFakeKeyEvent(fast.connection, code, 1, 0)
        fast.xtst.XTestFakeKeyEvent(fast.connection, code, 0, 0)
        if shift:
            fast.modifier("shift", False)
        fast.sync()
        return name

    def chord(self, *codes):
        """The keys of the given X key codes pressed in order and let go in reverse, the last
        one being the key and the others the modifiers held for it (Ctrl, AltGr...)."""
        self.s.replay.write(f"# key codes {'+'.join(str(c) for c in codes)}\n"
                            f"xdotool {' '.join(f'keydown {c}' for c in codes)} "
                            f"{' '.join(f'keyup {c}' for c in reversed(codes))}\n")
        fast = self.fast
        for code in codes:
            fast.xtst.XTestFakeKeyEvent(fast.connection, code, 1, 0)
        for code in reversed(codes):
            fast.xtst.XTestFakeKeyEvent(fast.connection, code, 0, 0)
        fast.sync()


def cell_width(main, shot):
    """The width of the grid's whole cells on screen, from the lines between them."""
    cols, _ = main.cells(shot)
    if not cols:
        raise JourneyFailure("no whole cells on screen")
    return sorted(b - a for a, b in cols)[len(cols) // 2]


def zoom_by_keys(s, main, keys, smaller, larger):
    """Ctrl with the keys the layout has for "-" and "+" (X key codes, Shift added where the
    layout needs it): the cells on screen get narrower, then wide again."""
    before = cell_width(main, s.settle("before zooming", rect=main.grid))
    keys.chord(CTRL_KEYCODE, *smaller[1])
    after_minus = cell_width(main, s.settle(smaller[0], rect=main.grid))
    s.step(f"{smaller[0]}: cells {before} -> {after_minus} pixels wide")
    if not after_minus < before:
        raise JourneyFailure(f"{smaller[0]} did not make the cells smaller ({before} -> {after_minus} pixels wide)")
    keys.chord(CTRL_KEYCODE, *larger[1])
    after_plus = cell_width(main, s.settle(larger[0], rect=main.grid))
    s.step(f"{larger[0]}: cells {after_minus} -> {after_plus} pixels wide")
    if not after_plus > after_minus:
        raise JourneyFailure(f"{larger[0]} did not make the cells larger ({after_minus} -> {after_plus} pixels wide)")


def orientation(s, folder, photo):
    return s.xmp(sidecar(folder, photo), SIDECAR_ORIENTATION).get("Orientation")


def altgr_digits_then_rotate(s, keys, folder, photo, digits, rotations):
    """AltGr with digit-row keys, which type symbols there, rates and labels nothing; then
    Ctrl+AltGr with the digit-row keys that type "[" or "]" rotates the photo. `rotations`
    is a list of (digit, what it types, the orientation it leads to)."""
    s.step(f"{photo}: AltGr with the digit-row keys {digits}")
    for digit in digits:
        keys.chord(ALTGR_KEYCODE, DIGIT_ROW_KEYCODES[digit])
        s.pause(0.1)
    for digit, typed, turned in rotations:
        s.step(f"{photo}: Ctrl+AltGr+digit-row key {digit} ('{typed}')")
        keys.chord(CTRL_KEYCODE, ALTGR_KEYCODE, DIGIT_ROW_KEYCODES[digit])
        try:
            s.wait_for(lambda: orientation(s, folder, photo) == turned,
                       f"Ctrl+{typed} on {photo}: orientation {turned} in its sidecar")
        except JourneyFailure as error:
            raise JourneyFailure(f"{error}; its sidecar holds "
                                 f"{s.xmp(sidecar(folder, photo), SIDECAR_ORIENTATION, SIDECAR_RATING, SIDECAR_LABEL)}")
    values = s.xmp(sidecar(folder, photo), SIDECAR_RATING, SIDECAR_LABEL)
    if values.get("Rating") or values.get("Label"):
        raise JourneyFailure(f"AltGr with the digit row rated or labelled {photo}: {values}")


def journey_keyboard_layouts(s):
    """Rating and labels from the digit row under a French and a German layout, where the row
    types "&", "é", "(" or ")" and "=" as often as digits; then Down past the screen and a rating
    of the photo the screen shows selected."""
    folder = s.photo_folder("Layouts", 80)
    names = photo_names(folder)
    main, top = open_folder(s, folder)
    keys = DigitRow(s)
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.3)
    index = 0

    def press_on_next(digit, rating, label, shift=False):
        nonlocal index
        if index:
            s.key("Right")
            s.pause(0.2)
        typed = keys.press(digit, shift)
        what = f"{'Shift+' if shift else ''}digit-row key {digit} ('{typed}')"
        s.step(f"{names[index]}: {what}")
        wait_rating(s, folder, names[index], rating=rating, label=label, what=what)
        index += 1

    set_keyboard_layout(s, "fr")
    s.step(f"French: the unshifted digit row types {[keys.typed(d) for d in range(10)]}")
    # The French "1" key types "&", which is Shift+7 (Yellow) on a US keyboard: 1 star, no label.
    for digit in range(1, 6):
        press_on_next(digit, digit, "")
    for digit, label in LABEL_KEYS.items():
        press_on_next(digit, None, label)
    s.step(f"{names[index - 1]}: 5, then the 0 key ('{keys.typed(0)}') takes the stars back")
    keys.press(5)
    wait_rating(s, folder, names[index - 1], rating=5, label="Blue", what="5 on the blue photo")
    keys.press(0)
    wait_rating(s, folder, names[index - 1], rating=0, label="Blue", what="0 on the blue photo")
    # The French "-" is on the 6 key; "+" is Shift with the "=" key.
    zoom_by_keys(s, main, keys, ("French Ctrl+-", [DIGIT_ROW_KEYCODES[6]]),
                 ("French Ctrl++", [SHIFT_KEYCODE, 21]))
    unrated = [names[index]]
    s.key("Right")
    s.pause(0.2)
    # AltGr with 0, 9, 1, 3 and 4 types "@", "^", "¹", "#" and "{", never digits (AltGr with 6
    # and 8 types "|" and "\", the Trash key); AltGr+5 types "[".
    altgr_digits_then_rotate(s, keys, folder, names[index], [0, 9, 1, 3, 4], [(5, "[", 8)])
    index += 1

    set_keyboard_layout(s, "de")
    s.step(f"German: Shift makes {[keys.typed(d, shift=True) for d in range(10)]} of the digit row")
    for digit in (1, 3):
        press_on_next(digit, digit, "")
    # Shift+9 types ")", which is Shift+0 on a US keyboard: Blue, not 0 stars.
    press_on_next(9, None, "Blue", shift=True)
    press_on_next(4, 4, "", shift=True)
    press_on_next(6, None, "Red")
    zoom_by_keys(s, main, keys, ("German Ctrl+-", [61]), ("German Ctrl++", [35]))
    unrated.append(names[index])
    s.key("Right")
    s.pause(0.2)
    # AltGr types "¹", "³", "¬", "{" and "}" there; "[" and "]" are AltGr with 8 and 9.
    altgr_digits_then_rotate(s, keys, folder, names[index], [1, 3, 6, 7, 0],
                             [(9, "]", 6), (9, "]", 3), (8, "[", 6)])
    index += 1
    s.check_alive("the digit row under French and German layouts")
    found = ratings(s, folder)
    if set(found) != {Path(n).stem for n in names[:index]}:
        raise JourneyFailure(f"sidecars of other photos than the {index} rated or turned: {sorted(found)}")
    for photo in unrated:
        if any(found[Path(photo).stem]):
            raise JourneyFailure(f"AltGr with the digit row rated or labelled {photo}: {found[Path(photo).stem]}")

    s.step("Home, the first photo, then Down past the last row on screen")
    s.key("Home")
    shot = s.settle("Home", rect=main.grid)
    cols, rows = main.cells(shot)
    s.click(*main.cell_centre(shot, 0, 0))
    s.pause(0.3)
    downs = len(rows) + 2
    for _ in range(downs):
        s.key("Down")
        s.pause(0.15)
    selected = names[len(cols) * downs]
    # What the photographer sees before rating: the rating's own refresh would bring a lost
    # selection back into view.
    shot = s.settle("Down past the screen", rect=main.grid)
    ring = selection_ring(main, shot)
    x0, y0, w, h = main.grid
    if ring is None:
        raise JourneyFailure("no selected cell on screen after Down past the last row")
    left, ring_top, right, bottom = ring
    s.step(f"selection ring at x {left}-{right}, y {ring_top}-{bottom}; grid y {y0}-{y0 + h}")
    # A cell cut by the grid's edge shows only part of its ring.
    cell_height = max(b - a for a, b in rows)
    if (ring_top < y0 or bottom > y0 + h or left < x0 or right > x0 + w
            or bottom - ring_top < 0.9 * cell_height):
        raise JourneyFailure(f"the selected cell is not wholly on screen: ring {ring}, cells {cell_height} high, "
                             f"grid {main.grid}")
    column_left = main.cells(shot)[0][0][0]
    if abs(left - column_left) > 12:
        raise JourneyFailure(f"the ring is not in the first column (ring from x {left}, column from {column_left})")
    s.step(f"3 rates the photo shown selected, {selected}")
    keys.press(3)
    wait_rating(s, folder, selected, rating=3, what=f"3 on {selected}, selected {downs} rows down")
    others = set(ratings(s, folder)) - set(found) - {Path(selected).stem}
    if others:
        raise JourneyFailure(f"3 went to other photos than the selected {selected}: {sorted(others)}")

    set_keyboard_layout(s, "us")
    s.quit_app()


# The key that types "\" on a US keyboard: "*" on a French one, "#" on a German one.
TRASH_KEYCODE = 51
DELETE_KEYCODE = 119


def trash_entries(s):
    """{name: original path} of what the freedesktop Trash holds, from its .trashinfo files."""
    info = s.data / "Trash" / "info"
    found = {}
    for entry in sorted(info.glob("*.trashinfo")) if info.is_dir() else []:
        path = re.search(r"^Path=(.*)$", entry.read_text(), re.M)
        found[entry.name[:-len(".trashinfo")]] = path.group(1) if path else "?"
    return found


def journey_trash_key(s):
    """The Trash key by its place on the keyboard, never by what AltGr or Ctrl make of other keys:
    under US, French and German layouts the chords that type "\\" or "|" elsewhere (Ctrl+\\ beside
    the turn key Ctrl+], French AltGr+8 and AltGr+6, German AltGr+ß) throw nothing away and set
    no label. The key itself (typing "#" under the German layout) moves the photo to the Trash
    with its sidecar, and Ctrl+Z brings both back; Delete does the same; a folder asks first."""
    folder = s.photo_folder("Culling", 12)
    album = folder / "Album"  # sorted first: the first cell
    album.mkdir()
    shutil.copyfile(s.fixture_jpegs()[0], album / "inside.jpg")
    names = photo_names(folder)[1:]
    photo = names[0]
    main, top = open_folder(s, folder)
    keys = DigitRow(s)
    s.click(*main.cell_centre(top, 1, 0))
    s.pause(0.3)
    keys.press(1)
    wait_rating(s, folder, photo, rating=1, label="", what="1 on the photo, so that it has a sidecar")

    ratings = iter([2, 3, 4, 5, 2, 3, 4, 5])
    last_rating = 1

    def nothing_trashed(layout, chords):
        nonlocal last_rating
        # Each chord, then a digit: the rating lands on the same photo only if the chord left it.
        for what, codes in chords:
            rating = last_rating = next(ratings)
            s.step(f"{layout}: {what} on {photo}")
            keys.chord(*codes)
            keys.press(rating)
            s.wait_for(lambda: not (folder / photo).exists()
                       or s.xmp(sidecar(folder, photo), SIDECAR_RATING).get("Rating") == rating,
                       f"{what}, then {rating}: the rating or the photo gone")
            values = s.xmp(sidecar(folder, photo), SIDECAR_RATING, SIDECAR_LABEL)
            if not (folder / photo).exists() or trash_entries(s):
                raise JourneyFailure(f"{layout} {what} moved to the Trash: {trash_entries(s)}")
            if values.get("Label"):
                raise JourneyFailure(f"{layout} {what} set the label {values.get('Label')!r}")

    set_keyboard_layout(s, "us")
    nothing_trashed("US", [("Ctrl+\\", (CTRL_KEYCODE, TRASH_KEYCODE)), ("Shift+\\ (|)", (SHIFT_KEYCODE, TRASH_KEYCODE))])
    set_keyboard_layout(s, "fr")
    nothing_trashed("French", [("AltGr+8 (\\)", (ALTGR_KEYCODE, DIGIT_ROW_KEYCODES[8])),
                               ("AltGr+6 (|)", (ALTGR_KEYCODE, DIGIT_ROW_KEYCODES[6])),
                               ("Ctrl+AltGr+8", (CTRL_KEYCODE, ALTGR_KEYCODE, DIGIT_ROW_KEYCODES[8]))])
    set_keyboard_layout(s, "de")
    nothing_trashed("German", [("AltGr+\u00df (\\)", (ALTGR_KEYCODE, 20))])

    def trash_and_undo(what, code):
        s.step(f"{what} on {photo}")
        keys.chord(code)
        s.wait_for(lambda: not (folder / photo).exists() and not sidecar(folder, photo).exists(),
                   f"{what}: {photo} and its sidecar out of the folder")
        held = trash_entries(s)
        for name in (photo, sidecar(folder, photo).name):
            if held.get(name) != str(folder / name):
                raise JourneyFailure(f"{what}: {name} is not in the Trash with its place noted: {held}")
        s.step(f"Ctrl+Z puts {photo} and its sidecar back")
        s.activate(main.window)
        s.key("ctrl+z")
        s.wait_for(lambda: (folder / photo).exists() and sidecar(folder, photo).exists() and not trash_entries(s),
                   f"Ctrl+Z after {what}: {photo} and its sidecar back, the Trash empty")
        wait_rating(s, folder, photo, rating=last_rating, what=f"the rating of {photo} after Ctrl+Z")
        s.click(*main.cell_centre(s.settle(f"after Ctrl+Z of {what}", rect=main.grid), 1, 0))
        s.pause(0.3)

    trash_and_undo("the Trash key ('#' under the German layout)", TRASH_KEYCODE)
    set_keyboard_layout(s, "us")
    trash_and_undo("Delete", DELETE_KEYCODE)

    s.step("the folder cell and the Trash key: a question first, Cancel keeps it")
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.3)
    keys.chord(TRASH_KEYCODE)
    question = s.wait_for(lambda: (s.active_window() or None) if s.active_window() != main.window else None,
                          "a question before the folder goes to the Trash")
    s.screenshot("the question before the folder goes")
    s.activate(question)
    s.key("Escape")
    s.wait_for(lambda: s.active_window() == main.window, "the question closed")
    if not (album / "inside.jpg").exists() or trash_entries(s):
        raise JourneyFailure(f"the folder went to the Trash although the question was cancelled: {trash_entries(s)}")
    s.check_alive("the Trash key")
    s.quit_app()


STAR = (255, 204, 0)  # the filled stars, in a cell's compact row and in the selected cell's rating row


def cell_stars(main, shot, column, row):
    """How many filled stars a cell shows: separate blobs of the stars' yellow in its lowest
    50 pixels, where the stars sit on their dark strip."""
    cols, rows = main.cells(shot)
    (x0, x1), (y0, y1) = cols[column], rows[row]
    yellow = {(x, y) for y in range(max(y0, y1 - 50), y1) for x in range(x0, x1)
              if all(abs(shot.pixel(x, y)[i] - STAR[i]) <= 14 for i in range(3))}
    stars = 0
    while yellow:
        todo, size = [yellow.pop()], 1
        while todo:
            x, y = todo.pop()
            for near in ((x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                if near in yellow:
                    yellow.remove(near)
                    todo.append(near)
                    size += 1
        stars += size >= 6  # a stray antialiased pixel is no star
    return stars


def wait_cell_stars(s, main, column, row, stars, what, timeout=15):
    try:
        s.wait_for(lambda: cell_stars(main, s.grab(), column, row) == stars, f"{what}: {stars} stars in the cell",
                   timeout=timeout)
    except JourneyFailure as error:
        shot = s.screenshot(what)
        raise JourneyFailure(f"{error}; the cell shows {cell_stars(main, shot, column, row)}")


def exiftool_set(s, path, *assignments):
    done = subprocess.run(["exiftool", "-q", "-overwrite_original", *assignments, str(path)], capture_output=True,
                          text=True)
    if done.returncode != 0:
        raise JourneyFailure(f"exiftool {' '.join(assignments)} {path.name}: {done.stderr.strip()}")


def journey_screen_follows_disk(s):
    """What a cell shows is what its sidecar holds: after Ctrl+Z of a rating, after another
    program (exiftool) changes a rating, and when another program writes a sidecar for a photo
    that had none."""
    folder = s.photo_folder("Follow", 12)
    names = photo_names(folder)
    main, top = open_folder(s, folder)
    columns = len(main.cells(top)[0])

    def cell(index):
        return index % columns, index // columns

    s.step(f"{names[0]}: 4, then 2, then Ctrl+Z")
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.3)
    s.key("4")
    wait_rating(s, folder, names[0], rating=4, what="4")
    wait_cell_stars(s, main, 0, 0, 4, f"4 on {names[0]}")
    s.key("2")
    wait_rating(s, folder, names[0], rating=2, what="2")
    wait_cell_stars(s, main, 0, 0, 2, f"2 on {names[0]}")
    s.key("ctrl+z")
    wait_rating(s, folder, names[0], rating=4, what="Ctrl+Z of the 2")
    wait_cell_stars(s, main, 0, 0, 4, f"Ctrl+Z of the 2 on {names[0]}")

    s.step(f"{names[1]}: 4, then exiftool sets its sidecar's rating to 1")
    s.click(*main.cell_centre(top, *cell(1)))
    s.pause(0.3)
    s.key("4")
    wait_rating(s, folder, names[1], rating=4, what="4")
    s.click(*main.cell_centre(top, 0, 0))  # the cell of names[1] shows its compact stars again
    wait_cell_stars(s, main, *cell(1), 4, f"4 on {names[1]}")
    exiftool_set(s, sidecar(folder, names[1]), "-XMP-xmp:Rating=1")
    wait_cell_stars(s, main, *cell(1), 1, f"exiftool's 1 in {sidecar(folder, names[1]).name}")

    s.step(f"{names[2]} had no sidecar: exiftool writes one with 3 stars")
    if sidecar(folder, names[2]).exists():
        raise JourneyFailure(f"{names[2]} has a sidecar already")
    exiftool_set(s, sidecar(folder, names[2]), "-XMP-xmp:Rating=3")
    wait_cell_stars(s, main, *cell(2), 3, f"exiftool's new {sidecar(folder, names[2]).name}")
    s.check_alive("sidecars changed on disk")
    s.quit_app()


# ---------------------------------------------------------------------------------------
# A disk that comes and goes


class LoopDisk:
    """A small ext4 disk image loop-mounted under /media, as a card or an external disk would
    be. Made in __enter__; unmounted, its mount point and image removed in __exit__, whatever
    happened in between. JourneySkipped when this machine will not mount it."""

    def __init__(self, session, size_mb=32):
        self.s = session
        self.size_mb = size_mb
        self.image = session.root / "disk.img"
        self.point = None
        self.mounted = False

    def __enter__(self):
        if os.geteuid() != 0:
            raise JourneySkipped("mounting a loop disk needs root; run the journey as root to eject a disk")
        with open(self.image, "wb") as image:
            image.truncate(self.size_mb << 20)
        made = subprocess.run(["mkfs.ext4", "-q", "-F", str(self.image)], capture_output=True, text=True)
        if made.returncode != 0:
            raise JourneySkipped(f"mkfs.ext4 failed or is missing: {made.stderr.strip()}")
        try:
            Path("/media").mkdir(exist_ok=True)
            self.point = Path(tempfile.mkdtemp(prefix="vantrel-journey-", dir="/media"))
        except OSError as error:
            raise JourneySkipped(f"cannot make a mount point under /media: {error}")
        mounted = subprocess.run(["mount", "-o", "loop", str(self.image), str(self.point)],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.__exit__(None, None, None)
            raise JourneySkipped(f"this machine refuses a loop mount: {mounted.stderr.strip()}")
        self.mounted = True
        self.s.note(f"loop disk {self.image.name} ({self.size_mb} MB ext4) mounted at {self.point}")
        return self

    def mount(self):
        """Puts the disk back at the same place. Returns the mount tool's complaint, or None."""
        result = subprocess.run(["mount", "-o", "loop", str(self.image), str(self.point)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            return result.stderr.strip() or f"mount exit status {result.returncode}"
        self.mounted = True
        return None

    def unmount(self):
        """Unmounts as the photographer's eject would: no force, no lazy detach. Returns the
        umount tool's complaint, or None when the disk is gone."""
        result = subprocess.run(["umount", str(self.point)], capture_output=True, text=True)
        if result.returncode != 0:
            return result.stderr.strip() or f"umount exit status {result.returncode}"
        self.mounted = False
        return None

    def __exit__(self, *exc):
        if self.mounted:
            # Lazily, so that a program still holding the disk cannot keep it (and its loop
            # device) mounted after the journey.
            subprocess.run(["umount", "-l", str(self.point)], capture_output=True)
            self.mounted = False
        if self.point is not None:
            try:
                self.point.rmdir()
            except OSError:
                pass
        self.image.unlink(missing_ok=True)
        return False


def files_held_on(pid, root):
    """What the process holds open under `root`: its descriptors and its threads' folders."""
    held = []
    prefix = str(root).rstrip("/") + "/"
    proc = Path(f"/proc/{pid}")
    links = list((proc / "fd").iterdir()) + [task / "cwd" for task in (proc / "task").iterdir()]
    for link in links:
        try:
            target = os.readlink(link)
        except OSError:
            continue
        if target == str(root) or target.startswith(prefix):
            held.append(f"{link.relative_to(proc)} -> {target}")
    return held


MISSING_MARK = (255, 69, 58)  # the red dot of a cell whose original is offline or gone


def offline_marks(main, shot):
    """Pixels of the red offline mark in the grid."""
    x0, y0, w, h = main.grid
    return sum(1 for y in range(y0, y0 + h, 2) for x in range(x0, x0 + w, 2)
               if all(abs(shot.pixel(x, y)[i] - MISSING_MARK[i]) <= 6 for i in range(3)))


def cell_brightness(main, shot, column, row):
    """Mean of the three channels over the middle third of a grid cell."""
    cols, rows = main.cells(shot)
    (x0, x1), (y0, y1) = cols[column], rows[row]
    w, h = (x1 - x0) // 3, (y1 - y0) // 3
    values = [sum(shot.pixel(x, y)) / 3 for y in range(y0 + h, y1 - h, 2) for x in range(x0 + w, x1 - w, 2)]
    return sum(values) / max(1, len(values))


def journey_eject(s):
    """A disk of photos: the program shows a folder on it, then the disk is unmounted while
    the program runs. The unmount must succeed (nothing of the program may pin the disk), the
    program must hear of it and keep the folder open from what it knew of it, and still answer
    the keyboard. Put back, the disk's folder is watched again: a sidecar another program
    changes there re-renders its photo."""
    with LoopDisk(s) as disk:
        folder = disk.point / "DCIM" / "100SHOOT"
        folder.mkdir(parents=True)
        photos = []
        for i, source in enumerate(s.fixture_jpegs()[:12]):
            photos.append(folder / f"p{i:03d}_{source.stem}{source.suffix.lower()}")
            shutil.copyfile(source, photos[-1])
        # The first photo has a sidecar from the start, so that the program watches it.
        first, sidecar = photos[0], photos[0].with_suffix(".xmp")
        made = subprocess.run(["exiftool", "-q", "-XMP-crs:Exposure2012=0", str(sidecar)],
                              capture_output=True, text=True)
        if made.returncode != 0 or not sidecar.exists():
            raise JourneyFailure(f"exiftool could not make {sidecar.name}: {made.stderr.strip()}")
        main, _ = open_folder(s, folder, label="the disk's photos")
        app = s.current

        s.step(f"umount {disk.point} while the program shows it")
        complaint = disk.unmount()
        if complaint is not None:
            held = files_held_on(app.pid, disk.point)
            raise JourneyFailure(f"the disk could not be unmounted while the program showed it: {complaint}; "
                                 f"the program holds {held or 'nothing visible in /proc (a watch or a mapping?)'}")
        s.step("the disk is unmounted")
        if app.wait_for_line(r"disk disconnected: " + re.escape(str(disk.point)), timeout=15) is None:
            raise JourneyFailure(f"the program did not notice within 15 s that {disk.point} was unmounted")
        s.check_alive("the unmount")
        after = s.settle("after the unmount", rect=main.grid, timeout=20)
        # The folder stays open, shown from what the program recorded of the disk.
        cols, rows = main.cells(after)
        if not cols or not rows:
            raise JourneyFailure("the grid shows no cells once the disk is gone: the open folder was not kept")
        s.step(f"the folder stays open: the grid shows {len(cols)} columns x {len(rows)} rows of cells")
        marks = s.wait_for(lambda: offline_marks(main, s.grab()), "the red offline marks on the disk's cells")
        s.step(f"{marks} pixels of red offline marks")

        # The program still answers: Settings opens and closes, and Ctrl+Q quits cleanly.
        s.activate(main.window)
        s.pause(0.3)
        s.key("ctrl+comma")
        settings = s.wait_window("^Settings$", timeout=10)
        s.screenshot("Settings after the unmount")
        s.activate(settings)
        s.pause(0.3)
        s.key("Escape")
        s.wait_window("^Settings$", timeout=5, gone=True)
        s.check_alive("Settings after the unmount")

        # The disk comes back: its folder is scanned and watched anew.
        s.step(f"mount {disk.point} again")
        complaint = disk.mount()
        if complaint is not None:
            raise JourneyFailure(f"the disk could not be mounted again: {complaint}")
        if app.wait_for_line(r"disk connected: " + re.escape(str(disk.point)), timeout=15) is None:
            raise JourneyFailure(f"the program did not notice within 15 s that {disk.point} was mounted again")
        if app.wait_for_line(r"FileMonitor: watching " + re.escape(folder.name) + " again", timeout=30) is None:
            raise JourneyFailure("the program did not watch the disk's folder again once it was back: sidecars "
                                 "changed there would go unnoticed")
        s.wait_for(lambda: offline_marks(main, s.grab()) == 0, "the red offline marks gone with the disk back",
                   timeout=20)
        back = s.settle("the disk back", rect=main.grid, timeout=20)
        before = cell_brightness(main, back, 0, 0)
        image_hash = hashlib.sha256(str(first).encode()).hexdigest()
        levels_before = set(s.cache_levels().get(image_hash, []))
        s.step(f"{first.name}: brightness {before:.0f}, levels {sorted(levels_before)}")

        s.step(f"another program darkens {sidecar.name} (exiftool, Exposure -4)")
        changed = subprocess.run(["exiftool", "-q", "-overwrite_original", "-XMP-crs:Exposure2012=-4", str(sidecar)],
                                 capture_output=True, text=True)
        if changed.returncode != 0:
            raise JourneyFailure(f"exiftool could not change {sidecar.name}: {changed.stderr.strip()}")
        s.wait_for(lambda: set(s.cache_levels().get(image_hash, [])) - levels_before,
                   f"a level of {first.name} rendered for the changed sidecar", timeout=30)
        s.wait_for(lambda: cell_brightness(main, s.grab(), 0, 0) < before - 25,
                   f"the cell of {first.name} darker after the sidecar change", timeout=30)
        s.screenshot("the changed sidecar re-rendered")
        s.check_alive("the changed sidecar")
        s.quit_app()


# ---------------------------------------------------------------------------------------
# A shared folder's owner and a participant who asks for an original

# The preferences file of the program (its bundle identifier's domain).
PREFERENCES = "com.int.korvax.mistgarden.json"
LOG_TAB_CLOUD = 4  # the stored numbers of the log panel's cloud and XMP Data tabs
LOG_TAB_XMP_DATA = 3
SMALL_BUTTON = (60, 60, 62)  # the log panel's small buttons: white at 14 % on its background


class CloudUser:
    """Another user of the same cloud as a process of its own (the shared-folder tests' user
    driver): one command a line, its answer on the line "done <answer>"."""

    def __init__(self, s, name, env):
        program = os.environ.get("VANTREL_JOURNEY_CLOUD_USER") or str(
            Path(s.app).parents[2] / "tests" / "SharedFolders" / "Membership" / "vt_shared_folder_test_user")
        if not os.access(program, os.X_OK):
            raise JourneyFailure(f"no shared-folder user driver at {program} (VANTREL_JOURNEY_CLOUD_USER)")
        self.s = s
        self.name = name
        self.transcript = open(s.artifacts / f"{name}-driver.txt", "w")
        self.proc = subprocess.Popen([program], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, bufsize=1, start_new_session=True)
        self.lines = []
        self.ready = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.transcript.write(line)
            self.transcript.flush()
            with self.ready:
                self.lines.append(line.rstrip("\n"))
                self.ready.notify_all()
        with self.ready:
            self.lines.append(None)
            self.ready.notify_all()

    def ask(self, command, timeout=180):
        """The command's answer; its log lines go to the transcript."""
        self.transcript.write(f"> {command}\n")
        with self.ready:
            start = len(self.lines)
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + timeout
        with self.ready:
            while True:
                for line in self.lines[start:]:
                    if line is None:
                        raise JourneyFailure(f"{self.name}'s driver ended during '{command}'")
                    if line.startswith("done "):
                        return line[5:]
                left = deadline - time.monotonic()
                if left <= 0:
                    raise JourneyFailure(f"{self.name}'s driver did not answer '{command}' within {timeout} s")
                self.ready.wait(min(left, 0.5))

    def said(self, text):
        with self.ready:
            return any(line is not None and text in line for line in self.lines)

    def quit(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.flush()
                self.proc.wait(timeout=30)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=10)
        self.transcript.close()


def cloud_settings(config, account, user, name):
    """The user's cloud.json: both users on one local account folder."""
    folder = config / "Plumbrook"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "cloud.json").write_text(json.dumps({"backend": "embedded", "accountFolder": str(account),
                                                   "user": user, "email": f"{user}@example.com", "name": name}))


def small_button_rows(shot, rect):
    """The log panel's small buttons in `rect`, row by row from the top: each row a list of
    (left, right, top, bottom) boxes, left to right."""
    x0, y0, w, h = shot.clip(rect)

    def is_button(p):
        return all(abs(p[i] - SMALL_BUTTON[i]) <= 4 for i in range(3))

    def runs(y):
        found = []
        for x in range(x0, x0 + w):
            if is_button(shot.pixel(x, y)):
                if found and x - found[-1][1] <= 2:
                    found[-1][1] = x
                else:
                    found.append([x, x])
        return [(a, b) for a, b in found if b - a >= 20]

    rows = []
    top = None
    for y in range(y0, y0 + h + 1):
        # A band of rows where buttons show (their text leaves most of their face uncovered);
        # a button's second row, above its text, gives its full width.
        inside = y < y0 + h and sum(is_button(shot.pixel(x, y)) for x in range(x0, x0 + w)) >= 20
        if inside and top is None:
            top = y
        elif not inside and top is not None:
            if 10 <= y - top <= 30:
                rows.append([(a, b, top, y - 1) for a, b in runs(top + 1)])
            top = None
    return rows


def request_buttons(main, shot):
    """Approve and Deny of the one request row under "Approve All", or None: a row of one
    button, then a row of two side by side."""
    panel = (main.centre_right + 2, main.y + 30, main.x + main.w - main.centre_right - 4, main.h - 40)
    rows = small_button_rows(shot, panel)
    for above, row in zip(rows, rows[1:]):
        if len(above) == 1 and len(row) == 2 and row[1][0] - row[0][1] < 30:
            return [((a + b) // 2, (top + bottom) // 2) for a, b, top, bottom in row]
    return None


def journey_requested_original(s):
    """Anna shares a folder with Bruno; the program starts as Anna with the log panel on the
    cloud tab she left it on. Bruno asks for a photo's original: the request shows with Approve
    and Deny, Approve sends him the original; a second request, denied, goes away and sends
    nothing."""
    account = s.root / "account"
    folder = s.photo_folder("Trip", 6)
    photos = sorted(p.name for p in folder.iterdir())
    cloud_settings(s.config, account, "anna", "Anna Rossi")
    (s.config / "Plumbrook" / PREFERENCES).write_text(
        json.dumps({"VTLibrarySyncEnabled": True, "selectedLogTab": LOG_TAB_CLOUD}))
    bruno_home = s.root / "bruno"
    bruno_env = {"HOME": str(bruno_home), "XDG_CONFIG_HOME": str(bruno_home / "config"),
                 "XDG_DATA_HOME": str(bruno_home / "data"), "XDG_CACHE_HOME": str(bruno_home / "cache"),
                 "TMPDIR": str(bruno_home), "PATH": s.env["PATH"], "LANG": "C.UTF-8"}
    cloud_settings(bruno_home / "config", account, "bruno", "Bruno Verdi")
    anna_env = dict(s.env, TMPDIR=str(s.root))

    s.step("Anna's library holds the folder, shared read-write with Bruno, who accepts")
    bruno = CloudUser(s, "bruno", bruno_env)
    try:
        anna = CloudUser(s, "anna", anna_env)
        try:
            for user in (anna, bruno):
                me = user.ask("hello")
                if not me or me.startswith("failed"):
                    raise JourneyFailure(f"{user.name} cannot open the account: {me}")
            ids = anna.ask(f"enrol {folder}").split()
            if len(ids) != len(photos) + 1:
                raise JourneyFailure(f"the folder was not enrolled: {ids}")
            link = anna.ask(f"share {ids[0]} readwrite bruno@example.com")
            if link.startswith("failed") or link == "no folder":
                raise JourneyFailure(f"the folder was not shared: {link}")
        finally:
            anna.quit()
        zone = "shared-" + ids[0]
        accepted = bruno.ask(f"accept {link}")
        if accepted != "ok " + zone:
            raise JourneyFailure(f"Bruno could not accept the share: {accepted}")
        asset = dict(zip(photos, ids[1:]))

        main, _ = open_folder(s, folder, label="Anna's shared folder, log panel on the cloud tab")
        app = s.current
        before = s.settle("the cloud tab before any request")
        if request_buttons(main, before) is not None:
            raise JourneyFailure("Approve and Deny are shown before anyone asked for an original")

        def ask_and_wait_row(photo):
            asked = bruno.ask(f"request {asset[photo]}")
            if asked != "ok":
                raise JourneyFailure(f"Bruno cannot ask for the original of {photo}: {asked}")
            s.step(f"Bruno asks for the original of {photo}")
            if app.wait_for_line(re.escape(f"asks for {photo} from") + ".*waiting for approval", timeout=60) is None:
                raise JourneyFailure(f"the program never received Bruno's request for {photo}")
            try:
                buttons = s.wait_for(lambda: request_buttons(main, s.grab()), "Approve and Deny in the cloud tab",
                                     timeout=20)
            except JourneyFailure:
                s.screenshot(f"no Approve and Deny for {photo}")
                raise
            s.screenshot(f"Requested Originals: {photo}")
            return buttons

        def answer(photo, button, logged):
            """Approve (0) or Deny (1) in the photo's row: the program logs its decision and the row goes."""
            verb = ("Approve", "Deny")[button]
            target = ask_and_wait_row(photo)[button]
            s.step(f"{verb} {photo}")
            s.click(*target)
            if app.wait_for_line(re.escape(logged), timeout=30) is None:
                raise JourneyFailure(f"{verb} did nothing: the program never logged '{logged}'")
            s.wait_for(lambda: request_buttons(main, s.grab()) is None, f"the request leaving the list after {verb}",
                       timeout=60)
            s.screenshot(f"{verb}: the request for {photo} is gone")

        first, second = photos[0], photos[1]
        answer(first, 0, f"approved {first} for")

        def bruno_has_original():
            bruno.ask("sync-once")
            path = bruno.ask(f"original {asset[first]}")
            return path if path not in ("-", "no photo") else None

        received = s.wait_for(bruno_has_original, f"the original of {first} in Bruno's copy", timeout=90,
                              interval=0.5)
        if Path(received).read_bytes() != (folder / first).read_bytes():
            raise JourneyFailure(f"Bruno received other bytes than Anna's {first}")
        s.step(f"Bruno has Anna's original of {first}")

        answer(second, 1, f"refused {second}")

        def bruno_heard_denial():
            bruno.ask("sync-once")
            return bruno.said(f"{second} — the owner said no")

        s.wait_for(bruno_heard_denial, f"Bruno hearing that {second} was denied", timeout=60, interval=0.5)
        if bruno.ask(f"original {asset[second]}") != "-":
            raise JourneyFailure(f"Bruno received the original of {second} although Anna denied it")
        s.step(f"Bruno learns the denial of {second} and has no original")
        s.quit_app()
    finally:
        bruno.quit()


STAR = (255, 204, 0)          # the stars drawn at a cell's foot
GREEN_LABEL = (52, 199, 89)   # the ring a Green label draws along a cell's edge


def near(pixel, colour, tolerance=8):
    return all(abs(pixel[i] - colour[i]) <= tolerance for i in range(3))


def cell_marks(shot, column, row):
    """(star pixels, Green-label pixels) a cell shows: the stars in its lower third (the row of
    stars of a selected cell, or the small stars of another), the label's ring along its left
    and right edges. `column` and `row` are spans from cells()."""
    (x0, x1), (y0, y1) = column, row
    stars = sum(near(shot.pixel(x, y), STAR) for y in range(y1 - (y1 - y0) // 3, y1) for x in range(x0, x1))
    edges = list(range(x0, x0 + 7)) + list(range(x1 - 7, x1))
    ring = sum(near(shot.pixel(x, y), GREEN_LABEL) for y in range(y0, y1, 2) for x in edges)
    return stars, ring


def cells_in_order(main, shot):
    """(column span, row span) of each whole cell on screen, row by row."""
    cols, rows = main.cells(shot)
    return [(c, r) for r in rows for c in cols]


def cell_picture(shot, column, row):
    """The middle of a cell's picture, away from everything drawn over it."""
    (x0, x1), (y0, y1) = column, row
    w, h = x1 - x0, y1 - y0
    return x0 + w // 4, y0 + h // 4, w // 2, h // 2


def journey_raw_beside_jpeg(s):
    """A JPEG rated and labelled alone, then its camera's RAW file copied beside it under the
    same name: the JPEG keeps its stars and label, the RAW shows none of them and rates into a
    sidecar of its own; with the RAW gone again the JPEG still shows its own."""
    folder = s.photo_folder("Pair", 0, extras=[("IMG_0042.jpg", "exempi-2.6.3/BlueSquare.jpg"),
                                               ("IMG_0050.jpg", "pillow-9.4.0/iptc.jpg")])
    jpeg, raw = folder / "IMG_0042.jpg", folder / "IMG_0042.dng"
    own_raw_sidecar = folder / "IMG_0042.dng.xmp"
    main, top = open_folder(s, folder)
    s.step("select IMG_0042.jpg, press 3 and 8 (Green)")
    s.click(*main.cell_centre(top, 0, 0))
    s.pause(0.3)
    s.key("3")
    wait_rating(s, folder, jpeg.name, rating=3, what="3 stars on the JPEG")
    s.key("8")
    wait_rating(s, folder, jpeg.name, rating=3, label="Green", what="Green on the JPEG")
    s.pause(0.5)
    rated = s.settle("rated alone", rect=main.grid)
    jpeg_cell = cells_in_order(main, rated)[0]
    shown = cell_marks(rated, *jpeg_cell)
    s.step(f"the rated JPEG's cell: {shown[0]} star pixels, {shown[1]} label pixels")
    if shown[0] < 20 or shown[1] < 20:
        raise JourneyFailure(f"the rated JPEG's cell shows no stars or label ({shown})")
    picture = cell_picture(rated, *jpeg_cell)
    s.quit_app()

    s.step("copy the RAW file beside it, start again")
    shutil.copyfile(s.fixture("exiftool-12.57/DNG.dng"), raw)
    main, top = open_folder(s, folder, "with the RAW beside")
    s.pause(1)
    top = s.settle("with the RAW beside", rect=main.grid)
    cells = cells_in_order(main, top)
    if len(cells) < 2:
        raise JourneyFailure(f"the grid shows {len(cells)} whole cells, not the RAW and the JPEG")

    def picture_distance(cell):
        """How far a cell's picture is from the rated JPEG's, sampled on a grid."""
        x, y, w, h = cell_picture(top, *cell)
        px, py, pw, ph = picture
        total = 0
        for i in range(8):
            for j in range(8):
                a = rated.pixel(px + pw * i // 8, py + ph * j // 8)
                b = top.pixel(x + w * i // 8, y + h * j // 8)
                total += sum(abs(a[k] - b[k]) for k in range(3))
        return total

    # The two photos of one name stand side by side; the JPEG is the one with its picture.
    jpeg_cell, raw_cell = sorted(cells[:2], key=picture_distance)
    jpeg_marks, raw_marks = cell_marks(top, *jpeg_cell), cell_marks(top, *raw_cell)
    s.step(f"JPEG cell: {jpeg_marks}; RAW cell: {raw_marks} (star, label pixels)")
    if raw_marks[0] > 3 or raw_marks[1] > 3:
        raise JourneyFailure(f"the RAW copied beside the JPEG shows the JPEG's stars or label ({raw_marks})")
    if jpeg_marks[0] < 20 or jpeg_marks[1] < 20:
        raise JourneyFailure(f"the JPEG lost its stars or label once the RAW was beside it ({jpeg_marks})")
    wait_rating(s, folder, jpeg.name, rating=3, label="Green", what="the JPEG's sidecar")

    s.step("select the RAW file, press 1")
    (x0, x1), (y0, y1) = raw_cell
    s.click((x0 + x1) // 2, (y0 + y1) // 2)
    s.pause(0.3)
    s.key("1")
    s.wait_for(lambda: s.xmp(own_raw_sidecar, SIDECAR_RATING).get("Rating") == 1,
               f"1 star in {own_raw_sidecar.name}", timeout=15)
    wait_rating(s, folder, jpeg.name, rating=3, label="Green", what="the JPEG's sidecar after the RAW's rating")
    s.pause(0.5)
    after = s.settle("the RAW rated", rect=main.grid)
    raw_marks, jpeg_marks = cell_marks(after, *raw_cell), cell_marks(after, *jpeg_cell)
    s.step(f"after the RAW's rating: JPEG {jpeg_marks}, RAW {raw_marks}")
    if raw_marks[1] > 3 or raw_marks[0] < 5:
        raise JourneyFailure(f"the RAW's cell does not show its own star alone ({raw_marks})")
    if jpeg_marks[0] < 20 or jpeg_marks[1] < 20:
        raise JourneyFailure(f"the JPEG's cell lost its stars or label when the RAW was rated ({jpeg_marks})")
    s.quit_app()

    s.step("remove the RAW file, start again")
    raw.unlink()
    main, top = open_folder(s, folder, "the RAW gone")
    s.pause(1)
    top = s.settle("the RAW gone", rect=main.grid)
    again = cell_marks(top, *cells_in_order(main, top)[0])
    s.step(f"the JPEG alone again: {again}")
    if again[0] < 20 or again[1] < 20:
        raise JourneyFailure(f"the JPEG alone again does not show its stars and label ({again})")
    wait_rating(s, folder, jpeg.name, rating=3, label="Green", what="the JPEG's sidecar at the end")
    s.quit_app()


JOURNEYS = {
    "scroll": journey_scroll,
    "scroll1000": journey_scroll1000,
    "rate": journey_rate,
    "viewer": journey_viewer,
    "editor": journey_editor,
    "windows": journey_windows,
    "layout": journey_layout,
    "large_folder": journey_large_folder,
    "eject": journey_eject,
    "restart": journey_restart,
    "keyboard_layouts": journey_keyboard_layouts,
    "trash_key": journey_trash_key,
    "screen_follows_disk": journey_screen_follows_disk,
    "random": journey_random,
    "main_window_closed": journey_main_window_closed,
    "quit_restart": journey_quit_restart,
    "quit_at_once": journey_quit_at_once,
    "requested_original": journey_requested_original,
    "raw_beside_jpeg": journey_raw_beside_jpeg,
}

if __name__ == "__main__":
    sys.exit(run_journeys(JOURNEYS))
