"""The SIP side of a journey: Kamailio on 127.0.0.1 as the provider (registrar and proxy that
challenges every request with digest) and two independent far ends, baresip and linphonec, each
registered through it with a configuration folder of its own."""

import hashlib
import json
import os
import random
import re
import select
import socket
import subprocess
import time

from .processes import wait_until
from .sound import alsa_to_pulse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
KAMAILIO_CFG = os.path.join(SOURCE, "tests", "support", "kamailio", "kamailio.cfg")
# The same registrar and proxy with a presence server (PUBLISH and SUBSCRIBE handled there).
KAMAILIO_PRESENCE_CFG = os.path.join(SOURCE, "tests", "support", "kamailio", "kamailio-presence.cfg")
# The presence modules' tables, empty, as db_text reads them.
PRESENCE_TABLES = {
    "presentity": "id(int,auto) username(string) domain(string) event(string) etag(string) expires(int) "
                  "received_time(int) body(string) sender(string) priority(int) ruid(string,null) \n",
    "active_watchers": "id(int,auto) presentity_uri(string) watcher_username(string) watcher_domain(string) "
                       "to_user(string) to_domain(string) event(string) event_id(string,null) to_tag(string) "
                       "from_tag(string) callid(string) local_cseq(int) remote_cseq(int) contact(string) "
                       "record_route(string,null) expires(int) status(int) reason(string,null) version(int) "
                       "socket_info(string) local_contact(string) from_user(string) from_domain(string) "
                       "updated(int) updated_winfo(int) flags(int) user_agent(string,null) \n",
    "watchers": "id(int,auto) presentity_uri(string) watcher_username(string) watcher_domain(string) "
                "event(string) status(int) reason(string,null) inserted_time(int) \n",
    "xcap": "id(int,auto) username(string) domain(string) doc(string) doc_type(int) etag(string) source(int) "
            "doc_uri(string) port(int) \n",
}

USERS = {"alice": "alice-secret", "bob": "bob-secret", "carol": "carol-secret"}
DOMAIN = "127.0.0.1"


def port_free(port):
    for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
        with socket.socket(socket.AF_INET, kind) as probe:
            try:
                probe.bind(("127.0.0.1", port))
            except OSError:
                return False
    return True


def free_port(avoid=(5060,)):
    """A port free for both UDP and TCP on 127.0.0.1 (and the one after it, for TLS).

    Drawn from 10000-19998: below the kernel's range for sockets bound to port 0 (32768 and up),
    below the peers' RTP ranges (20000-60000) and the unit tests' SIP ports (20000-32700). A port
    found free in any of those is soon taken by another socket before the peer meant for it binds
    it (baresip then ends with "Address already in use")."""
    for _ in range(100):
        port = random.randrange(10000, 19998)
        if port not in avoid and port_free(port) and port_free(port + 1):
            return port
    raise AssertionError("no free port on 127.0.0.1")


def _md5(text):
    return hashlib.md5(text.encode()).hexdigest()


