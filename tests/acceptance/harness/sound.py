"""A private sound server for one journey and the tone check.

PulseAudio runs with its own runtime folder and only the modules loaded here: a null sink
"speaker" is the default output, the default input ("microphone.monitor") a tone played into a
null sink "microphone". (module-sine-source would be simpler but hands out its samples two
seconds at a time, which a phone's jitter buffer drops.) Programs on ALSA reach it through the
pulse plug-in: each HOME of the journey holds an .asoundrc that makes it ALSA's default card. Each
far end may get a sink and a tone source of its own.
"""

import math
import os
import subprocess
import time

from .processes import wait_until

RATE = 16000
BLOCK = RATE // 10  # 100 ms

ASOUNDRC = """# ALSA's default card is the journey's sound server (PULSE_SERVER), whatever the machine's
# configuration says.
pcm.!default { type pulse }
ctl.!default { type pulse }
"""


def alsa_to_pulse(home):
    """Makes ALSA's default card, for programs with this HOME, the pulse plug-in."""
    os.makedirs(home, exist_ok=True)
    with open(os.path.join(home, ".asoundrc"), "w") as config:
        config.write(ASOUNDRC)


class Sound:
    def __init__(self, processes, work, microphone_hz=440, bursty=False):
        """`bursty`: the default input is PulseAudio's sine source instead, which delivers its
        samples in bursts of about a second (as a sound server under load, or a USB or Bluetooth
        headset, may)."""
        self.processes = processes
        self.folder = os.path.join(work, "pulse")
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        self.socket = os.path.join(self.folder, "native")
        self.env = {"PULSE_SERVER": f"unix:{self.socket}", "PULSE_RUNTIME_PATH": self.folder,
                    "PULSE_STATE_PATH": self.folder, "PULSE_CLIENTCONFIG": os.path.join(self.folder, "client.conf")}
        with open(self.env["PULSE_CLIENTCONFIG"], "w") as conf:
            conf.write("autospawn = no\n")
        script = os.path.join(self.folder, "server.pa")
        with open(script, "w") as pa:
            pa.write(f"load-module module-native-protocol-unix auth-anonymous=1 socket={self.socket}\n"
                     "load-module module-null-sink sink_name=speaker rate=48000 sink_properties=device.description=speaker\n"
                     "load-module module-null-sink sink_name=microphone rate=48000 "
                     "sink_properties=device.description=microphone\n"
                     + (f"load-module module-sine-source source_name=bursty rate=48000 frequency={microphone_hz}\n"
                        "set-default-source bursty\n" if bursty else
                        f"load-module module-sine sink=microphone frequency={microphone_hz}\n"
                        "set-default-source microphone.monitor\n")
                     + "set-default-sink speaker\n")
        env = dict(os.environ, **self.env)
        env["HOME"] = self.folder
        env["XDG_RUNTIME_DIR"] = self.folder
        self.server = processes.start(
            "pulseaudio",
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=no", "--use-pid-file=no",
             "--disallow-exit", "--realtime=no", "--high-priority=no", "--disable-shm=yes", "-n", "-F", script,
             "--log-target=stderr"],
            env=env)
        wait_until(lambda: self._answers(), 20, "the sound server")

    def client_env(self):
        return dict(self.env)

    def _pactl(self, *args):
        return subprocess.run(["pactl", *args], env=dict(os.environ, **self.env), capture_output=True, text=True,
                              timeout=10)

    def _answers(self):
        if self.server.poll() is not None:
            raise AssertionError("the sound server ended at its start")
        return self._pactl("info").returncode == 0

    def add_sink(self, name):
        answer = self._pactl("load-module", "module-null-sink", f"sink_name={name}", "rate=48000",
                             f"sink_properties=device.description={name}")
        assert answer.returncode == 0, answer.stderr

    def add_tone(self, name, hz):
        """A source playing `hz`: "<name>.monitor"."""
        self.add_sink(name)
        answer = self._pactl("load-module", "module-sine", f"sink={name}", f"frequency={hz}")
        assert answer.returncode == 0, answer.stderr
        return f"{name}.monitor"

    def record(self, sink, seconds):
        """`seconds` of what plays on `sink`, as 16-bit mono samples at RATE."""
        wanted = int(RATE * seconds) * 2
        recorder = subprocess.Popen(
            ["parec", f"--device={sink}.monitor", "--format=s16le", f"--rate={RATE}", "--channels=1", "--raw",
             "--latency-msec=20"],
            env=dict(os.environ, **self.env), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        data = bytearray()
        deadline = time.monotonic() + seconds + 10
        try:
            import select
            while len(data) < wanted:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([recorder.stdout], [], [], left)[0]:
                    raise AssertionError(f"recording {sink} gave {len(data) // 2} samples, not {wanted // 2}")
                chunk = os.read(recorder.stdout.fileno(), wanted - len(data))
                if not chunk:
                    raise AssertionError(f"the recorder of {sink} ended")
                data += chunk
        finally:
            recorder.kill()
            recorder.wait()
        return memoryview(bytes(data)).cast("h")

    def tone_blocks(self, sink, hz, seconds):
        """For each 100 ms block of `sink`: whether `hz` stands out (see `tone_in_block`)."""
        samples = self.record(sink, seconds)
        return [tone_in_block(samples[i:i + BLOCK], hz) for i in range(0, len(samples) - BLOCK + 1, BLOCK)]

    def pitch_blocks(self, sinks, seconds):
        """Records every (sink, hz) of `sinks` at the same time for `seconds`; for each, one
        entry a 100 ms block: whether `hz` is there at its true pitch (see `true_pitch`)."""
        import threading
        recordings = {}
        failures = []

        def record(sink):
            try:
                recordings[sink] = self.record(sink, seconds)
            except AssertionError as error:
                failures.append(error)
        threads = [threading.Thread(target=record, args=(sink,)) for sink, _ in sinks]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        if failures:
            raise failures[0]
        return [pitch_blocks_of(recordings[sink], RATE, hz) for sink, hz in sinks]

    def hear(self, sink, hz, seconds=2.0, share=0.6, within=20.0):
        """Waits (at most `within` s) until `hz` is heard on `sink` in at least `share` of the 100 ms
        blocks of a `seconds` recording; the blocks of the last recording are returned."""
        deadline = time.monotonic() + within
        while True:
            blocks = self.tone_blocks(sink, hz, seconds)
            if blocks and sum(blocks) >= share * len(blocks):
                return blocks
            if time.monotonic() >= deadline:
                raise AssertionError(f"{hz} Hz not heard on {sink}: blocks {''.join('+' if b else '.' for b in blocks)}")


def goertzel_power(block, hz, rate=RATE):
    coefficient = 2 * math.cos(2 * math.pi * hz / rate)
    s1 = s2 = 0.0
    for x in block:
        s1, s2 = x + coefficient * s1 - s2, s1
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2


def tone_in_block(block, hz, rate=RATE):
    """`hz` is in the block when it is loud enough and carries far more energy than each of a few
    probe frequencies away from it (a tone, not noise or another tone)."""
    n = len(block)
    if n == 0:
        return False
    energy = sum(x * x for x in block)
    if energy / n < 100.0 ** 2:  # quieter than about -50 dBFS: silence
        return False
    target = goertzel_power(block, hz, rate)
    # A pure tone's Goertzel power over n samples is about n/2 times the block's energy.
    if target < 0.3 * energy * n / 2:
        return False
    probes = [f for f in (300, 500, 700, 1000, 1300, 1700, 2200, 2900) if abs(f - hz) > 120]
    return all(target > 20 * goertzel_power(block, f, rate) for f in probes)


# A pitch error a drift correction that skips or repeats samples makes audible: 1.25 %.
PITCH_ERROR = 0.0125


def true_pitch(block, hz, rate=RATE):
    """`hz` is in the block (`tone_in_block`) and at its pitch: it carries more energy than the
    same tone 1.25 % higher or lower would (over 100 ms, 12.5 Hz apart at 1 kHz is resolved)."""
    if not tone_in_block(block, hz, rate):
        return False
    target = goertzel_power(block, hz, rate)
    return all(target > goertzel_power(block, hz * factor, rate)
               for factor in (1 + PITCH_ERROR, 1 - PITCH_ERROR))


def pitch_blocks_of(samples, rate, hz):
    """For each 100 ms block of `samples` (at `rate`): whether `hz` is there at its true pitch."""
    block = rate // 10
    return [true_pitch(samples[i:i + block], hz, rate) for i in range(0, len(samples) - block + 1, block)]


def blocks_text(blocks):
    return "".join("+" if block else "." for block in blocks)
