# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs the real vantrel binary on a private X server with a window manager and drives it
with real X input events (xdotool), as a photographer at the keyboard and mouse would.

Everything a journey checks is outside the program: files on disk (sidecars read with
exiftool, cache levels), pixels on the screen (screenshots compared between steps), the
process itself (alive, its exit status) and the crash note and log it leaves behind.
"""

import ctypes
import ctypes.util
import hashlib
import json
import os
import re
import resource
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import threading
import time
import zlib
from pathlib import Path

# Tool -> Debian package, for the message when one is missing (scripts/install-deps installs them).
REQUIRED_TOOLS = {
    "Xvfb": "xvfb",
    "openbox": "openbox",
    "xdotool": "xdotool",
    "xprop": "x11-utils",
    "xwininfo": "x11-utils",
    "exiftool": "libimage-exiftool-perl",
}
# Screenshots and the random run's input go through these from the driver itself.
REQUIRED_LIBRARIES = {"X11": "libx11-6", "Xtst": "libxtst6"}

# VANTREL_JOURNEY_SCREEN=<width>x<height> runs a journey on a screen of that size (the
# layout journey's two sizes); 1280x800 otherwise.
SCREEN_WIDTH, SCREEN_HEIGHT = (int(v) for v in os.environ.get("VANTREL_JOURNEY_SCREEN", "1280x800").split("x"))
MAIN_WINDOW_NAME = "Vantrel"
MAIN_WINDOW_TITLE = "^Vantrel$"  # for xdotool's search, which matches parts of a title
CRASH_NOTE = "pending_crash.txt"
CRASH_LOG_MARK = "\U0001F4A5 CRASH"

# Fixture photos that carry nothing the rating checks would trip over come first, so the
# first cells of a folder are ordinary camera JPEGs without a rating of their own.
PREFERRED_FIRST = [
    "pillow-9.4.0/iptc.jpg",
    "exempi-2.6.3/BlueSquare.jpg",
    "gdk-pixbuf-2.42.10/bug725582-testrotate.jpg",
    "piexif-1.1.3/r_canon.jpg",
    "vips-8.14.1/rotation/1.jpg",
    "piexif-1.1.3/r_casio.jpg",
]


class JourneySkipped(Exception):
    """The machine cannot give what the journey needs (a loop mount, say); the reason is printed."""


# The exit status when every journey asked for was skipped (CTest's SKIP_RETURN_CODE).
SKIPPED_STATUS = 77


class JourneyFailure(Exception):
    pass


def require_tools():
    missing = [f"{tool} (Debian package {package})" for tool, package in REQUIRED_TOOLS.items()
               if shutil.which(tool) is None]
    missing += [f"lib{name} (Debian package {package})" for name, package in REQUIRED_LIBRARIES.items()
                if ctypes.util.find_library(name) is None]
    if missing:
        raise JourneyFailure("missing tools: " + ", ".join(missing) + " — run scripts/install-deps")


# ---------------------------------------------------------------------------------------
# Screenshots


class Screenshot:
    """An RGB screen image."""

    def __init__(self, width, height, data):
        self.width = width
        self.height = height
        self.data = data

    def clip(self, rect):
        x, y, w, h = rect
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        return x0, y0, max(0, x1 - x0), max(0, y1 - y0)

    def rows(self, rect):
        x, y, w, h = self.clip(rect)
        stride = self.width * 3
        for row in range(y, y + h):
            start = row * stride + x * 3
            yield self.data[start:start + w * 3]

    def digest(self, rect=None):
        rect = rect or (0, 0, self.width, self.height)
        h = hashlib.sha1()
        for row in self.rows(rect):
            h.update(row)
        return h.hexdigest()

    def changed_pixels(self, other, rect=None, tolerance=8):
        """How many pixels of `rect` differ by more than `tolerance` in some channel."""
        rect = rect or (0, 0, self.width, self.height)
        count = 0
        for a, b in zip(self.rows(rect), other.rows(rect)):
            if a == b:
                continue
            for i in range(0, len(a), 3):
                if (abs(a[i] - b[i]) > tolerance or abs(a[i + 1] - b[i + 1]) > tolerance
                        or abs(a[i + 2] - b[i + 2]) > tolerance):
                    count += 1
        return count

    def pixel(self, x, y):
        x = min(max(x, 0), self.width - 1)
        y = min(max(y, 0), self.height - 1)
        at = (y * self.width + x) * 3
        return tuple(self.data[at:at + 3])

    def distinct_colours(self, rect, step=4):
        seen = set()
        x, y, w, h = self.clip(rect)
        for yy in range(y, y + h, step):
            for xx in range(x, x + w, step):
                seen.add(self.pixel(xx, yy))
        return len(seen)

    def save_png(self, path):
        raw = b"".join(b"\x00" + row for row in self.rows((0, 0, self.width, self.height)))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                              + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


class ScreenGrabber:
    """Reads the root window through libX11 (XGetImage): a screenshot in a few milliseconds,
    where ImageMagick's `import -window root` takes half a second."""

    class _XImage(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                    ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                    ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                    ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                    ("bits_per_pixel", ctypes.c_int), ("red_mask", ctypes.c_ulong),
                    ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong)]

    _XErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

    def __init__(self, display):
        self.display_name = display
        self.x11 = None
        self.connection = None
        x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.POINTER(self._XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        # Xlib's own handler ends the process on any error, and a window that closes between
        # being found and being read (BadWindow) is an everyday event in the random run: the
        # call just fails and returns nothing.
        self._error_handler = self._XErrorHandler(lambda display, event: 0)
        x11.XSetErrorHandler.restype = ctypes.c_void_p
        x11.XSetErrorHandler.argtypes = [self._XErrorHandler]
        x11.XSetErrorHandler(self._error_handler)
        self.connection = x11.XOpenDisplay(display.encode())
        if not self.connection:
            raise JourneyFailure(f"cannot open the X display {display}")
        self.x11 = x11
        self.root = x11.XDefaultRootWindow(self.connection)

    def grab(self):
        image = self.x11.XGetImage(self.connection, self.root, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT,
                                   0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise JourneyFailure("XGetImage of the root window failed")
        try:
            info = image.contents
            width, height, stride = info.width, info.height, info.bytes_per_line
            if info.bits_per_pixel != 32 or info.red_mask != 0xFF0000:
                raise JourneyFailure(f"unexpected X image format ({info.bits_per_pixel} bits)")
            raw = ctypes.string_at(info.data, stride * height)
        finally:
            self.x11.XFree(image.contents.data)
            self.x11.XFree(image)
        if stride != width * 4:
            raw = b"".join(raw[r * stride:r * stride + width * 4] for r in range(height))
        rgb = bytearray(width * height * 3)
        rgb[0::3] = raw[2::4]
        rgb[1::3] = raw[1::4]
        rgb[2::3] = raw[0::4]
        return Screenshot(width, height, bytes(rgb))

    class _ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 16)]

    def ask_to_close(self, window):
        """What a window manager's close button sends: WM_DELETE_WINDOW (the program may still
        refuse). xdotool can only destroy a window, which pulls it from under the program."""
        if not self.x11:
            raise JourneyFailure("closing a window needs libX11")
        x11 = self.x11
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        event = self._ClientMessage()
        event.type = 33  # ClientMessage
        event.window = int(window)
        event.message_type = x11.XInternAtom(self.connection, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = x11.XInternAtom(self.connection, b"WM_DELETE_WINDOW", 0)
        event.data[1] = 0  # CurrentTime
        x11.XSendEvent(self.connection, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(self.connection)

    def close(self):
        if self.x11 and self.connection:
            self.x11.XCloseDisplay(self.connection)
            self.connection = None


class FastInput:
    """Real X input through the XTEST extension, from inside this process: what xdotool sends,
    without starting a process per action (the random run sends thousands)."""

    MODIFIERS = {"ctrl": "Control_L", "shift": "Shift_L", "alt": "Alt_L", "super": "Super_L"}

    def __init__(self, grabber):
        self.grabber = grabber
        self.x11 = grabber.x11
        self.connection = grabber.connection
        name = ctypes.util.find_library("Xtst")
        if not name or not self.x11:
            raise JourneyFailure("libXtst and libX11 are needed for the random run (Debian package libxtst6)")
        xtst = ctypes.CDLL(name)
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        self.xtst = xtst
        x11 = self.x11
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XKeycodeToKeysym.restype = ctypes.c_ulong
        x11.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.codes = {}

    def _code(self, name):
        if name not in self.codes:
            keysym = self.x11.XStringToKeysym(name.encode())
            code = self.x11.XKeysymToKeycode(self.connection, keysym) if keysym else 0
            if not code:
                raise JourneyFailure(f"no key for '{name}' in the X keymap")
            # A symbol on the key's second level ("plus" on the "=" key) needs Shift.
            shifted = (self.x11.XKeycodeToKeysym(self.connection, code, 0) != keysym
                       and self.x11.XKeycodeToKeysym(self.connection, code, 1) == keysym)
            self.codes[name] = (code, shifted)
        return self.codes[name]

    def key(self, combo):
        parts = combo.split("+")
        held = [self._code(self.MODIFIERS.get(p.lower(), p))[0] for p in parts[:-1]]
        code, shifted = self._code(parts[-1])
        if shifted:
            held.append(self._code("Shift_L")[0])
        for c in held:
            self.xtst.XTestFakeKeyEvent(self.connection, c, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.connection, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.connection, code, 0, 0)
        for c in reversed(held):
            self.xtst.XTestFakeKeyEvent(self.connection, c, 0, 0)
        self.x11.XFlush(self.connection)

    def modifier(self, name, down):
        self.xtst.XTestFakeKeyEvent(self.connection, self._code(self.MODIFIERS[name])[0], 1 if down else 0, 0)
        self.x11.XFlush(self.connection)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.connection, -1, int(x), int(y), 0)
        self.x11.XFlush(self.connection)

    def button(self, number, down):
        self.xtst.XTestFakeButtonEvent(self.connection, int(number), 1 if down else 0, 0)
        self.x11.XFlush(self.connection)

    def sync(self):
        self.x11.XSync(self.connection, 0)


class WindowInfo:
    """The active window and window names, read from the root window's properties in-process."""

    def __init__(self, grabber):
        self.x11 = grabber.x11
        self.connection = grabber.connection
        self.root = grabber.root
        x11 = self.x11
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                           ctypes.POINTER(ctypes.c_void_p)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        self.active_atom = x11.XInternAtom(self.connection, b"_NET_ACTIVE_WINDOW", 0)
        self.name_atom = x11.XInternAtom(self.connection, b"_NET_WM_NAME", 0)

    def _property(self, window, atom):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        status = self.x11.XGetWindowProperty(self.connection, int(window), atom, 0, 4096, 0, 0, ctypes.byref(kind),
                                             ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                             ctypes.byref(data))
        if status != 0 or not data.value:
            return None, 0, 0
        try:
            if fmt.value == 32:
                return [ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[i] for i in range(count.value)], 32, count
            return ctypes.string_at(data, count.value), fmt.value, count
        finally:
            self.x11.XFree(data)

    def active(self):
        values, _, _ = self._property(self.root, self.active_atom)
        return str(values[0]) if values and values[0] else ""

    def name(self, window):
        text, _, _ = self._property(window, self.name_atom)
        return text.decode("utf-8", "replace") if isinstance(text, bytes) else ""


# ---------------------------------------------------------------------------------------
# Sidecars as another tool reads them


class ExifTool:
    """One exiftool kept running (-stay_open) for every read of a journey: a read is then a
    request of a few milliseconds, where starting Perl for each took seconds on a busy machine
    and made a journey that polls sidecars a race against its time limit."""

    def __init__(self):
        self.proc = None

    def read(self, paths, tags):
        """{path: {tag: value}} of the files that exist, as `exiftool -json -n` gives them."""
        paths = [str(p) for p in paths if Path(p).exists()]
        if not paths:
            return {}
        if self.proc is None or self.proc.poll() is not None:
            self.proc = subprocess.Popen(["exiftool", "-stay_open", "True", "-@", "-"], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.proc.stdin.write("\n".join(["-json", "-n", *tags, *paths, "-execute"]) + "\n")
        self.proc.stdin.flush()
        out = []
        for line in self.proc.stdout:
            if line.rstrip("\n") == "{ready}":
                break
            out.append(line)
        try:
            found = json.loads("".join(out))
        except ValueError:
            return {}
        return {entry.pop("SourceFile"): entry for entry in found if "SourceFile" in entry}

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            try:
                self.proc.stdin.write("-stay_open\nFalse\n")
                self.proc.stdin.flush()
                self.proc.wait(timeout=30)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()


# ---------------------------------------------------------------------------------------
# The running program


class App:
    """One launch of vantrel: its process, its standard output as it arrives, its files."""

    def __init__(self, session, args, under_gdb=False, on_line=None):
        self.session = session
        self.index = session.launch_count
        self.lines = []
        self.lines_lock = threading.Condition()
        self.on_line = on_line
        self.output_path = session.artifacts / f"app{self.index}-stdout.txt"
        command = [session.app] + [str(a) for a in args]
        if under_gdb:
            # The backtrace of a crash comes out on standard output, beside the trace lines.
            command = ["gdb", "-q", "-batch", "-ex", "handle SIGPIPE nostop noprint pass",
                       "-ex", "run", "-ex", "bt 40", "-ex", "x/4ga $sp", "-ex", "info threads",
                       "--args"] + command
        session.note(f"launch {self.index}: {' '.join(command)}")
        # A core dump in the session folder gives the crash's backtrace, through the signal
        # frame that the crash note's own backtrace cannot unwind.
        self.proc = subprocess.Popen(command, env=session.env, cwd=str(session.root),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, start_new_session=True,
                                     preexec_fn=_allow_core_dumps)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        with open(self.output_path, "wb") as out:
            for raw in iter(self.proc.stdout.readline, b""):
                out.write(raw)
                out.flush()
                line = raw.decode("utf-8", "replace").rstrip("\n")
                if self.on_line:
                    self.on_line(self, line)
                with self.lines_lock:
                    self.lines.append(line)
                    self.lines_lock.notify_all()

    @property
    def pid(self):
        return self.proc.pid

    def alive(self):
        return self.proc.poll() is None

    def wait_for_line(self, pattern, timeout):
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.lines_lock:
            while True:
                for line in self.lines:
                    if regex.search(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (not self.alive() and not self.reader.is_alive()):
                    return None
                self.lines_lock.wait(min(left, 0.2))

    def has_line(self, pattern):
        regex = re.compile(pattern)
        with self.lines_lock:
            return any(regex.search(line) for line in self.lines)

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.alive():
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait(timeout=10)
        self.reader.join(timeout=5)

    def describe_exit(self):
        code = self.proc.poll()
        if code is None:
            return "still running"
        if code < 0:
            return f"killed by signal {signal.Signals(-code).name}"
        return f"exit status {code}"


# ---------------------------------------------------------------------------------------
# One journey's world: X server, window manager, home folder, photos, the program


class Session:
    def __init__(self, app, fixtures, name, out_root):
        require_tools()
        self.app = str(Path(app).resolve())
        if not os.access(self.app, os.X_OK):
            raise JourneyFailure(f"no program at {self.app}")
        self.fixtures = Path(fixtures)
        if not self.fixtures.is_dir():
            raise JourneyFailure(f"no fixtures folder at {self.fixtures}")
        self.name = name
        self.root = Path(tempfile.mkdtemp(prefix=f"vantrel-journey-{name}-"))
        self.artifacts = Path(out_root) / name
        shutil.rmtree(self.artifacts, ignore_errors=True)
        self.artifacts.mkdir(parents=True)
        self.started = time.monotonic()
        self.steps = []
        self.shots = 0
        self.launch_count = 0
        self._log_offset = 0
        self.current = None
        self.xvfb = None
        self.wm = None
        self.grabber = None
        self.exiftool = ExifTool()
        self.display = None
        self.replay = open(self.artifacts / "replay.sh", "w")
        self.replay.write("#!/bin/sh\n# The input this journey sent, to replay by hand against a running vantrel:\n"
                          "# DISPLAY=:N sh replay.sh\nset -e\n")
        try:
            self._make_home()
            self._start_display()
            self._start_window_manager()
        except BaseException:
            self.close(True)
            raise

    # -- set-up

    def _make_home(self):
        self.home = self.root / "home"
        self.config = self.root / "config"
        self.data = self.root / "data"
        self.cache = self.root / "cache"
        self.runtime = self.root / "runtime"
        self.stubs = self.root / "stubs"
        for folder in (self.home, self.config, self.data, self.cache, self.runtime, self.stubs):
            folder.mkdir()
        self.runtime.chmod(0o700)
        # Anything the program would hand to another application lands here instead.
        self.external_log = self.root / "external-opens.txt"
        for tool in ("xdg-open", "gio", "kde-open", "gnome-open", "x-www-browser", "sensible-browser",
                     "chromium", "firefox", "nautilus", "dolphin"):
            stub = self.stubs / tool
            stub.write_text(f'#!/bin/sh\necho "$0 $*" >> "{self.external_log}"\nexit 0\n')
            stub.chmod(0o755)

    def _start_display(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN_WIDTH}x{SCREEN_HEIGHT}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=open(self.artifacts / "xvfb.txt", "wb"),
            start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                raise JourneyFailure("Xvfb did not report a display within 20 s")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise JourneyFailure("Xvfb ended before reporting its display")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = self._app_environment()
        self.grabber = ScreenGrabber(self.display)
        self.note(f"X server {self.display}")
        self.replay.write(f"# recorded on display {self.display}\n")

    def _app_environment(self):
        env = {
            "PATH": f"{self.stubs}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config),
            "XDG_DATA_HOME": str(self.data),
            "XDG_CACHE_HOME": str(self.cache),
            "XDG_RUNTIME_DIR": str(self.runtime),
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            # No session bus, no network and no browser: the journeys stay on this machine.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
            "NO_AT_BRIDGE": "1",
            "BROWSER": str(self.stubs / "x-www-browser"),
            "http_proxy": "http://127.0.0.1:9",
            "https_proxy": "http://127.0.0.1:9",
            "HTTP_PROXY": "http://127.0.0.1:9",
            "HTTPS_PROXY": "http://127.0.0.1:9",
            "ALL_PROXY": "http://127.0.0.1:9",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TMPDIR", "XDG_DATA_DIRS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def _start_window_manager(self):
        # The stock configuration without its key bindings, so that every key reaches the program,
        # and with one desktop: a wheel turn on the root window or a drag to the screen's edge
        # would otherwise move to a desktop where the program's windows are not shown.
        rc = Path("/etc/xdg/openbox/rc.xml")
        config = self.root / "openbox-rc.xml"
        text = rc.read_text() if rc.exists() else '<openbox_config xmlns="http://openbox.org/3.4/rc"/>'
        text = re.sub(r"<keybind\b.*?</keybind>", "", text, flags=re.S)
        text = re.sub(r"(<desktops>.*?<number>)\d+(</number>)", r"\g<1>1\g<2>", text, flags=re.S)
        config.write_text(text)
        self.wm = subprocess.Popen(["openbox", "--sm-disable", "--config-file", str(config)],
                                   env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=open(self.artifacts / "openbox.txt", "wb"), start_new_session=True)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            if self.wm.poll() is not None:
                raise JourneyFailure("openbox ended at start (see openbox.txt)")
            time.sleep(0.1)
        raise JourneyFailure("openbox did not start within 20 s")

    # -- photos

    def fixture_jpegs(self):
        found = sorted(p for p in self.fixtures.rglob("*") if p.suffix.lower() in (".jpg", ".jpeg"))
        if len(found) < 20:
            raise JourneyFailure(f"expected the fixture JPEGs under {self.fixtures}, found {len(found)}")
        first = [self.fixtures / rel for rel in PREFERRED_FIRST if (self.fixtures / rel).exists()]
        return first + [p for p in found if p not in first]

    def fixture(self, relative):
        path = self.fixtures / relative
        if not path.exists():
            raise JourneyFailure(f"missing fixture {path}")
        return path

    def photo_folder(self, name, jpeg_count, extras=()):
        """A folder of copies: `jpeg_count` JPEGs named p000_…, then the extra files as named."""
        folder = self.home / "Pictures" / name
        folder.mkdir(parents=True)
        jpegs = self.fixture_jpegs()
        for i in range(jpeg_count):
            source = jpegs[i % len(jpegs)]
            shutil.copyfile(source, folder / f"p{i:03d}_{source.stem}{source.suffix.lower()}")
        for target_name, relative in extras:
            shutil.copyfile(self.fixture(relative), folder / target_name)
        return folder

    # -- the program

    def launch(self, *args, under_gdb=None, on_line=None, wait_window=True):
        if under_gdb is None:
            under_gdb = os.environ.get("VANTREL_JOURNEY_GDB") == "1"
        self.launch_count += 1
        self._log_offset = 0
        self.current = App(self, args, under_gdb=under_gdb, on_line=on_line)
        if wait_window:
            self.main_window = self.wait_window(MAIN_WINDOW_TITLE, timeout=60)
        return self.current

    def crash_note(self):
        return self.data / "Plumbrook" / CRASH_NOTE

    def log_file(self):
        return self.data / "Plumbrook" / "plumbrook.log"

    def check_alive(self, what=""):
        """The program runs and has written no crash note."""
        app = self.current
        note = self.crash_note()
        if app is not None and not app.alive():
            time.sleep(0.5)  # let the note and the output reach the disk
            raise JourneyFailure(f"vantrel died {('during ' + what) if what else ''}: {app.describe_exit()}"
                                 + self._crash_details())
        if note.exists():
            raise JourneyFailure(f"crash note written {('during ' + what) if what else ''}" + self._crash_details())
        if self._log_has_crash():
            raise JourneyFailure(f"the log records a crash {('during ' + what) if what else ''}"
                                 + self._crash_details())

    def _log_has_crash(self):
        # Read on from where the last look stopped: the log grows through the whole run.
        log = self.log_file()
        try:
            with open(log, "rb") as f:
                if os.fstat(f.fileno()).st_size < self._log_offset:
                    self._log_offset = 0  # a new launch started a new log
                f.seek(max(0, self._log_offset - 64))
                text = f.read()
                self._log_offset = f.tell()
        except FileNotFoundError:
            return False
        return CRASH_LOG_MARK.encode() in text

    def core_backtrace(self):
        """The crashed thread's backtrace from the core dump the program left, if any."""
        app = self.current
        cores = sorted(self.root.glob("core*"), key=lambda p: p.stat().st_mtime)
        if not cores or app is None:
            return ""
        if shutil.which("gdb") is None:
            return "\n(a core dump was written; gdb would show its backtrace)"
        try:
            out = subprocess.run(["gdb", "-batch", "-ex", "bt 40", "-ex", "x/4ga $sp", self.app, str(cores[-1])],
                                 capture_output=True, text=True, timeout=120).stdout
        except subprocess.TimeoutExpired:
            return "\n(gdb took too long on the core dump)"
        finally:
            for core in cores:
                core.unlink()
        (self.artifacts / f"app{app.index}-crash-backtrace.txt").write_text(out)
        frames = []
        for line in out.splitlines():
            if re.match(r"#\d+ ", line) and line not in frames[-1:]:
                frames.append(line)
        return "\n--- backtrace (core dump) ---\n" + "\n".join(frames[:40])

    def _crash_details(self):
        text = self.core_backtrace()
        note = self.crash_note()
        if note.exists():
            text += "\n--- crash note ---\n" + note.read_text(errors="replace")[:6000]
        if self.current is not None:
            with self.current.lines_lock:
                tail = self.current.lines[-60:]
            text += "\n--- last output ---\n" + "\n".join(tail)
        return text

    def quit_app(self, timeout=30):
        """Ctrl+Q in the main window: the program ends by itself, with status 0 and no note."""
        app = self.current
        self.check_alive("the steps before quitting")
        self.activate(self.main_window)
        self.key("ctrl+q")
        code = app.wait_exit(timeout)
        if code is None:
            stacks = self.dump_stacks(app)
            raise JourneyFailure(f"vantrel did not quit within {timeout} s of Ctrl+Q (a hang?); {stacks}"
                                 + self._crash_details())
        app.reader.join(timeout=5)
        self.keep_logs()
        if code != 0:
            raise JourneyFailure(f"vantrel quit with {app.describe_exit()}" + self._crash_details())
        if self.crash_note().exists():
            raise JourneyFailure("vantrel quit but left a crash note" + self._crash_details())

    def dump_stacks(self, app):
        """Every thread's stack of a program that does not answer, through gdb when it is there."""
        if shutil.which("gdb") is None:
            return "no gdb to show where it hangs"
        path = self.artifacts / f"app{app.index}-threads.txt"
        try:
            out = subprocess.run(["gdb", "-p", str(app.pid), "-batch", "-ex", "thread apply all bt 25"],
                                 capture_output=True, text=True, timeout=90).stdout
        except subprocess.TimeoutExpired:
            return "gdb could not attach within 90 s"
        path.write_text(out)
        main = re.search(r"Thread 1 .*?(?=\nThread |\Z)", out, re.S)
        return f"the main thread's stack:\n{main.group(0)[:3000] if main else '(none)'}\n(all threads in {path})"

    def keep_logs(self):
        index = self.current.index if self.current else 0
        for name in ("plumbrook.log", "plumbrook-previous.log", CRASH_NOTE):
            source = self.data / "Plumbrook" / name
            if source.exists():
                shutil.copyfile(source, self.artifacts / f"app{index}-{name}")

    # -- windows

    def windows(self, title):
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title], env=self.env,
                             capture_output=True, text=True).stdout
        found = [w for w in out.split() if w.strip()]
        return [w for w in found if self.is_main_window(w)] if title == MAIN_WINDOW_TITLE else found

    def program_windows(self, app):
        """The windows of `app` on screen, its open menus among them."""
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(app.pid)], env=self.env,
                             capture_output=True, text=True).stdout
        return {w for w in out.split() if w.strip()}

    def is_main_window(self, window):
        """The browser window: named after the program and no dialog (an untitled alert shows that name too)."""
        if self.window_name(window) != MAIN_WINDOW_NAME:
            return False
        kind = subprocess.run(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"], env=self.env,
                              capture_output=True, text=True).stdout
        return "_NET_WM_WINDOW_TYPE_DIALOG" not in kind

    def wait_window(self, title, timeout=30, gone=False):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(title)
            if gone and not found:
                return None
            if not gone and found:
                return found[-1]
            if self.current is not None and not self.current.alive():
                self.check_alive(f"waiting for the window '{title}'")
            time.sleep(0.1)
        state = "close" if gone else "appear"
        raise JourneyFailure(f"window '{title}' did not {state} within {timeout} s")

    def window_name(self, window):
        return subprocess.run(["xdotool", "getwindowname", window], env=self.env,
                              capture_output=True, text=True).stdout.strip()

    def active_window(self):
        return subprocess.run(["xdotool", "getactivewindow"], env=self.env,
                              capture_output=True, text=True).stdout.strip()

    def geometry(self, window):
        """Absolute position and size of a window's client area."""
        out = subprocess.run(["xwininfo", "-id", window], env=self.env, capture_output=True, text=True).stdout
        values = {}
        for key, name in (("X", "Absolute upper-left X"), ("Y", "Absolute upper-left Y"),
                          ("W", "Width"), ("H", "Height")):
            found = re.search(rf"^\s*{name}:\s*(-?\d+)", out, re.M)
            if not found:
                raise JourneyFailure(f"no geometry for window {window}")
            values[key] = int(found.group(1))
        return values["X"], values["Y"], values["W"], values["H"]

    def close_window(self, window):
        """The window manager's close button."""
        self.replay.write(f"# close window {window} (WM_DELETE_WINDOW)\n")
        self.grabber.ask_to_close(window)

    def activate(self, window):
        self.xdo("windowactivate", "--sync", window, check=False)

    # -- input

    def xdo(self, *args, check=True):
        args = [str(a) for a in args]
        self.replay.write("xdotool " + " ".join(_quote(a) for a in args) + "\n")
        result = subprocess.run(["xdotool"] + args, env=self.env, capture_output=True, text=True, timeout=60)
        if check and result.returncode != 0:
            raise JourneyFailure(f"xdotool {' '.join(args)} failed: {result.stderr.strip()}")
        return result.stdout

    def pause(self, seconds):
        self.replay.write(f"sleep {seconds}\n")
        time.sleep(seconds)

    def key(self, *keys, delay_ms=30):
        self.xdo("key", "--delay", delay_ms, *keys)

    def type_text(self, text):
        self.xdo("type", "--delay", 20, text)

    def move(self, x, y):
        self.xdo("mousemove", int(x), int(y))

    def click(self, x, y, button=1, repeat=1):
        self.xdo("mousemove", int(x), int(y), "sleep", "0.05", "click", "--repeat", repeat, "--delay", 80, button)

    def wheel(self, x, y, down=True, notches=1, delay_ms=40):
        self.xdo("mousemove", int(x), int(y), "click", "--repeat", notches, "--delay", delay_ms, 5 if down else 4)

    def drag(self, x0, y0, x1, y1, steps=12, button=1):
        args = ["mousemove", int(x0), int(y0), "sleep", "0.05", "mousedown", button]
        for i in range(1, steps + 1):
            args += ["sleep", "0.02", "mousemove", int(x0 + (x1 - x0) * i / steps), int(y0 + (y1 - y0) * i / steps)]
        args += ["sleep", "0.05", "mouseup", button]
        self.xdo(*args)

    # -- screen

    def grab(self):
        """The screen now, without keeping it."""
        return self.grabber.grab()

    def screenshot(self, label):
        return self.keep(self.grabber.grab(), label)

    def keep(self, shot, label):
        """Saves a screenshot among the journey's artifacts."""
        self.shots += 1
        shot.save_png(self.artifacts / f"{self.shots:03d}-{_slug(label)}.png")
        return shot

    def settle(self, label, rect=None, stable=3, interval=0.3, timeout=20):
        """Screenshots until `rect` stayed the same for `stable` shots in a row (or time runs out)."""
        deadline = time.monotonic() + timeout
        last = None
        same = 0
        while True:
            shot = self.grabber.grab()
            digest = shot.digest(rect)
            same = same + 1 if digest == last else 0
            last = digest
            if same >= stable - 1 or time.monotonic() > deadline:
                break
            self.check_alive(f"waiting for the screen to settle ({label})")
            time.sleep(interval)
        return self.keep(shot, label)

    # -- files

    def wait_for(self, predicate, what, timeout=15, interval=0.2):
        deadline = time.monotonic() + timeout
        value = None
        while time.monotonic() < deadline:
            value = predicate()
            if value:
                return value
            self.check_alive(f"waiting for {what}")
            time.sleep(interval)
        raise JourneyFailure(f"{what}: not seen within {timeout} s (last: {value!r})")

    def xmp(self, sidecar, *tags):
        """Tags of an XMP file as exiftool reads them (empty when there is no file)."""
        return self.xmps([sidecar], *tags).get(str(sidecar), {})

    def xmps(self, sidecars, *tags):
        """{path: tags} of several XMP files in one read."""
        return self.exiftool.read(sidecars, tags)

    def cache_levels(self):
        """{image folder hash: [level file names]} of the thumbnail cache."""
        root = self.cache / "Plumbrook"
        levels = {}
        if root.is_dir():
            for folder in root.iterdir():
                if re.fullmatch(r"[0-9a-f]{64}", folder.name) and folder.is_dir():
                    levels[folder.name] = sorted(p.name for p in folder.glob("*.heic"))
        return levels

    # -- bookkeeping

    def note(self, text):
        line = f"[{time.monotonic() - self.started:7.2f}s] {text}"
        self.steps.append(line)
        print(line, flush=True)
        self.replay.write(f"# {text}\n")

    def step(self, text):
        self.note(text)

    def close(self, failed):
        if self.current is not None:
            self.current.stop()
            self.keep_logs()
        if self.grabber is not None:
            self.grabber.close()  # before the server goes: Xlib ends the process on a lost display
        for process in (self.wm, self.xvfb):
            if process is not None and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.replay.close()
        self.exiftool.close()
        if self.external_log.exists():
            shutil.copyfile(self.external_log, self.artifacts / "external-opens.txt")
        shutil.rmtree(self.root, ignore_errors=True)
        if not failed and os.environ.get("VANTREL_JOURNEY_KEEP") != "1":
            shutil.rmtree(self.artifacts, ignore_errors=True)