class Kamailio:
    """Registrar and proxy for alice, bob and carol. `trace()` is its request log: one line per
    request it received ("method=REGISTER ... expires=60 ..."), `location()` its location table.
    Its domain is 127.0.0.1 whatever its port, so that "bob" typed alone is a user of it."""

    def __init__(self, processes, work, users=USERS, port=None, presence=False, defines=()):
        """`defines`: names of the configuration's optional parts to switch on (its #!ifdef)."""
        self.processes = processes
        self.presence = presence
        self.defines = tuple(defines)
        self.folder = os.path.join(work, "kamailio")
        self.users = dict(users)
        os.makedirs(os.path.join(self.folder, "db"), exist_ok=True)
        os.makedirs(os.path.join(self.folder, "run"), exist_ok=True)
        self.control = os.path.join(self.folder, "run", "ctl")
        self._write_tables()
        # Another process may take the chosen port before Kamailio binds it: a fresh one then.
        for attempt in range(3):
            self.port = port or free_port()
            if self._start():
                return
        raise AssertionError("Kamailio did not start:\n" + self.output())

    def _write_tables(self):
        db = os.path.join(self.folder, "db")
        with open(os.path.join(db, "version"), "w") as version:
            version.write("id(int,auto) table_name(string) table_version(int) \n1:subscriber:7\n")
            if self.presence:
                version.write("2:presentity:5\n3:active_watchers:12\n4:watchers:3\n5:xcap:4\n")
        with open(os.path.join(db, "subscriber"), "w") as table:
            table.write("id(int,auto) username(string) domain(string) password(string) ha1(string) ha1b(string) \n")
            for number, (name, password) in enumerate(self.users.items(), 1):
                table.write(f"{number}:{name}:{DOMAIN}:{password}:{_md5(f'{name}:{DOMAIN}:{password}')}:"
                            f"{_md5(f'{name}@{DOMAIN}:{DOMAIN}:{password}')}\n")
        if self.presence:
            for name, columns in PRESENCE_TABLES.items():
                with open(os.path.join(db, name), "w") as table:
                    table.write(columns)

    def _start(self):
        with open(KAMAILIO_PRESENCE_CFG if self.presence else KAMAILIO_CFG) as template:
            config = template.read()
        for key, value in {"@ADDRESS@": DOMAIN, "@PORT@": str(self.port), "@TLSPORT@": str(self.port + 1),
                           "@DBDIR@": os.path.join(self.folder, "db"),
                           "@TLSDIR@": os.path.join(self.folder, "tls")}.items():
            config = config.replace(key, value)
        cfg = os.path.join(self.folder, "kamailio.cfg")
        with open(cfg, "w") as out:
            out.write(config)
        if os.path.exists(self.control):
            os.unlink(self.control)
        self.log = self.processes.log_path("kamailio")
        self.process = self.processes.start(
            "kamailio",
            ["/usr/sbin/kamailio", "-f", cfg, "-DD", "-E", "-Y", os.path.join(self.folder, "run"), "-w", self.folder,
             "-m", "32", "-M", "8", "-A", "WITH_PORTLESS_DOMAIN", "-A", "WITH_CTL", "-A", f'CTL_SOCKET="unix:{self.control}"',
             *(argument for name in self.defines for argument in ("-A", name))])
        try:
            wait_until(lambda: self.process.poll() is not None or (not port_free(self.port) and
                                                                   os.path.exists(self.control)),
                       15, "Kamailio listening")
        except AssertionError:
            pass
        if self.process.poll() is not None:
            return False
        # Its worker processes answer once the location table answers.
        wait_until(lambda: self._kamcmd("ul.dump").returncode == 0, 10, "Kamailio's control socket")
        return True

    def restart(self):
        """Stopped and started again on its port: what it held (registrations, subscriptions,
        publications) is gone, as after a restart of the server."""
        self.processes.stop(self.process)
        wait_until(lambda: port_free(self.port), 10, "Kamailio's port free")
        # (its tables start empty again: db_text cannot read back every row it wrote)
        self._write_tables()
        assert self._start(), "Kamailio did not start again:\n" + self.output()[-2000:]

    def uri(self, user=None):
        return f"sip:{user}@{DOMAIN}:{self.port}" if user else f"sip:{DOMAIN}:{self.port}"

    def server(self):
        """The server a user types: "127.0.0.1:<port>"."""
        return f"{DOMAIN}:{self.port}"

    def output(self):
        try:
            with open(self.processes.log_path("kamailio"), errors="replace") as log:
                return log.read()
        except OSError:
            return ""

    def trace(self, method=None):
        """Requests it received, in order, one line each (retransmissions once)."""
        lines = []
        for line in self.output().splitlines():
            at = line.find("SPTRACE ")
            if at < 0:
                continue
            entry = line[at + 8:].strip()
            if (method is None or entry.startswith(f"method={method} ")) and entry not in lines:
                lines.append(entry)
        return lines

    def challenged(self, method):
        """The Call-IDs whose `method` request came first without credentials (and so was
        challenged) and then again with them."""
        first, answered = {}, set()
        for line in self.trace(method):
            fields = dict(field.split("=", 1) for field in line.split() if "=" in field)
            with_credentials = fields.get("auth", "/") != "/"
            first.setdefault(fields.get("callid"), with_credentials)
            if with_credentials and not first[fields.get("callid")]:
                answered.add(fields.get("callid"))
        return answered

    def _kamcmd(self, *args):
        return subprocess.run(["kamcmd", "-s", f"unixs:{self.control}", *args], capture_output=True, text=True,
                              timeout=10)

    def location(self):
        """{user: [{"Address": contact, "Expires": "599", ...}, ...]} of the registered users."""
        table = {}
        contacts = None
        for line in self._kamcmd("ul.dump").stdout.splitlines():
            field = re.match(r"\s*([\w-]+):\s*(.*\S)\s*$", line)
            if not field:
                continue
            key, value = field.groups()
            if key == "AoR":
                contacts = table.setdefault(value.split("@")[0], [])
            elif key == "Address" and contacts is not None:
                contacts.append({"Address": value})
            elif contacts:
                contacts[-1][key] = value
        return table

    def wait_registered(self, user, timeout=20):
        return wait_until(lambda: self.location().get(user), timeout, f"{user} in Kamailio's location table")


