"""A private desktop for one journey: an X server on its own display, a D-Bus session bus and
the accessibility bus with its registry. Nothing of the machine's own session is used."""

import os
import struct
import subprocess
import zlib

from .processes import wait_until
from .sound import alsa_to_pulse

SCREEN = (1024, 768)


class Desktop:
    def __init__(self, processes, folder, display=None):
        self.processes = processes
        self.folder = folder
        self.env = {}
        self._xdisplay = None
        self._start_x(display)
        self._start_buses()

    # -- start-up -------------------------------------------------------------------------------
    def _start_x(self, display):
        if display:
            # Watching on a real display: the journey's windows show there.
            self.display = display
            return
        read_end, write_end = os.pipe()
        self.processes.start(
            "xvfb",
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp", "-noreset", "+extension", "XTEST"],
            pass_fds=(write_end,),
        )
        os.close(write_end)
        number = _read_line(read_end, 20, "Xvfb printing its display number")
        os.close(read_end)
        self.display = ":" + number

    def _start_buses(self):
        self.env["DISPLAY"] = self.display
        bus_folder = os.path.join(self.folder, "bus")
        os.makedirs(bus_folder, exist_ok=True)
        bus = self.processes.start(
            "dbus",
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
             f"--address=unix:dir={bus_folder}"],
            env=self.base_env(),
            stdout=subprocess.PIPE,
        )
        self.env["DBUS_SESSION_BUS_ADDRESS"] = _read_line(bus.stdout.fileno(), 20, "the session bus's address")
        bus.stdout.close()
        # The bus launcher starts the accessibility bus; the registry is started on it on demand.
        self.processes.start("at-spi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                             env=self.base_env())
        # (The registry, at-spi2-registryd, is started by the accessibility bus at the first ask.)
        wait_until(lambda: _name_has_owner(self.base_env(), "org.a11y.Bus"), 20, "the accessibility bus")

    def base_env(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": os.path.join(self.folder, "home"),
            "XDG_RUNTIME_DIR": os.path.join(self.folder, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.folder, "home", ".config"),
            "XDG_DATA_HOME": os.path.join(self.folder, "home", ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.folder, "home", ".cache"),
            "GSETTINGS_BACKEND": "memory",
            "NO_AT_BRIDGE": "0",
            "LANG": "C.UTF-8",
        }
        for key in ("HOME", "XDG_RUNTIME_DIR"):
            os.makedirs(env[key], mode=0o700, exist_ok=True)
        alsa_to_pulse(env["HOME"])
        env.update(self.env)
        return env

    def a11y_env(self):
        env = self.base_env()
        env.update({"QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1", "QT_QPA_PLATFORM": "xcb"})
        return env

    # -- windows --------------------------------------------------------------------------------
    def xdisplay(self):
        if self._xdisplay is None:
            from Xlib import display as xlib_display
            self._xdisplay = xlib_display.Display(self.display)
        return self._xdisplay

    def windows_of(self, pid):
        """The mapped top-level windows a process owns (by _NET_WM_PID), as Xlib windows."""
        from Xlib import X
        d = self.xdisplay()
        pid_atom = d.intern_atom("_NET_WM_PID")
        found = []
        for window in d.screen().root.query_tree().children:
            try:
                prop = window.get_full_property(pid_atom, 0)
                if prop and prop.value and prop.value[0] == pid and window.get_attributes().map_state == X.IsViewable:
                    found.append(window)
            except Exception:  # a window that went away meanwhile
                continue
        return found

    def _wm_state(self, window, state):
        d = self.xdisplay()
        atom = d.intern_atom("WM_STATE")
        window.change_property(atom, atom, 32, [state, 0])

    def focus(self, window):
        """What a click-to-focus window manager does on a click: the window takes the keyboard."""
        from Xlib import X
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.xdisplay().sync()

    def minimise(self, window):
        """What a window manager does on "minimise": the window is unmapped and marked iconic."""
        self._wm_state(window, 3)  # IconicState
        window.unmap()
        self.xdisplay().sync()

    def restore(self, window):
        self._wm_state(window, 1)  # NormalState
        window.map()
        self.xdisplay().sync()

    def screenshot(self, path):
        """The whole screen as a PNG file."""
        from Xlib import X
        d = self.xdisplay()
        root = d.screen().root
        geometry = root.get_geometry()
        width, height = geometry.width, geometry.height
        image = root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
        pixels = image.data  # BGRX, 4 bytes a pixel
        rgb = bytearray(width * height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = pixels[2::4], pixels[1::4], pixels[0::4]
        stride = width * 3
        raw = b"".join(b"\0" + bytes(rgb[y * stride:(y + 1) * stride]) for y in range(height))
        _write_png(path, width, height, raw)


    def lit_box(self, x, y, width, height, threshold=48, exclude=None):
        """The bounding box (x, y, width, height, in screen coordinates) of the pixels of that
        rectangle brighter than `threshold` in some channel, leaving out the rectangle `exclude`
        (screen coordinates); None when all of it is dark."""
        from Xlib import X
        root = self.xdisplay().screen().root
        pixels = root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        ex, ey, ew, eh = exclude if exclude else (0, 0, 0, 0)
        rows, columns = [], []
        for row in range(height):
            line = pixels[row * width * 4:(row + 1) * width * 4]
            lit = [i // 4 for i in range(0, len(line), 4) if max(line[i:i + 3]) > threshold
                   and not (ex <= x + i // 4 < ex + ew and ey <= y + row < ey + eh)]
            if lit:
                rows.append(row)
                columns.extend((lit[0], lit[-1]))
        if not rows:
            return None
        return x + min(columns), y + rows[0], max(columns) - min(columns) + 1, rows[-1] - rows[0] + 1

    def raw_pixels(self, x, y, width, height):
        """The screen's pixels in that rectangle as the server holds them (BGRX, 4 bytes a pixel)."""
        from Xlib import X
        return self.xdisplay().screen().root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data

    def pixels(self, x, y, width, height):
        """The screen's pixels in that rectangle, row by row, as (red, green, blue)."""
        data = self.raw_pixels(x, y, width, height)
        return list(zip(data[2::4], data[1::4], data[0::4]))

    def wait_still(self, x, y, width, height, timeout=5, what="the picture", changing=64):
        """Waits until the rectangle shows the same picture a fifth of a second apart (a sliding
        page has come to rest): no more than `changing` pixels differ, a text cursor's blinking."""
        last = [None]

        def still():
            now = self.raw_pixels(x, y, width, height)
            before, last[0] = last[0], now
            if before is None or len(before) != len(now):
                return False
            differing = sum(1 for i in range(0, len(now), 4) if now[i:i + 3] != before[i:i + 3])
            return differing <= changing
        wait_until(still, timeout, f"{what} at rest", interval=0.2)

    def colours(self, x, y, width, height, most=64):
        """How many different colours the screen shows in that rectangle (counted up to `most`):
        one or two is a blank area."""
        from Xlib import X
        root = self.xdisplay().screen().root
        pixels = root.get_image(x, y, width, height, X.ZPixmap, 0xFFFFFFFF).data
        seen = set()
        for offset in range(0, len(pixels), 4):
            seen.add(pixels[offset:offset + 3])
            if len(seen) >= most:
                break
        return len(seen)

def _write_png(path, width, height, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n")
        png.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        png.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        png.write(chunk(b"IEND", b""))


def _read_line(fd, timeout, what):
    """One line from a pipe, waiting at most `timeout` seconds for it."""
    import select
    import time
    data = b""
    deadline = time.monotonic() + timeout
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"not within {timeout} s: {what}")
        chunk = os.read(fd, 256)
        if not chunk:
            raise AssertionError(f"ended before {what}")
        data += chunk
    return data.split(b"\n", 1)[0].decode().strip()


def _name_has_owner(env, name):
    answer = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
        env=env, capture_output=True, text=True, timeout=10)
    return "boolean true" in answer.stdout