def _allow_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))


def _slug(text):
    return re.sub(r"[^A-Za-z0-9]+", "-", text).strip("-")[:60] or "shot"


def _quote(arg):
    return arg if re.fullmatch(r"[A-Za-z0-9_+.,:/=-]+", arg) else "'" + arg.replace("'", "'\\''") + "'"


def run_journeys(journeys, argv=None):
    """Command line: --app, --fixtures, --out and the journey names to run."""
    import argparse

    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True, help="the vantrel binary")
    parser.add_argument("--fixtures", required=True, help="the shared fixtures folder")
    parser.add_argument("--out", default=os.path.join(os.getcwd(), "journey-artifacts"),
                        help="where a failing journey leaves its screenshots and logs")
    parser.add_argument("names", nargs="+", help="journeys to run: " + ", ".join(journeys) + " or all")
    options = parser.parse_args(argv)
    names = list(journeys) if options.names == ["all"] else options.names
    unknown = [n for n in names if n not in journeys]
    if unknown:
        parser.error("unknown journey: " + ", ".join(unknown))
    failures = 0
    skipped = 0
    for name in names:
        started = time.monotonic()
        session = None
        failed = True
        try:
            session = Session(options.app, options.fixtures, name, options.out)
            journeys[name](session)
            failed = False
            print(f"PASS {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except JourneySkipped as reason:
            failed = False
            skipped += 1
            print(f"SKIP {name}: {reason}", flush=True)
        except JourneyFailure as error:
            print(f"FAIL {name}: {error}", flush=True)
        except Exception as error:  # a fault of the driver itself is a failure too
            import traceback
            traceback.print_exc()
            print(f"FAIL {name}: driver error {error!r}", flush=True)
        finally:
            if session is not None:
                session.close(failed)
                if failed:
                    print("  steps:\n    " + "\n    ".join(session.steps[-15:]), flush=True)
                    print(f"  screenshots, logs and replay.sh kept in {session.artifacts}", flush=True)
        failures += failed
    if failures:
        return 1
    return SKIPPED_STATUS if skipped == len(names) else 0