def _codec_modules(codecs):
    modules = dict.fromkeys(module for module, _ in codecs) if codecs else ["g711.so"]
    return "".join(f"module {module}\n" for module in modules)


def _audio_codecs(codecs):
    return ",".join(codec for _, codec in codecs) if codecs else "PCMU,PCMA"


def _menc_module(media_encryption):
    if not media_encryption:
        return ""
    return "module dtls_srtp.so\n" if media_encryption.startswith("dtls") else "module srtp.so\n"


def _linphone_video(video):
    """The [video] section: off, or with `video` ("VP8", "H264") its one video codec, a still
    picture as camera and a display that draws nowhere (the decoder still runs and counts)."""
    if not video:
        return "[video]\nenabled=0\ncapture=0\ndisplay=0\n"
    codecs = "".join(f"[video_codec_{i}]\nmime={mime}\nrate=90000\nenabled={int(mime == video)}\n"
                     for i, mime in enumerate(("VP8", "H264")))
    return ("[video]\nenabled=1\ncapture=1\ndisplay=1\ndisplaytype=MSExtDisplay\n"
            "device=StaticImage: Static picture\nsize=qvga\nautomatically_accept=1\nautomatically_initiate=1\n"
            + codecs)


# baresip's modules of the codecs beyond G.711 (its g711 module is always loaded).
BARESIP_CODEC_MODULES = {"opus": "opus", "G722": "g722", "G726-32": "g726", "GSM": "gsm", "L16": "l16"}


def _baresip_codec_modules(audio_codecs, codecs):
    """The codec modules: `codecs`' own (module, codec) pairs where given, else G.711's and those
    of `audio_codecs`."""
    if codecs:
        return _codec_modules(codecs)
    modules = sorted({BARESIP_CODEC_MODULES[codec] for codec in audio_codecs if codec in BARESIP_CODEC_MODULES})
    return "module g711.so\n" + "".join(f"module {module}.so\n" for module in modules)


def _dump_module(dumps, folder):
    return f"module sndfile.so\nsnd_path {folder}\n" if dumps else ""


def _linphone_encryption(media_encryption):
    if not media_encryption:
        return ""
    return f"media_encryption={media_encryption}\nmedia_encryption_mandatory=1\n"


class Baresip:
    """baresip as `user`, controlled over its ctrl_tcp socket (netstring JSON commands; its
    events come back the same way). Its speaker is the sink `sink`, its microphone a tone."""

    def __init__(self, processes, work, kamailio, sound, user="bob", tone_hz=700, sink="bob_speaker", contacts=(),
                 sip_trace=False, media_encryption=None, display_name=None, codecs=None,
                 audio_codecs=("PCMU", "PCMA"), dumps=True):
        """`media_encryption`: the account's "mediaenc" ("srtp-mand", "dtls_srtp"), with its module;
        `display_name`: the name its From gives (none without it);
        `audio_codecs`: the only codecs its account offers and accepts, their modules loaded;
        `codecs`: (module, codec) pairs that take the place of those, in that order;
        `dumps`: whether it writes what it decodes to WAV files (`decoded`)."""
        self.processes = processes
        self.user = user
        self.kamailio = kamailio
        self.folder = os.path.join(work, f"baresip-{user}")
        alsa_to_pulse(self.folder)
        self.sink = sink
        sound.add_sink(sink)
        self.sip_port = free_port()
        self.control_port = free_port()
        # What it decoded, as its speaker would play it: its sndfile filter writes each call's
        # audio both ways to WAV files here.
        self.dumps = os.path.join(self.folder, "dumps")
        os.makedirs(self.dumps, exist_ok=True)
        with open(os.path.join(self.folder, "config"), "w") as config:
            config.write(f"""poll_method epoll
sip_listen 127.0.0.1:{self.sip_port}
audio_player alsa,default
audio_alert alsa,default
audio_source ausine,{tone_hz}
ausrc_srate 48000
ausrc_channels 2
rtp_ports 20000-40000
module_path /usr/lib/baresip/modules
{_baresip_codec_modules(audio_codecs, codecs)}{_menc_module(media_encryption)}{_dump_module(dumps, self.dumps)}module alsa.so
module ausine.so
module_app account.so
module_app menu.so
module_app ctrl_tcp.so
ctrl_tcp_listen 127.0.0.1:{self.control_port}
""")
        if contacts:
            self._write_contacts(contacts)
        with open(os.path.join(self.folder, "accounts"), "w") as accounts:
            accounts.write((f'"{display_name}" ' if display_name else "")
                           + f"<sip:{user}@{DOMAIN}:{kamailio.port};transport=udp>;auth_pass={kamailio.users[user]};"
                           "regint=600;answermode=manual;audio_codecs="
                           + (_audio_codecs(codecs) if codecs else ",".join(audio_codecs))
                           + (f";mediaenc={media_encryption}" if media_encryption else "") + "\n")
        env = dict(sound.client_env(), HOME=self.folder, PATH=os.environ.get("PATH", "/usr/bin:/bin"),
                   PULSE_SINK=sink)
        trace = ["-s"] if sip_trace else []  # every SIP message it sends and receives, in full
        self.process = processes.start(f"baresip-{user}", ["baresip", "-f", self.folder, "-v", *trace], env=env,
                                       stdin=subprocess.PIPE)
        self.events = []
        self._buffer = b""
        self._connection = wait_until(self._connect, 20, "baresip's control socket")

    def _write_contacts(self, contacts):
        """The contact module with `contacts` (SIP URIs), the first one current: its "message"
        command writes to the current contact."""
        with open(os.path.join(self.folder, "config"), "a") as config:
            config.write("module_app contact.so\n")
        with open(os.path.join(self.folder, "contacts"), "w") as listed:
            listed.writelines(f"<{uri}>\n" for uri in contacts)
        with open(os.path.join(self.folder, "current_contact"), "w") as current:
            current.write(contacts[0])

    def send_message(self, text):
        """A MESSAGE with `text` to its current contact (the first of `contacts`), the command's
        text sent as UTF-8 as it is."""
        message = json.dumps({"command": "message", "params": text, "token": "message"}, ensure_ascii=False).encode()
        self._connection.sendall(str(len(message)).encode() + b":" + message + b",")

    def _connect(self):
        if self.process.poll() is not None:
            raise AssertionError(f"baresip ended at its start (status {self.process.returncode})")
        try:
            return socket.create_connection(("127.0.0.1", self.control_port), timeout=1)
        except OSError:
            return None

    def command(self, command, params=""):
        message = json.dumps({"command": command, "params": params, "token": command}).encode()
        self._connection.sendall(str(len(message)).encode() + b":" + message + b",")

    def _read(self, timeout):
        if select.select([self._connection], [], [], timeout)[0]:
            chunk = self._connection.recv(65536)
            if not chunk:
                raise AssertionError("baresip closed its control socket")
            self._buffer += chunk
        while True:
            length, colon, rest = self._buffer.partition(b":")
            if not colon or not length.isdigit() or len(rest) < int(length) + 1:
                return
            body, self._buffer = rest[:int(length)], rest[int(length) + 1:]
            self.events.append(json.loads(body))

    def wait_event(self, kind, timeout=20):
        """The first event of this `type` ("REGISTER_OK", "CALL_ESTABLISHED", ...) not waited before."""
        deadline = time.monotonic() + timeout
        while True:
            for index, event in enumerate(self.events):
                if event.get("type") == kind:
                    del self.events[:index + 1]
                    return event
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"baresip ({self.user}): no {kind} within {timeout} s; events "
                                     f"{[e.get('type') for e in self.events]}")
            self._read(min(left, 0.5))

    def output(self):
        """What it printed so far (with -v: its info lines, e.g. each telephone event received; a
        message it received shows there with its text)."""
        with open(self.processes.log_path(f"baresip-{self.user}"), errors="replace") as log:
            return log.read()

    def decoded(self):
        """(samples, rate) of what it decoded from the far end in its last call (mono, or the
        left channel), once the call ended (its WAV file is complete then)."""
        import wave
        files = sorted((os.path.join(self.dumps, name) for name in os.listdir(self.dumps) if name.endswith("-dec.wav")),
                       key=os.path.getmtime)
        assert files, f"baresip wrote no decoded audio in {self.dumps}"
        with wave.open(files[-1]) as dump:
            assert dump.getsampwidth() == 2, files[-1]
            samples = memoryview(dump.readframes(dump.getnframes())).cast("h")
            # (an opus call is decoded in stereo: its left channel)
            return samples[::dump.getnchannels()], dump.getframerate()

    def dial(self, uri):
        self.command("dial", uri)

    def answer(self):
        self.command("accept")

    def hang_up(self):
        self.command("hangup")


class Linphonec:
    """linphonec as `user`, driven through its standard input; what it prints is read back."""

    def __init__(self, processes, work, kamailio, sound, user="carol", tone_hz=1000, sink="carol_speaker",
                 media_encryption=None, extra_config="", video=None):
        """`media_encryption`: its "media_encryption" ("srtp", "dtls"), then mandatory;
        `extra_config`: sections appended to its configuration; `video`: its one video codec
        ("VP8", "H264"), video off without."""
        self.user = user
        self.folder = os.path.join(work, f"linphonec-{user}")
        # (its database folder must exist, or it keeps no call log)
        os.makedirs(os.path.join(self.folder, ".local", "share", "linphone"), exist_ok=True)
        alsa_to_pulse(self.folder)
        self.sink = sink
        self.microphone = f"{user}_microphone"
        sound.add_sink(sink)
        microphone_source = sound.add_tone(self.microphone, tone_hz)
        self.sip_port = free_port()
        rc = os.path.join(self.folder, "linphonerc")
        with open(rc, "w") as config:
            config.write(f"""[sip]
sip_port={self.sip_port}
sip_tcp_port=0
sip_tls_port=0
default_proxy=0
use_ipv6=0
# No GRUU: Kamailio here resolves no GRUU, so in-dialog requests to one would go astray.
supported=replaces, outbound
{_linphone_encryption(media_encryption)}[net]
mtu=0
[rtp]
audio_rtp_port=40000-60000
# (its video port is otherwise always 9078: two far ends of one journey, or of journeys side by
# side, would both bind it, and the program's pictures for one would reach the other)
video_rtp_port=40000-60000
[sound]
echocancellation=0
playback_dev_id=PulseAudio Unknown: {sink}
ringer_dev_id=PulseAudio Unknown: {sink}
# (its PulseAudio cards leave monitor sources out: ALSA's default, the pulse plug-in, reads
# PULSE_SOURCE)
capture_dev_id=ALSA Unknown: default
{_linphone_video(video)}[proxy_0]
reg_proxy=<sip:{DOMAIN}:{kamailio.port};transport=udp>
reg_identity=sip:{user}@{DOMAIN}
reg_expires=600
reg_sendregister=1
publish=0
[auth_info_0]
username={user}
passwd={USERS[user]}
realm={DOMAIN}
domain={DOMAIN}
{extra_config}""")
        self.output_path = processes.log_path(f"linphonec-{user}-console")
        self._output = open(self.output_path, "wb", buffering=0)
        env = dict(sound.client_env(), HOME=self.folder, PATH=os.environ.get("PATH", "/usr/bin:/bin"),
                   PULSE_SINK=sink, PULSE_SOURCE=microphone_source)
        self.engine_log_path = processes.log_path(f"linphonec-{user}-engine")
        self.process = processes.start(
            f"linphonec-{user}",
            ["linphonec", "-c", rc, "-d", "5", "-l", self.engine_log_path]
            + (["-V"] if video else []),
            env=env, stdin=subprocess.PIPE, stdout=self._output)
        self._seen = 0

    def send(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def console(self):
        with open(self.output_path, errors="replace") as out:
            return out.read()

    def engine_log_count(self, pattern):
        """How many lines of its engine's log match `pattern` so far."""
        with open(self.engine_log_path, errors="replace") as log:
            return len(re.findall(pattern, log.read()))

    def wait_engine_log(self, pattern, more_than=0, timeout=20):
        """Waits until its engine's log holds more than `more_than` lines matching `pattern`."""
        return wait_until(lambda: self.engine_log_count(pattern) > more_than, timeout,
                          f"linphonec ({self.user}) logging {pattern!r}")

    def wait_output(self, pattern, timeout=20):
        """The first match of `pattern` in what it printed after the previous match."""
        def found():
            if self.process.poll() is not None:
                raise AssertionError(f"linphonec ({self.user}) ended: {self.console()[-2000:]}")
            match = re.compile(pattern).search(self.console(), self._seen)
            return match
        match = wait_until(found, timeout, f"linphonec ({self.user}) printing {pattern!r}")
        self._seen = match.end()
        return match

    def answer(self):
        self.send("answer")

    def hang_up(self):
        self.send("terminate")
