#!/usr/bin/env python3
"""Loopback stand-in of the Vantle service, for tests and local runs.

Serves every endpoint of the service's JSON API under /api/v1/<path>.json on 127.0.0.1, checks
request signatures with the same key and frame as the application (read from the build settings
property list) and their timestamps, and keeps its state in memory (the users' in an SQLite file
with --state-dir).  Besides the API it offers:

  /_control/...   test controls: reply modes (stall, HTML 500, non-JSON, a fixed JSON reply
                  (gzip-encoded even when not asked for, with "gzip": true);
                  a delay, fixed bytes, a cut-off body, a gzip bomb, deeply nested JSON, a JSON
                  reply trickled a byte at a time; a reply held until the test lets it go, with
                  /_control/held listing the held ones and /_control/release letting them go,
                  made when the request came with "composed": true),
                  the log of recorded requests, users, settings, reset
  /_test/...      plain HTTP behaviours for the HTTP client's own tests (echo, gzip, trickle,
                  stall, status (its body gzip-encoded unasked with encoding=gzip), cookies,
                  redirects, basic authentication, deep JSON), and
                  /_test/web-token, which sets account cookies for whatever host was asked and
                  redirects (the web log-in's tests make foreign-looking pages with it)
  /dictionaries   the dictionary packages held, linked (/packages/<name>.zqsdic)
  the web host    simple HTML pages of sign-up (/signup), password reset (/users/password/new)
                  and Twitter sign-in and binding (/users/auth/twitter); they end the way the
                  real pages do: account cookies ("xuser", "xtoken", "xemail", "xnickname",
                  "xfullname") and a redirect to /users/token?x=1, or /login/failed,
                  /users/twitter, /login

The chosen port is printed as "PORT <n>" on stdout and, with --port-file, written to that file.
The process ends on SIGTERM/SIGINT, when its parent process goes away, or after --max-lifetime
seconds, whichever comes first.  Standard library only.
"""

import argparse
import base64
import gzip
import hashlib
import hmac
import io
import json
import os
import plistlib
import secrets
import signal
import sqlite3
import struct
import sys
import threading
import time
import zlib
from datetime import datetime, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, unquote

MISSING_OBJECT_TEXT = "(null)"
MAX_RECORDED_REQUESTS = 1000
PER_PAGE_DEFAULT = 25
LOCATIONS = ["default", "china"]


# Seconds added to the system time for every date the service gives or judges: a run of the
# application on a clock set ahead (--clock-offset) meets a service that agrees with it.
CLOCK_OFFSET = 0.0


def wall_time():
    return time.time() + CLOCK_OFFSET


def server_date(t=None):
    t = wall_time() if t is None else t
    return datetime.fromtimestamp(int(t), tz=timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def md5_hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def fill_frame(frame, first, second):
    parts = frame.split("%@", 2)
    if len(parts) != 3:
        raise ValueError("frame needs two placeholders")
    return parts[0] + first + parts[1] + second + parts[2]


def sign_params(params, settings, token):
    joined = "".join(k + params[k] for k in sorted(params) if k != "sign")
    inner = md5_hex(fill_frame(settings["SigningFrame"], settings["RequestSigningKey"],
                               token if token else MISSING_OBJECT_TEXT))
    return md5_hex(fill_frame(settings["SigningFrame"], joined, inner))


def parse_query(query):
    """Pairs of the query, unescaped with %XX only ('+' is a plus sign, as the client escapes it)."""
    params = {}
    if not query:
        return params
    for item in query.split("&"):
        if not item:
            continue
        key, _, value = item.partition("=")
        params[unquote(key, errors="strict")] = unquote(value, errors="strict")
    return params


def tiny_png(width=2, height=2, rgb=(200, 80, 40)):
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


FAULT_MODES = ("delay", "hold", "bytes", "cut", "gzipbomb", "deepjson", "trickle")

# One MPEG-1 Layer III frame of silence: 128 kbit/s, 44.1 kHz, mono, no side information.
SILENT_MP3_FRAME = b"\xff\xfb\x90\xc0" + bytes(417 - 4)


def audio_bytes(storylet_id, size):
    """Deterministic stand-in bytes for a storylet's audio: an ID3 header, frames of silence that
    decode (about 26 ms each), then a pattern of the storylet's own up to the size asked for."""
    seed = hashlib.sha256(storylet_id.encode("utf-8")).digest()
    header = b"ID3\x03\x00\x00\x00\x00\x00\x00"
    frames = max(0, (size - len(header) - len(seed)) // len(SILENT_MP3_FRAME))
    body = header + SILENT_MP3_FRAME * frames + (seed * (size // len(seed) + 1))
    return body[:size]


# ---- translations of the storylets (every language of a storylet in one reply) ----
SAMPLE_TRANSLATIONS = {
    "1001": {"ja": "屋上で育つ都会の庭\n\n多くの大都市で、人々は空いている屋上を庭に変えています。庭では野菜や花、小さな果樹が育ちます。",
             "zh-CN": "屋顶上的城市花园\n\n在许多大城市，人们正把空置的屋顶变成花园。花园里种着蔬菜、鲜花和小果树。"},
    "1002": {"ja": "ロボットに教えて学ぶ生徒たち\n\nある小さな学校が、子どもたちの学びを助ける新しい方法を試しています。生徒たちは簡単なロボットに読み方を教えます。",
             "zh-CN": "通过教机器人来学习的学生\n\n一所小学校正在尝试一种帮助孩子学习的新方法。学生们教一个简单的机器人如何阅读。"},
    "1003": {"ja": "ヨーロッパに戻ってきた夜行列車\n\n夜行列車が再びヨーロッパの都市を結んでいます。",
             "zh-CN": "夜班火车重返欧洲\n\n夜班火车再次连接起欧洲的城市。"},
    "1004": {"ja": "クジラの歌を測る科学者たち\n\n科学者たちは海の中でクジラの歌を録音し、その変化を調べています。",
             "zh-CN": "测量鲸鱼歌声的科学家\n\n科学家们在海里录下鲸鱼的歌声，并研究它们的变化。"},
    "1005": {"ja": "本のない図書館\n\nある町の図書館には本がなく、人々は道具や知識を借りに来ます。",
             "zh-CN": "没有书的图书馆\n\n一个小镇的图书馆里没有书，人们来这里借用工具和知识。"},
}


def translations_of(rec):
    """The reply of storylets/<id>/translate: language code -> text."""
    sid = rec.get("id")
    if sid in SAMPLE_TRANSLATIONS:
        return dict(SAMPLE_TRANSLATIONS[sid], en=rec.get("title", ""))
    return {"en": rec.get("title", ""), "ja": "翻訳: " + rec.get("title", ""), "zh-CN": "翻译: " + rec.get("title", "")}


# ---- signatures: the one check every signed endpoint goes through ----
# Endpoints that must be signed, as (method, path words with "*" for any one word); "*" as the
# method matches any. A signed endpoint called without "sign" is refused, a wrong signature answers
# {"code":401}, and a timestamp past the skew {"code":1001}. Endpoints added later join this list.
SIGNED_ENDPOINTS = [
    ("GET", "storylets/mine"), ("GET", "storylets/favorites"),
    ("GET", "storylets/*/timeline"), ("GET", "storylets/*/audio"), ("GET", "storylets/*/translate"),
    ("GET", "storylets/*/image"), ("POST", "storylets/*/favorite"), ("POST", "storylets/*/unfavorite"),
    ("POST", "words/sync"), ("POST", "words/clear_archives"), ("*", "usages"),
    ("POST", "users/upload_avatar"), ("POST", "users/change_name"), ("GET", "users/download_location"),
    ("POST", "users/change_location"), ("POST", "users/bind_account"), ("GET", "users/twitter"),
    ("GET", "msg/alertview"), ("GET", "msg/newslist"),
]
# Signed endpoints whose address is kept and used later as it is (an image's): no timestamp.
UNTIMED_ENDPOINTS = [("GET", "storylets/*/image")]


def endpoint_in(table, method, words):
    for m, pattern in table:
        parts = pattern.split("/")
        if (m == "*" or m == method) and len(parts) == len(words) and all(
                p == "*" or p == w for p, w in zip(parts, words)):
            return True
    return False


# ---- per-user state kept across restarts ----
class UserStore:
    """Users with their words, use logs and favourites in an SQLite file ("users.sqlite" in the state
    folder), one row per user, so app homes can sync against one service across its restarts.
    Written after every request that changed a user; called under the state's lock."""

    def __init__(self, folder):
        os.makedirs(folder, exist_ok=True)
        self.db = sqlite3.connect(os.path.join(folder, "users.sqlite"), check_same_thread=False)
        self.db.execute("PRAGMA journal_mode=WAL")
        with self.db:
            self.db.execute("CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, record TEXT NOT NULL)")
            self.db.execute("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
        self.saved = {}  # user id -> the record text last written

    @staticmethod
    def encode(user):
        record = dict(user)
        if isinstance(record.get("avatar"), (bytes, bytearray)):
            record["avatar"] = {"b64": base64.b64encode(record["avatar"]).decode("ascii")}
        return json.dumps(record, sort_keys=True, ensure_ascii=False)

    @staticmethod
    def decode(text):
        user = json.loads(text)
        if isinstance(user.get("avatar"), dict):
            user["avatar"] = base64.b64decode(user["avatar"].get("b64", ""))
        return user

    def load(self):
        users = {}
        for uid, text in self.db.execute("SELECT id, record FROM users"):
            users[uid] = self.decode(text)
            self.saved[uid] = text
        row = self.db.execute("SELECT value FROM meta WHERE key = 'next_user'").fetchone()
        return users, (int(row[0]) if row else None)

    def save(self, users, next_user):
        changed = [(uid, text) for uid, text in ((u, self.encode(r)) for u, r in users.items())
                   if self.saved.get(uid) != text]
        gone = [uid for uid in self.saved if uid not in users]
        if not changed and not gone:
            return
        with self.db:
            self.db.executemany("INSERT OR REPLACE INTO users (id, record) VALUES (?, ?)", changed)
            self.db.executemany("DELETE FROM users WHERE id = ?", [(uid,) for uid in gone])
            self.db.execute("INSERT OR REPLACE INTO meta (key, value) VALUES ('next_user', ?)", (str(next_user),))
        for uid, text in changed:
            self.saved[uid] = text
        for uid in gone:
            del self.saved[uid]


class State:
    """Everything the service remembers; guarded by one lock."""

    def __init__(self, settings, data_dir=None, state_dir=None):
        self.lock = threading.Lock()
        self.settings = settings
        self.release = threading.Event()   # frees stalled handlers
        self.held = []                     # replies of the "hold" mode: {"path", "gate"}, oldest first
        self.data_dir = data_dir
        self.started = wall_time()
        self.reset_all()
        self.user_store = UserStore(state_dir) if state_dir else None
        if self.user_store:
            users, next_user = self.user_store.load()
            self.users.update(users)
            self.next_user = max(self.next_user, next_user or 0)

    def persist(self):
        """Writes the users that changed (with a state folder only)."""
        if self.user_store:
            with self.lock:
                self.user_store.save(self.users, self.next_user)

    # ---- set-up ----
    def reset_all(self):
        self.users = {}            # user id -> dict
        self.device_tokens = {}    # push token text -> its tags
        self.next_user = 1000
        self.storylets = self.load_storylets()
        self.requests = []
        self.modes = []            # list of dicts: mode, count (None = unlimited), prefix, ...
        self.options = {
            "check_timestamp": True,
            "timestamp_window": 600,
            "gzip_json": True,
            "audio_size": 48 * 1024,
            "audio_chunks": 1,
            "audio_chunk_delay": 0.0,
            "package_pieces": 1,       # how dictionary packages are sent when the link does not say
            "package_delay": 0.0,
            "max_stall": 30.0,
        }
        self.messages = {
            "alertview": {"updateAt": "20240101", "msg": "Welcome to Vantle.", "title": "Vantle",
                          "link": "", "hideAfterRead": True},
            "newslist": {"updateAt": "20240101", "msg": "", "title": "", "link": "", "hideAfterRead": True},
        }
        self.release.set()
        self.release = threading.Event()
        self.release_held()

    def release_held(self, prefix=""):
        """Lets the held replies whose paths start with prefix go on; how many went. Under the lock."""
        going = [h for h in self.held if h["path"].startswith(prefix)]
        for h in going:
            h["gate"].set()
        self.held = [h for h in self.held if not h["path"].startswith(prefix)]
        return len(going)

    def load_storylets(self):
        records = []
        if self.data_dir and os.path.isdir(self.data_dir):
            for name in sorted(os.listdir(self.data_dir)):
                if not name.endswith(".json"):
                    continue
                try:
                    with open(os.path.join(self.data_dir, name), encoding="utf-8") as f:
                        loaded = json.load(f)
                except (OSError, ValueError):
                    continue
                for rec in loaded if isinstance(loaded, list) else [loaded]:
                    if isinstance(rec, dict) and isinstance(rec.get("id"), str):
                        records.append(self.dated(rec))
        if not records:
            sources = ["VOA", "BBC", "NHK"]
            base = 1_700_000_000
            for i in range(60):
                sid = str(1001 + i)
                records.append({
                    "id": sid,
                    "title": "Storylet %d: a short story" % (i + 1),
                    "excerpt": "An excerpt of storylet %d." % (i + 1),
                    "source_name": sources[i % 3],
                    "source_url": "http://127.0.0.1/source/%s" % sid,
                    "storylet_url": "http://127.0.0.1/storylet/%s" % sid,
                    "image_url": "",
                    "image_credit": None,
                    "user_id": "u%d" % (100 + i % 5),
                    "user_nickname": "writer%d" % (i % 5),
                    "tags": ["news", sources[i % 3].lower()],
                    "has_image": True,
                    "has_audio": True,
                    "downloads_count": 10 * i,
                    "favorites_count": i,
                    "published_at": server_date(base - i * 3600),
                    "modified_at": server_date(base - i * 3600 + 60),
                })
        return records

    def dated(self, rec):
        """A record whose age is given ("age_seconds", as the sample storylets are made) gets its
        dates that long before the service started, so "new" and "3 days ago" hold on any day."""
        age = rec.get("age_seconds")
        if not isinstance(age, (int, float)) or isinstance(age, bool):
            return rec
        rec = {k: v for k, v in rec.items() if k != "age_seconds"}
        rec["published_at"] = rec["modified_at"] = server_date(self.started - age)
        return rec

    def storylet(self, sid):
        for rec in self.storylets:
            if rec.get("id") == sid:
                return rec
        return None

    def add_user(self, fields):
        uid = fields.get("xuser") or "u%d" % self.next_user
        self.next_user += 1
        user = {
            "xuser": uid,
            "xtoken": fields.get("xtoken") or secrets.token_hex(16),
            "xemail": fields.get("xemail", ""),
            "xnickname": fields.get("xnickname", ""),
            "xfullname": fields.get("xfullname", ""),
            "password": fields.get("password", ""),
            "guid": fields.get("guid"),
            "avatar": None,
            "location": "default",
            "words": {},
            "usages": None,
            "usage_sync": None,
            "favorites": {},
            "twitter_secret": fields.get("twitter_secret", "twitter-secret-of-" + uid),
        }
        self.users[uid] = user
        return user

    def take_mode(self, path, kinds=None):
        """The reply mode for this request, if one applies (one of kinds, when given); counts it down."""
        for mode in self.modes:
            if mode.get("prefix") and not path.startswith(mode["prefix"]):
                continue
            if kinds is not None and mode.get("mode") not in kinds:
                continue
            if mode.get("count") is not None:
                if mode["count"] <= 0:
                    continue
                mode["count"] -= 1
            return dict(mode)
        return None


WEB_PAGES = {"/", "/login", "/login/failed", "/signup", "/users/token", "/users/twitter",
             "/users/password/new", "/users/password", "/users/auth/twitter", "/users/auth/twitter/callback",
             "/users/info"}
ACCOUNT_COOKIES = ("xuser", "xtoken", "xemail", "xnickname", "xfullname")


ONLINE_DICT_PATH = "/dict"
ONLINE_DICT_ENTRIES = {
    "cat": "a small domesticated carnivorous mammal with soft fur",
    "dog": "a domesticated carnivorous mammal kept as a pet or for work",
    "at&t": "an American telecommunications company",
    "c#": "a programming language",
    "two words": "a phrase made of two words",
}


# Movies of the sample storylets: GET /media/<id>.mp4 (no signature, as a page's <video> asks).
# A storylet's text names its movie at "@SERVICE@/media/<id>.mp4"; the service's own address
# replaces "@SERVICE@" when it hands the text out.
MEDIA_PATH = "/media/"
SERVICE_PLACEHOLDER = "@SERVICE@"


# Dictionary packages (".zqsdic"): a test uploads one with POST /packages/<name> (raw body) and the
# application downloads it with GET; "?pieces=N&delay=S" sends it slowly, in N pieces (the options
# "package_pieces" and "package_delay" do the same for links that do not say), and a "hold" reply
# mode of the package's path holds the reply until the test lets it go.  The packages
# made at build time (<data dir>/packages, listed by its packages.json) are held from the start and
# listed, with links, on the page /dictionaries (the settings' "Local dictionaries" page).
DICT_PACKAGE_PATH = "/packages/"
DICT_PACKAGE_PAGE = "/dictionaries"
DICT_PACKAGES = {}
DICT_PACKAGE_LISTING = []
DICT_PACKAGES_LOCK = threading.Lock()


def load_dictionary_packages(data_dir):
    folder = os.path.join(data_dir, "packages") if data_dir else None
    if not folder:
        return
    try:
        with open(os.path.join(folder, "packages.json"), encoding="utf-8") as f:
            listing = json.load(f)
    except (OSError, ValueError):
        return
    for item in listing if isinstance(listing, list) else []:
        name = item.get("file") if isinstance(item, dict) else None
        if not isinstance(name, str) or os.path.basename(name) != name or not name.endswith(".zqsdic"):
            continue
        try:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
        except OSError:
            continue
        with DICT_PACKAGES_LOCK:
            DICT_PACKAGES[name] = data
            DICT_PACKAGE_LISTING.append({"file": name, "title": str(item.get("title") or name), "size": len(data)})


def size_text(size):
    if size >= 1024 * 1024:
        return "%.1f MB" % (size / (1024.0 * 1024.0))
    return "%d KB" % max(1, (size + 1023) // 1024)


def html_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&#39;"))


def cookie_safe(text):
    return all(c.isalnum() or c in "._-@+" for c in text)


def account_cookies(user):
    return ["%s=%s; Path=/; HttpOnly" % (k, user.get(k) or "") for k in ACCOUNT_COOKIES]


def account_record(user):
    return {k: user[k] for k in ("xuser", "xtoken", "xemail", "xnickname", "xfullname")}


def scramble_secret(secret, user, settings):
    derivation = settings.get("TwitterSecretSeparator", "|").join(
        [user["xuser"], user["xtoken"], settings.get("TwitterSecretWord", "")])
    digits = hashlib.sha1(derivation.encode("utf-8")).hexdigest()
    n, seen = 0, 0
    for d in digits:
        if d in "123456789":
            n += int(d)
            seen += 1
            if seen == 2:
                break
    if n == 0 or n >= len(secret):
        return secret
    # The client takes the text from position n, then the first n characters.
    return secret[-n:] + secret[:-n]


# ---- the sharers' third parties: Twitter's status update (OAuth 1.0 HMAC-SHA1 checked), a link
# shortener, and the social network's log-in dialog and graph "me/feed". What was posted is read
# back with GET /_sharing/posts; POST /_sharing/reset forgets it. Reply modes apply by path prefix.
SHARING_PATHS = {"/1.1/statuses/update.json", "/shorten", "/dialog/oauth", "/me/feed",
                 "/_sharing/posts", "/_sharing/reset"}
SHORT_LINK_PREFIX = "/s/"
SHARING = {"tweets": [], "feed": [], "links": [], "fb_tokens": {}}
SHARING_LOCK = threading.Lock()


def oauth_encode(text):
    from urllib.parse import quote
    return quote(text, safe="-._~")


def form_pairs(text):
    from urllib.parse import unquote_plus
    pairs = []
    for item in (text or "").split("&"):
        if item:
            k, _, v = item.partition("=")
            pairs.append((unquote_plus(k), unquote_plus(v)))
    return pairs


def oauth_header_pairs(header):
    if not header.startswith("OAuth "):
        return None
    pairs = {}
    for part in header[len("OAuth "):].split(","):
        k, _, v = part.strip().partition("=")
        if not (v.startswith('"') and v.endswith('"')):
            return None
        pairs[unquote(k)] = unquote(v[1:-1])
    return pairs


def oauth_signature(method, base_uri, pairs, consumer_secret, token_secret):
    encoded = sorted((oauth_encode(k), oauth_encode(v)) for k, v in pairs)
    normalized = "&".join(k + "=" + v for k, v in encoded)
    base = "&".join([method.upper(), oauth_encode(base_uri), oauth_encode(normalized)])
    key = oauth_encode(consumer_secret) + "&" + oauth_encode(token_secret)
    return base64.b64encode(hmac.new(key.encode("utf-8"), base.encode("utf-8"), hashlib.sha1).digest()).decode()


class SharingRoutes:
    def sharing(self, raw_path, query, body):
        self.record(raw_path, query, body)
        st = self.state
        if raw_path == "/_sharing/posts":
            with SHARING_LOCK:
                return self.send_json(200, {"tweets": SHARING["tweets"], "feed": SHARING["feed"]})
        if raw_path == "/_sharing/reset":
            with SHARING_LOCK:
                SHARING.update({"tweets": [], "feed": [], "links": [], "fb_tokens": {}})
            return self.send_json(200, {"ok": True})
        with st.lock:
            mode = st.take_mode(raw_path)
        if mode and mode.get("mode") in FAULT_MODES and self.send_fault(mode["mode"], mode):
            return
        if mode and mode.get("mode") == "json":
            return self.send_json(int(mode.get("status", 200)), mode.get("body"))
        host = "http://" + (self.headers.get("Host") or "127.0.0.1")
        if raw_path.startswith(SHORT_LINK_PREFIX):
            index = raw_path[len(SHORT_LINK_PREFIX):]
            with SHARING_LOCK:
                links = SHARING["links"]
                target = links[int(index)] if index.isdigit() and int(index) < len(links) else None
            return self.send_redirect(target) if target else self.send_json(404, {"error": "Not found"})
        if raw_path == "/shorten":
            long_url = dict(form_pairs(query)).get("longUrl", "")
            if not long_url.startswith(("http://", "https://")):
                return self.send_bytes(400, b"INVALID_URI", "text/plain")
            if long_url.startswith(host + SHORT_LINK_PREFIX):
                return self.send_bytes(200, b"ALREADY_A_BITLY_LINK\n", "text/plain")
            with SHARING_LOCK:
                SHARING["links"].append(long_url)
                short = host + SHORT_LINK_PREFIX + str(len(SHARING["links"]) - 1)
            return self.send_bytes(200, (short + "\n").encode(), "text/plain")
        if raw_path == "/1.1/statuses/update.json":
            return self.status_update(host, raw_path, query, body)
        if raw_path == "/dialog/oauth":
            params = dict(form_pairs(query))
            redirect = params.get("redirect_uri", "")
            if params.get("client_id") != st.settings.get("FacebookAppId") or "://authorize" not in redirect:
                return self.send_json(400, {"error": {"message": "Invalid redirect", "code": 191}})
            token = "fb-" + secrets.token_hex(12)
            with SHARING_LOCK:
                SHARING["fb_tokens"][token] = wall_time() + 3600
            return self.send_redirect(redirect + "#access_token=" + token + "&expires_in=3600")
        if raw_path == "/me/feed" and self.command == "POST":
            fields = dict(form_pairs((body or b"").decode("utf-8", "replace")))
            token = fields.pop("access_token", "")
            with SHARING_LOCK:
                expiry = SHARING["fb_tokens"].get(token)
                if expiry is None or expiry < wall_time():
                    return self.send_json(400, {"error": {"message": "Invalid OAuth access token.",
                                                          "type": "OAuthException", "code": 190}})
                fields.pop("format", None)
                SHARING["feed"].append(fields)
                post_id = "me_%d" % len(SHARING["feed"])
            return self.send_json(200, {"id": post_id})
        return self.send_json(405, {"error": "Method not allowed"})

    def status_update(self, host, raw_path, query, body):
        st = self.state
        refuse = lambda: self.send_json(401, {"errors": [{"code": 32, "message": "Could not authenticate you."}]})
        if self.command != "POST":
            return self.send_json(405, {"errors": [{"code": 34, "message": "Sorry, that page does not exist."}]})
        oauth = oauth_header_pairs(self.headers.get("Authorization", ""))
        if not oauth or oauth.get("oauth_signature_method") != "HMAC-SHA1" or \
                oauth.get("oauth_consumer_key") != st.settings.get("TwitterConsumerKey"):
            return refuse()
        with st.lock:
            user = next((u for u in st.users.values()
                         if "twitter-token-of-" + u["xuser"] == oauth.get("oauth_token")), None)
        if not user:
            return refuse()
        pairs = form_pairs(query) + form_pairs((body or b"").decode("utf-8", "replace"))
        signed = [(k, v) for k, v in oauth.items() if k not in ("oauth_signature", "realm")]
        expected = oauth_signature("POST", host + raw_path, pairs + signed,
                                   st.settings.get("TwitterConsumerSecret", ""), user["twitter_secret"])
        if not hmac.compare_digest(expected, oauth.get("oauth_signature", "")):
            return refuse()
        status = dict(pairs).get("status", "")
        if not status or len(status.encode("utf-16-le")) // 2 > 140:
            return self.send_json(403, {"errors": [{"code": 186, "message": "Status is over 140 characters."}]})
        with SHARING_LOCK:
            SHARING["tweets"].append({"user": user["xuser"], "status": status})
            tweet_id = str(len(SHARING["tweets"]))
        return self.send_json(200, {"id_str": tweet_id, "text": status})


class Handler(SharingRoutes, BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VantleServiceDouble/1.0"

    def log_message(self, fmt, *args):  # quiet: tests read the request log instead
        pass

    @property
    def state(self):
        return self.server.state

    # ---- plumbing ----
    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        if self.headers.get("Content-Encoding", "").lower() == "gzip" and body:
            try:
                body = gzip.decompress(body)
            except (OSError, EOFError):
                body = None
        return body

    def send_bytes(self, status, body, content_type="application/octet-stream", headers=None, allow_gzip=False,
                   force_gzip=False):
        # force_gzip: compressed whatever the client asked for, as some servers do.
        encoded = body
        extra = dict(headers or {})
        if force_gzip or (allow_gzip and "gzip" in self.headers.get("Accept-Encoding", "").lower()):
            encoded = gzip.compress(body)
            extra["Content-Encoding"] = "gzip"
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(encoded)))
        for k, v in extra.items():
            if isinstance(v, list):
                for item in v:
                    self.send_header(k, item)
            else:
                self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(encoded)

    # ---- fault injection: the reply modes beyond stall, HTML 500, non-JSON and a fixed JSON ----
    def send_fault(self, kind, mode):
        """Sends the fault's reply; False when the request goes on to its normal answer (a delay)."""
        status = int(mode.get("status", 200))
        if kind == "delay":
            # Within the stall cap, and ended early when the server stops.
            # Ended early too by the state's release (tests that let a held reply go).
            seconds = min(float(mode.get("seconds", 1.0)), float(self.state.options.get("max_stall", 30.0)))
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and not self.server.stopping.is_set():
                if self.state.release.wait(0.05):
                    break
            return False
        if kind == "hold":
            self.hold_until_released()
            return False
        if kind == "bytes":
            # A fixed body of any kind: an empty reply, an error page where audio was asked for.
            body = mode.get("body", "")
            data = base64.b64decode(body) if mode.get("base64") else str(body).encode("utf-8")
            self.send_bytes(status, data, mode.get("type", "application/octet-stream"))
            return True
        if kind == "cut":
            # Announces the whole body, sends the first part and closes the connection.
            whole = max(1, int(mode.get("size", 4096)))
            sent = max(0, min(whole - 1, int(mode.get("sent", whole // 2))))
            self.send_response(status)
            self.send_header("Content-Type", mode.get("type", "application/json"))
            self.send_header("Content-Length", str(whole))
            self.end_headers()
            self.wfile.write(b"{" + b" " * max(0, sent - 1) if sent else b"")
            self.wfile.flush()
            self.close_connection = True
            return True
        if kind == "gzipbomb":
            # A small compressed reply that inflates to "size" bytes, sent compressed whatever the
            # client asked for.
            size = max(0, min(int(mode.get("size", 64 << 20)), 1 << 31))
            packer = zlib.compressobj(9, zlib.DEFLATED, 31)
            block = b"\0" * (1 << 20)
            parts = [packer.compress(block) for _ in range(size >> 20)]
            parts.append(packer.compress(b"\0" * (size & ((1 << 20) - 1))))
            parts.append(packer.flush())
            data = b"".join(parts)
            self.send_response(status)
            self.send_header("Content-Type", mode.get("type", "application/json"))
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return True
        if kind == "trickle":
            # A whole, well-formed reply sent a byte every "delay" seconds (default one): it never
            # stalls, it just never ends in time. Stops when the client goes or the server stops.
            data = json.dumps(mode.get("body", {})).encode("utf-8")
            delay = float(mode.get("delay", 1.0))
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                for i in range(len(data)):
                    if i and self.server.stopping.wait(delay):
                        break
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True
            return True
        if kind == "deepjson":
            depth = max(1, min(int(mode.get("depth", 100000)), 1000000))
            self.send_bytes(status, b"[" * depth + b"]" * depth, "application/json")
            return True
        return False

    def hold_until_released(self):
        """Until the test lets the request go (/_control/release), so a test orders the reply after
        steps of its own instead of guessing how long they take; within the stall cap and ended
        when the server stops, so a test that forgets it does not hang. A test lets a reply go
        once /_control/held lists it: a release that came first would find nothing to free."""
        entry = {"path": self.path.partition("?")[0], "gate": threading.Event()}
        with self.state.lock:
            self.state.held.append(entry)
        deadline = time.monotonic() + float(self.state.options.get("max_stall", 30.0))
        while time.monotonic() < deadline and not self.server.stopping.is_set():
            if entry["gate"].wait(0.05):
                break
        with self.state.lock:
            self.state.held = [h for h in self.state.held if h is not entry]

    def send_composed_when_released(self, compose):
        """A held reply made as the request came: a late reply telling what the service held when it
        was asked, however its state changed while the reply was held."""
        wire = self.wfile
        self.wfile = io.BytesIO()
        try:
            compose()
        finally:
            reply, self.wfile = self.wfile.getvalue(), wire
        self.hold_until_released()
        self.wfile.write(reply)
        self.wfile.flush()

    def send_json(self, status, obj, headers=None, force_gzip=False):
        body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_bytes(status, body, "application/json; charset=utf-8", headers,
                        allow_gzip=self.state.options.get("gzip_json", True), force_gzip=force_gzip)

    def api_error(self, code, message, status=None):
        self.send_json(status if status is not None else 200, {"code": code, "error": message})

    def stall(self, seconds):
        limit = min(float(seconds), float(self.state.options.get("max_stall", 30.0)))
        release = self.state.release
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and not self.server.stopping.is_set():
            if release.wait(0.05):
                break
        self.close_connection = True

    # ---- dispatch ----
    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def dispatch(self):
        raw_path, _, query = self.path.partition("?")
        body = self.read_body()
        try:
            if raw_path.startswith("/_control/"):
                return self.control(raw_path[len("/_control/"):], query, body)
            if raw_path.startswith("/_test/"):
                return self.test_route(raw_path[len("/_test/"):], query, body)
            if raw_path.startswith("/api/v1/") and raw_path.endswith(".json"):
                return self.api(raw_path, query, body)
            if raw_path.startswith("/api/device_tokens/"):
                return self.push_registration(raw_path, body)
            if raw_path in WEB_PAGES:
                return self.web_page(raw_path, query, body)
            if raw_path == ONLINE_DICT_PATH:
                return self.online_dict(query, body)
            if raw_path.startswith(MEDIA_PATH):
                return self.media_file(raw_path[len(MEDIA_PATH):])
            if raw_path == DICT_PACKAGE_PAGE:
                return self.dictionary_package_page(query)
            if raw_path.startswith(DICT_PACKAGE_PATH):
                return self.dictionary_package(raw_path[len(DICT_PACKAGE_PATH):], query, body)
            if raw_path in SHARING_PATHS or raw_path.startswith(SHORT_LINK_PREFIX):
                return self.sharing(raw_path, query, body)
            self.api_error(404, "Not found", 404)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        finally:
            if not raw_path.startswith("/_test/"):
                self.state.persist()

    # ---- controls ----
    def control(self, name, query, body):
        st = self.state
        data = {}
        if body:
            try:
                data = json.loads(body.decode("utf-8"))
            except ValueError:
                return self.send_json(400, {"error": "bad control body"})
        with st.lock:
            if name == "reset":
                st.requests = []
                st.modes = []
                st.release.set()
                st.release = threading.Event()
                st.release_held()
                return self.send_json(200, {"ok": True})
            if name == "reset_state":
                st.reset_all()
                return self.send_json(200, {"ok": True})
            if name == "mode":
                if data.get("mode", "normal") == "normal":
                    st.modes = []
                    st.release.set()
                    st.release = threading.Event()
                    st.release_held()
                else:
                    st.modes.append(data)
                return self.send_json(200, {"ok": True})
            if name == "options":
                st.options.update(data)
                return self.send_json(200, st.options)
            if name == "message":
                st.messages.update(data)
                return self.send_json(200, {"ok": True})
            if name == "requests":
                return self.send_json(200, st.requests)
            if name == "held":
                return self.send_json(200, [h["path"] for h in st.held])
            if name == "release":
                # POST {"prefix": path start} (all when missing): the held replies go on.
                return self.send_json(200, {"released": st.release_held(str(data.get("prefix", "")))})
            if name == "device_tokens":
                return self.send_json(200, st.device_tokens)
            if name == "last_request":
                return self.send_json(200, st.requests[-1] if st.requests else None)
            if name == "users":
                if self.command == "POST":
                    return self.send_json(200, account_record(st.add_user(data)))
                return self.send_json(200, [self.user_view(u) for u in st.users.values()])
            if name == "words":
                # POST {"user": id, "words": [records], "replace": bool} puts words into that
                # user's book (in place of the whole book with "replace"), as if another device
                # had sent them just now.
                user = st.users.get(data.get("user")) if isinstance(data, dict) else None
                if user is None:
                    return self.send_json(404, {"error": "unknown user"})
                if data.get("replace"):
                    user["words"] = {}
                now = wall_time()
                for rec in data.get("words") or []:
                    word = self.clean_word(rec)
                    if word is not None:
                        user["words"][word["word"]] = dict(word, _server_time=now)
                return self.send_json(200, {"ok": True, "count": len(user["words"])})
            if name == "usages":
                # POST {"user": id, "global_use_log": {...}, "daily_use_logs": [...], "replace": bool}
                # stores use logs as if another device had pushed them ("users" shows them).
                user = st.users.get(data.get("user"))
                if user is None:
                    return self.send_json(404, {"error": "unknown user"})
                if self.command == "POST":
                    if data.get("replace"):
                        user["usages"] = None
                    self.store_usages(user, data)
                    user["usage_sync"] = wall_time()
                return self.send_json(200, user["usages"] or {})
            if name == "avatar":
                # POST {"user": id, "b64": image} puts an avatar on the service.
                user = st.users.get(data.get("user"))
                if user is None:
                    return self.send_json(404, {"error": "unknown user"})
                user["avatar"] = base64.b64decode(data.get("b64", ""))
                return self.send_json(200, {"ok": True, "size": len(user["avatar"])})
            if name == "storylets":
                if self.command == "POST" and isinstance(data, list):
                    st.storylets = [r for r in data if isinstance(r, dict) and isinstance(r.get("id"), str)]
                return self.send_json(200, st.storylets)
        self.send_json(404, {"error": "unknown control"})

    @staticmethod
    def store_usages(user, body):
        """A push: the global log is replaced, day logs are replaced day by day (days not sent stay)."""
        logs = user["usages"] or {"global": {}, "days": {}}
        if isinstance(body.get("global_use_log"), dict):
            logs["global"] = dict(body["global_use_log"])
        for rec in body.get("daily_use_logs") or []:
            if isinstance(rec, dict) and isinstance(rec.get("day"), str):
                logs["days"][rec["day"]] = dict(rec)
        user["usages"] = logs

    @staticmethod
    def user_view(u):
        view = {k: v for k, v in u.items() if k not in ("avatar", "words")}
        view["words"] = list(u["words"].values())
        view["avatar_size"] = len(u["avatar"]) if u["avatar"] is not None else None
        view["favorites"] = sorted(u["favorites"])
        return view

    def record(self, path, query, body):
        entry = {
            "method": self.command,
            "path": path,
            "query": query,
            "headers": {k: v for k, v in self.headers.items()},
            "body_b64": base64.b64encode(body or b"").decode("ascii"),
            "body_size": len(body or b""),
            "wire_size": int(self.headers.get("Content-Length") or 0),
        }
        with self.state.lock:
            self.state.requests.append(entry)
            del self.state.requests[:-MAX_RECORDED_REQUESTS]

    # ---- the API ----
    def api(self, raw_path, query, body):
        self.record(raw_path, query, body)
        st = self.state
        words = [unquote(w) for w in raw_path[len("/api/v1/"):-len(".json")].split("/")]
        with st.lock:
            mode = st.take_mode(raw_path)
        if mode:
            kind = mode.get("mode")
            if kind == "stall":
                return self.stall(mode.get("seconds", st.options.get("max_stall", 30.0)))
            if kind == "html500":
                return self.send_bytes(500, b"<html><body><h1>Internal Server Error</h1></body></html>",
                                       "text/html; charset=utf-8")
            if kind == "notjson":
                return self.send_bytes(int(mode.get("status", 200)), b"this is not JSON", "text/plain")
            if kind == "json":
                # "gzip": true sends it compressed even where the client asked for no gzip.
                return self.send_json(int(mode.get("status", 200)), mode.get("body"),
                                      force_gzip=bool(mode.get("gzip")))
            if kind == "hold" and mode.get("composed"):
                return self.send_composed_when_released(lambda: self.answer(words, query, body))
            if kind in FAULT_MODES:
                if self.send_fault(kind, mode):
                    return
        return self.answer(words, query, body)

    def answer(self, words, query, body):
        """The API's own reply to a request."""
        if body is None:
            return self.api_error(400, "Bad request body", 400)
        try:
            params = parse_query(query)
        except UnicodeDecodeError:
            return self.api_error(400, "Bad query", 400)

        user = None
        if "sign" in params or endpoint_in(SIGNED_ENDPOINTS, self.command, words):
            checked = self.check_signature(words, params)
            if checked is False:
                return
            user = checked
        json_body = None
        if body and self.headers.get("Content-Type", "").startswith("application/json"):
            try:
                json_body = json.loads(body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                return self.api_error(400, "Bad JSON body", 400)
        return self.route(words, params, user, json_body, body)

    def check_signature(self, words, params):
        """The signed request's user (None for a guest), or False after answering the refusal."""
        st = self.state
        if "sign" not in params:
            self.api_error(401, "Missing signature", 401)
            return False
        with st.lock:
            uid = params.get("userid")
            user = None
            if uid is not None:
                user = st.users.get(uid)
                if user is None:
                    self.api_error(401, "Unknown user", 401)
                    return False
            expected = sign_params(params, st.settings, user["xtoken"] if user else None)
            check_ts = st.options.get("check_timestamp")
            window = float(st.options.get("timestamp_window", 600))
        if not secrets.compare_digest(params["sign"], expected):
            self.api_error(401, "Bad signature", 401)
            return False
        needs_ts = endpoint_in(SIGNED_ENDPOINTS, self.command, words) and not endpoint_in(
            UNTIMED_ENDPOINTS, self.command, words)
        if check_ts and ("timestamp" in params or needs_ts):
            try:
                skew = abs(wall_time() - float(params.get("timestamp", "")))
            except ValueError:
                skew = float("inf")
            if not skew <= window:
                self.api_error(1001, "Bad timestamp")
                return False
        return user

    def need_user(self, user):
        if user is None:
            self.api_error(401, "Please log in", 401)
            return False
        return True

    def page_of(self, records, params):
        try:
            page = max(1, int(params.get("page", "1")))
            per_page = max(1, min(100, int(params.get("per_page", str(PER_PAGE_DEFAULT)))))
        except ValueError:
            return None
        return records[(page - 1) * per_page: page * per_page]

    def route(self, words, params, user, jbody, body):
        st = self.state
        method = self.command
        n = len(words)
        with st.lock:
            storylets = list(st.storylets)

        if words == ["storylets"] and method == "GET":
            records = storylets
            if "source" in params:
                records = [r for r in records if r.get("source_name") == params["source"]
                           or params["source"] in (r.get("folders") or [])]
            page = self.page_of(records, params)
            return self.send_json(200, page) if page is not None else self.api_error(400, "Bad page", 400)
        if words == ["storylets", "mine"] and method == "GET":
            if not self.need_user(user):
                return
            mine = [r for i, r in enumerate(storylets) if i % 7 == 0]
            return self.send_json(200, self.page_of(mine, params) or [])
        if words == ["storylets", "favorites"] and method == "GET":
            if not self.need_user(user):
                return
            with st.lock:
                favs = sorted(user["favorites"].items(), key=lambda kv: -kv[1])
            items = [{"storylet": st.storylet(sid), "created_at": server_date(t)} for sid, t in favs
                     if st.storylet(sid)]
            return self.send_json(200, self.page_of(items, params) or [])
        if words == ["storylets", "search"] and method == "GET":
            q = params.get("q", "").lower()
            found = [r for r in storylets if q and q in (r.get("title") or "").lower()]
            return self.send_json(200, self.page_of(found, params) or [])
        if words == ["storylets", "by_ids"] and method == "GET":
            ids = [i for i in params.get("ids", "").split(",") if i]
            return self.send_json(200, [st.storylet(i) for i in ids if st.storylet(i)])
        if n == 3 and words[0] == "storylets":
            sid, action = words[1], words[2]
            rec = st.storylet(sid)
            if rec is None:
                return self.api_error(404, "No such storylet", 404)
            if action == "timeline" and method == "GET":
                sample = self.sample_file(sid, ".txt")
                if sample is not None:
                    text = sample.decode("utf-8", errors="replace")
                    here = "http://" + (self.headers.get("Host") or "127.0.0.1")
                    return self.send_json(200, {"timeline": text.replace(SERVICE_PLACEHOLDER, here)})
                return self.send_json(200, {"timeline": self.timeline_text(rec)})
            if action == "audio" and method == "GET":
                return self.send_audio(sid)
            if action == "translate" and method == "GET":
                return self.send_json(200, translations_of(rec))
            if action == "image" and method == "GET":
                return self.send_bytes(200, tiny_png(), "image/png")
            if action in ("favorite", "unfavorite") and method == "POST":
                if not self.need_user(user):
                    return
                now = wall_time()
                with st.lock:
                    if action == "favorite":
                        user["favorites"][sid] = now
                    else:
                        user["favorites"].pop(sid, None)
                return self.send_json(200, {"time": server_date(now)})
        if words == ["words", "sync"] and method == "POST":
            if not self.need_user(user):
                return
            return self.sync_words(user, jbody)
        if words == ["words", "clear_archives"] and method == "POST":
            if not self.need_user(user):
                return
            with st.lock:
                user["words"] = {w: r for w, r in user["words"].items() if not r.get("is_archived")}
            return self.send_json(200, {"result": "ok"})
        if words == ["usages"]:
            if not self.need_user(user):
                return
            if method == "POST":
                if not isinstance(jbody, dict):
                    return self.api_error(400, "Bad use logs", 400)
                now = wall_time()
                with st.lock:
                    self.store_usages(user, jbody)
                    user["usage_sync"] = now
                return self.send_json(200, {"last_sync": server_date(now)})
            if method == "GET":
                with st.lock:
                    logs = user["usages"] or {}
                    days = logs.get("days", {})
                    reply = {"last_sync": server_date(user["usage_sync"] or wall_time()),
                             "global_use_log": logs.get("global", {}),
                             "daily_use_logs": [days[d] for d in sorted(days)],
                             "vRP": (logs.get("global") or {}).get("points", 0)}
                return self.send_json(200, reply)
        if words == ["users", "upload_avatar"] and method == "POST":
            if not self.need_user(user):
                return
            if not body:
                return self.api_error(400, "No image", 400)
            with st.lock:
                user["avatar"] = body
            return self.send_json(200, {"result": "ok"})
        if n == 3 and words[0] == "users" and words[2] == "avatar" and method == "GET":
            with st.lock:
                owner = st.users.get(words[1])
                image = owner["avatar"] if owner else None
            if image is None:
                return self.api_error(404, "No avatar", 404)
            return self.send_bytes(200, image, "image/png")
        if words == ["users", "change_name"] and method == "POST":
            if not self.need_user(user):
                return
            if not isinstance(jbody, dict) or not isinstance(jbody.get("name"), str):
                return self.api_error(400, "No name", 400)
            with st.lock:
                user["xfullname"] = jbody["name"]
            return self.send_json(200, {"result": "ok"})
        if words == ["users", "download_location"] and method == "GET":
            if not self.need_user(user):
                return
            return self.send_json(200, {"current": user["location"], "locations": LOCATIONS})
        if words == ["users", "change_location"] and method == "POST":
            if not self.need_user(user):
                return
            loc = jbody.get("location") if isinstance(jbody, dict) else None
            if loc not in LOCATIONS:
                return self.api_error(400, "Unknown location", 400)
            with st.lock:
                user["location"] = loc
            return self.send_json(200, {"result": "ok", "current": loc})
        if words == ["sessions"] and method == "POST":
            return self.login(jbody)
        if words == ["users"] and method == "POST":
            return self.guest_sign_up(jbody)
        if words == ["users", "bind_account"] and method == "POST":
            if not self.need_user(user):
                return
            return self.bind_account(user, jbody)
        if words == ["users", "twitter"] and method == "GET":
            if not self.need_user(user):
                return
            return self.send_json(200, {"token": "twitter-token-of-" + user["xuser"],
                                        "secret": scramble_secret(user["twitter_secret"], user, st.settings)})
        if words == ["msg", "alertview"] and method == "GET":
            with st.lock:
                return self.send_json(200, st.messages["alertview"])
        if words == ["msg", "newslist"] and method == "GET":
            with st.lock:
                return self.send_json(200, dict(st.messages["newslist"], source=params.get("source", "")))
        return self.api_error(404, "Not found", 404)

    @staticmethod
    def timeline_text(rec):
        title = rec.get("title", "")
        return "[00:00.00]%s\n[00:03.50]%s\n" % (title, rec.get("excerpt", ""))

    def sample_file(self, sid, ending):
        """The bytes of a sample storylet's file (<id>.mp3, <id>.txt) in the data folder, if any."""
        folder = self.state.data_dir
        if not folder or not sid or not all(c.isalnum() or c in "_-" for c in sid):
            return None
        try:
            with open(os.path.join(folder, sid + ending), "rb") as f:
                return f.read()
        except OSError:
            return None

    def media_file(self, name):
        self.record(MEDIA_PATH + name, "", None)
        sid, dot, ending = name.rpartition(".")
        data = self.sample_file(sid, ".mp4") if dot and ending == "mp4" else None
        if data is None:
            return self.api_error(404, "Not found", 404)
        return self.send_bytes(200, data, "video/mp4")

    def send_audio(self, sid):
        st = self.state
        with st.lock:
            size = int(st.options.get("audio_size", 48 * 1024))
            chunks = max(1, int(st.options.get("audio_chunks", 1)))
            delay = float(st.options.get("audio_chunk_delay", 0.0))
        data = self.sample_file(sid, ".mp3")
        if data is None:
            data = audio_bytes(sid, size)
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        step = max(1, len(data) // chunks)
        for i in range(0, len(data), step):
            if i and delay > 0 and self.server.stopping.wait(delay):
                break
            self.wfile.write(data[i:i + step])
            self.wfile.flush()

    # ---- the word book ----
    # Each user's words are merged field by field, so that two devices of one account converge
    # whatever order they sync in: the larger count, each mark as it was set last (by its date),
    # the later update and the earlier creation. A reply holds the words changed since the
    # client's "last_sync" (the same second included: a word written in the second of that date
    # must not be skipped) and the sent words whose merged state differs from what was sent.
    WORD_KEYS = ("word", "fav", "fav_date", "is_archived", "archive_date", "count", "add", "last")

    @staticmethod
    def clean_word(rec):
        if not isinstance(rec, dict) or not isinstance(rec.get("word"), str) or not rec["word"]:
            return None
        text = lambda k: rec.get(k) if isinstance(rec.get(k), str) else ""
        count = rec.get("count")
        return {"word": rec["word"], "fav": bool(rec.get("fav")), "fav_date": text("fav_date"),
                "is_archived": bool(rec.get("is_archived")), "archive_date": text("archive_date"),
                "count": count if isinstance(count, int) and not isinstance(count, bool) else 0,
                "add": text("add"), "last": text("last")}

    @staticmethod
    def merge_word(old, new):
        if old is None:
            return dict(new)
        merged = dict(old)
        merged["count"] = max(old["count"], new["count"])
        if new["fav_date"] > old["fav_date"]:
            merged["fav"], merged["fav_date"] = new["fav"], new["fav_date"]
        if new["archive_date"] > old["archive_date"]:
            merged["is_archived"], merged["archive_date"] = new["is_archived"], new["archive_date"]
        merged["last"] = max(old["last"], new["last"])
        adds = [d for d in (old["add"], new["add"]) if d]
        merged["add"] = min(adds) if adds else ""
        return merged

    def sync_words(self, user, jbody):
        if not isinstance(jbody, dict) or not isinstance(jbody.get("words"), list):
            return self.api_error(400, "Bad words", 400)
        last_sync = jbody.get("last_sync") if isinstance(jbody.get("last_sync"), str) else ""
        now = wall_time()
        with self.state.lock:
            book = user["words"]
            sent = {}
            for rec in jbody["words"]:
                word = self.clean_word(rec)
                if word is None:
                    continue
                sent[word["word"]] = word
                old = book.get(word["word"])
                old_fields = {k: v for k, v in old.items() if not k.startswith("_")} if old else None
                merged = self.merge_word(old_fields, word)
                if merged != old_fields:
                    book[word["word"]] = dict(merged, _server_time=now)
            out = []
            for rec in book.values():
                fields = {k: v for k, v in rec.items() if not k.startswith("_")}
                if fields["word"] in sent:
                    if fields != sent[fields["word"]]:
                        out.append(fields)
                elif not last_sync or server_date(rec["_server_time"]) >= last_sync:
                    out.append(fields)
        return self.send_json(200, {"words": out, "last_sync": server_date(now)})

    def login(self, jbody):
        if not isinstance(jbody, dict):
            return self.api_error(400, "Bad request", 400)
        with self.state.lock:
            for u in self.state.users.values():
                if u["xemail"] and u["xemail"] == jbody.get("email") and u["password"] == jbody.get("password"):
                    return self.send_json(200, account_record(u))
        return self.api_error(401, "Invalid e-mail or password", 401)

    def guest_sign_up(self, jbody):
        if not isinstance(jbody, dict) or not isinstance(jbody.get("guid"), str) or not jbody["guid"]:
            return self.api_error(400, "Bad request", 400)
        guid = jbody["guid"]
        if jbody.get("password") != hashlib.sha256(guid.encode("utf-8")).hexdigest():
            return self.api_error(403, "Bad device password", 403)
        with self.state.lock:
            for u in self.state.users.values():
                if u.get("guid") == guid and u["xemail"].startswith(guid + "@"):
                    return self.send_json(200, account_record(u))
            u = self.state.add_user({"xemail": guid + "@guest.vantle.example.com", "xnickname": "Guest",
                                     "xfullname": "", "guid": guid, "password": jbody["password"]})
            return self.send_json(200, account_record(u))

    def bind_account(self, user, jbody):
        if not isinstance(jbody, dict) or not all(isinstance(jbody.get(k), str) and jbody.get(k)
                                                  for k in ("email", "nickname", "password")):
            return self.api_error(400, "E-mail, nickname and password are needed", 400)
        with self.state.lock:
            for u in self.state.users.values():
                if u is not user and u["xemail"] == jbody["email"]:
                    return self.api_error(409, "E-mail already taken")
            user["xemail"] = jbody["email"]
            user["xnickname"] = jbody["nickname"]
            user["xfullname"] = ""
            user["password"] = jbody["password"]
            user["guid"] = None
        return self.send_json(200, {"result": "ok"})

    def push_registration(self, raw_path, body):
        """PUT /api/device_tokens/<TOKEN>: the push host's device registration.  The token is
        upper-case hexadecimal, the caller authenticates with HTTP basic authentication as
        "vantle" and the PushAppSecret setting, and the optional JSON body is {"tags": [text]}.
        201 on success (also for a token registered before), 401 for wrong credentials."""
        self.record(raw_path, "", body)
        st = self.state
        with st.lock:
            mode = st.take_mode(raw_path)
        if mode and mode.get("mode") == "json":
            return self.send_json(int(mode.get("status", 200)), mode.get("body"))
        if mode and mode.get("mode") == "html500":
            return self.send_bytes(500, b"<html><body>Internal Server Error</body></html>", "text/html")
        token = raw_path[len("/api/device_tokens/"):]
        if self.command != "PUT":
            return self.send_json(405, {"error": "Method not allowed"})
        if not token or any(c not in "0123456789ABCDEF" for c in token):
            return self.send_json(404, {"error": "Not found"})
        secret = st.settings.get("PushAppSecret", "")
        expected = "Basic " + base64.b64encode(("vantle:%s" % secret).encode("utf-8")).decode("ascii")
        if not secret or self.headers.get("Authorization", "") != expected:
            return self.send_json(401, {"error": "Unauthorized"})
        tags = []
        if body:
            try:
                parsed = json.loads(body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                return self.send_json(400, {"error": "Bad JSON body"})
            tags = parsed.get("tags") if isinstance(parsed, dict) else None
            if not isinstance(tags, list) or not all(isinstance(t, str) for t in tags):
                return self.send_json(400, {"error": "tags must be a list of texts"})
        with st.lock:
            st.device_tokens[token] = tags
        return self.send_json(201, {"token": token, "tags": tags})

    # ---- the web host's pages ----
    def send_page(self, title, body_html, status=200, headers=None):
        page = ("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%s</title>"
                "<meta name=\"viewport\" content=\"width=device-width\"></head><body>%s</body></html>"
                % (html_escape(title), body_html))
        self.send_bytes(status, page.encode("utf-8"), "text/html; charset=utf-8", headers)

    def send_redirect(self, location, cookies=None):
        self.send_response(302)
        self.send_header("Location", location)
        for c in cookies or []:
            self.send_header("Set-Cookie", c)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def form_fields(self, query, body):
        """The submitted form: the query for GET, the urlencoded body for POST."""
        text = query
        if self.command == "POST":
            text = (body or b"").decode("utf-8", errors="replace")
        return {k: v[-1] for k, v in parse_qs(text, keep_blank_values=True).items()}

    def web_page(self, raw_path, query, body):
        self.record(raw_path, query, body)
        if body is None:
            return self.send_page("Bad request", "<p>Bad request.</p>", 400)
        fields = self.form_fields(query, body)
        method = self.command
        if raw_path == "/":
            return self.send_page("Vantle", "<h1>Vantle</h1><p><a href=\"/signup\">Sign up</a> "
                                  "<a href=\"/login\">Log in</a></p>")
        if raw_path == "/login":
            return self.send_page("Log in", "<h1>Log in</h1><p>Log in from the application.</p>")
        if raw_path == "/login/failed":
            return self.send_page("Log-in failed", "<h1>Log-in failed</h1>")
        if raw_path == "/users/token":
            return self.send_page("Signed in", "<h1>Signed in</h1>")
        if raw_path == "/users/twitter":
            return self.send_page("Twitter linked", "<h1>Twitter linked</h1>")
        if raw_path == "/signup":
            return self.sign_up_page(fields) if method == "POST" else self.sign_up_form()
        if raw_path == "/users/password/new":
            return self.password_form()
        if raw_path == "/users/password":
            return self.send_page("Password reset", "<h1>Check your mail</h1><p>If %s is known to us, a "
                                  "message with a link to choose a new password is on its way.</p>"
                                  "<p><a href=\"/login\">Back to log in</a></p>"
                                  % html_escape(fields.get("email", "")))
        if raw_path == "/users/auth/twitter":
            return self.twitter_form(fields)
        if raw_path == "/users/auth/twitter/callback":
            return self.twitter_callback(fields)
        if raw_path == "/users/info":
            return self.account_page()
        return self.send_page("Not found", "<p>Not found.</p>", 404)

    # ---- the account page of the settings tab: only with the session the application hands over ----
    def account_page(self):
        jar = {}
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name:
                jar[name] = value
        user = self.state.users.get(jar.get("xuser", ""))
        if not user or not jar.get("xtoken") or not hmac.compare_digest(jar["xtoken"], user["xtoken"]):
            return self.send_page("Not signed in", "<h1>Not signed in</h1><p>Log in from the application.</p>", 401)
        name = user["xnickname"] or user["xemail"] or user["xuser"]
        return self.send_page("Your account", "<h1>Your account</h1><p>Signed in as %s</p><p>E-mail: %s</p>"
                              "<p>Download location: %s</p>"
                              % (html_escape(name), html_escape(user["xemail"] or "-"), html_escape(user["location"])))

    # ---- the online dictionary page (a web template "http://127.0.0.1:P/dict?q=%@") ----
    def online_dict(self, query, body):
        self.record(ONLINE_DICT_PATH, query, body)
        word = self.form_fields(query, body or b"").get("q", "").strip()
        form = ("<form action=\"%s\" method=\"GET\"><input type=\"text\" name=\"q\" value=\"%s\">"
                "<input type=\"submit\" value=\"Look up\"></form>" % (ONLINE_DICT_PATH, html_escape(word)))
        if not word:
            return self.send_page("Online dictionary", "<h1>Online dictionary</h1>" + form)
        meaning = ONLINE_DICT_ENTRIES.get(word.lower(), "No entry for this word.")
        return self.send_page("%s - Online dictionary" % word, "<h1>%s</h1><p>%s</p>%s"
                              % (html_escape(word), html_escape(meaning), form))

    def sign_up_form(self, error="", email="", nickname=""):
        note = "<p><b>%s</b></p>" % html_escape(error) if error else ""
        return self.send_page("Sign up", note + (
            "<h1>Create your Vantle account</h1>"
            "<form id=\"signup\" action=\"/signup\" method=\"post\">"
            "<p>E-mail <input type=\"text\" name=\"email\" value=\"%s\"></p>"
            "<p>Nickname <input type=\"text\" name=\"nickname\" value=\"%s\"></p>"
            "<p>Password <input type=\"password\" name=\"password\"></p>"
            "<input type=\"hidden\" name=\"form\" value=\"signup\">"
            "<p><input type=\"submit\" name=\"commit\" value=\"Sign up\"></p>"
            "</form>"
            "<p><a href=\"/users/password/new\">Forgot your password?</a></p>"
            "<p><a href=\"/login\">I already have an account</a></p>")
            % (html_escape(email), html_escape(nickname)))

    def sign_up_page(self, fields):
        email = fields.get("email", "").strip()
        nickname = fields.get("nickname", "").strip()
        password = fields.get("password", "")
        if not email or "@" not in email or not nickname or not password:
            return self.sign_up_form("E-mail, nickname and password are needed.", email, nickname)
        if not (cookie_safe(email) and cookie_safe(nickname)):
            return self.sign_up_form("Letters, digits and . _ - @ only, please.", email, nickname)
        if fields.get("fail") == "1":
            return self.send_redirect("/login/failed")
        with self.state.lock:
            if any(u["xemail"] == email for u in self.state.users.values()):
                taken = True
            else:
                taken = False
                user = self.state.add_user({"xemail": email, "xnickname": nickname, "xfullname": "",
                                            "password": password})
        if taken:
            return self.sign_up_form("That e-mail address is already taken.", email, nickname)
        return self.send_redirect("/users/token?x=1", account_cookies(user))

    def password_form(self):
        return self.send_page("Reset password", (
            "<h1>Forgot your password?</h1>"
            "<form id=\"reset\" action=\"/users/password\" method=\"post\">"
            "<p>E-mail <input type=\"text\" name=\"email\"></p>"
            "<p><input type=\"submit\" value=\"Send me instructions\"></p>"
            "</form>"
            "<p><a href=\"/login\">Back to log in</a></p>"))

    def twitter_form(self, fields):
        binding = "t" in fields or "s" in fields
        hidden = ""
        if binding:
            hidden = ("<input type=\"hidden\" name=\"t\" value=\"%s\"><input type=\"hidden\" name=\"s\" "
                      "value=\"%s\">" % (html_escape(fields.get("t", "")), html_escape(fields.get("s", ""))))
        return self.send_page("Twitter", (
            "<h1>Authorize Vantle to use your account?</h1>"
            "<form id=\"twitter\" action=\"/users/auth/twitter/callback\" method=\"post\">"
            "<p>Username <input type=\"text\" name=\"screen_name\"></p>"
            "<p>Password <input type=\"password\" name=\"password\"></p>%s"
            "<p><input type=\"submit\" name=\"authorize\" value=\"Authorize app\"></p>"
            "</form>"
            "<p><a href=\"/login\">Cancel</a></p>") % hidden)

    def twitter_callback(self, fields):
        screen_name = fields.get("screen_name", "").strip()
        if not screen_name or not cookie_safe(screen_name) or fields.get("password") == "wrong":
            return self.send_redirect("/login/failed")
        st = self.state
        if "t" in fields or "s" in fields:
            with st.lock:
                user = st.users.get(fields.get("t", ""))
                ok = user is not None and fields.get("s", "") == md5_hex(
                    fill_frame(st.settings.get("BindingFrame", "%@%@"), user["xuser"], user["xtoken"]))
                if ok:
                    user["twitter"] = screen_name
            return self.send_redirect("/users/twitter" if ok else "/login/failed")
        with st.lock:
            user = next((u for u in st.users.values() if u.get("twitter") == screen_name), None)
            if user is None:
                user = st.add_user({"xemail": "", "xnickname": screen_name, "xfullname": screen_name})
                user["twitter"] = screen_name
        return self.send_redirect("/users/token?x=1", account_cookies(user))

    # ---- dictionary packages ----
    def dictionary_package_page(self, query):
        self.record(DICT_PACKAGE_PAGE, query, None)
        with DICT_PACKAGES_LOCK:
            listing = list(DICT_PACKAGE_LISTING)
        items = "".join("<li><a href=\"%s%s\">%s</a> (%s)</li>"
                        % (DICT_PACKAGE_PATH, quote(p["file"]), html_escape(p["title"]), size_text(p["size"]))
                        for p in listing)
        body = ("<h1>Dictionary packages</h1><p>Tap a dictionary to download it into Vantle.</p><ul>%s</ul>"
                % items if items else "<h1>Dictionary packages</h1><p>No packages yet.</p>")
        return self.send_page("Dictionary packages", body)

    def dictionary_package(self, name, query, body):
        self.record(DICT_PACKAGE_PATH + name, query, None)
        if self.command == "POST":
            with DICT_PACKAGES_LOCK:
                DICT_PACKAGES[name] = body or b""
            return self.send_json(200, {"ok": True, "size": len(body or b"")})
        with DICT_PACKAGES_LOCK:
            package = DICT_PACKAGES.get(name)
        if package is None:
            return self.send_json(404, {"error": "no such package"})
        params = parse_query(query)
        with self.state.lock:
            # Only a hold: the modes of the API's tests leave package downloads alone.
            mode = self.state.take_mode(DICT_PACKAGE_PATH + name, ("hold",))
            default_pieces = self.state.options.get("package_pieces", 1)
            default_delay = self.state.options.get("package_delay", 0.0)
        if mode:
            self.send_fault("hold", mode)
        pieces = max(1, int(params.get("pieces", default_pieces)))
        delay = float(params.get("delay", default_delay))
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(len(package)))
        self.end_headers()
        step = max(1, -(-len(package) // pieces))
        for start in range(0, len(package), step):
            if start and delay and self.server.stopping.wait(delay):
                break
            self.wfile.write(package[start:start + step])
            self.wfile.flush()

    # ---- plain HTTP behaviours for the client's own tests ----
    def test_route(self, name, query, body):
        params = parse_query(query)
        self.record("/_test/" + name, query, body)
        if name == "echo":
            return self.send_json(200, {
                "method": self.command,
                "query": query,
                "headers": {k: v for k, v in self.headers.items()},
                "body": (body or b"").decode("utf-8", errors="replace"),
                "body_size": len(body or b""),
            })
        if name == "bytes":
            size = int(params.get("size", "1024"))
            return self.send_bytes(200, audio_bytes("bytes", size))
        if name == "gzip":
            size = int(params.get("size", "1024"))
            return self.send_bytes(200, b"a" * size, "text/plain", allow_gzip=True)
        if name == "trickle":
            chunks = max(1, int(params.get("chunks", "5")))
            size = max(1, int(params.get("size", "100")))
            delay = float(params.get("delay", "0.1"))
            self.send_response(int(params.get("status", "200")))
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(chunks * size))
            self.end_headers()
            for i in range(chunks):
                if i and self.server.stopping.wait(delay):
                    break
                self.wfile.write(b"t" * size)
                self.wfile.flush()
            return
        if name == "stall":
            self.stall(float(params.get("seconds", "30")))
            return
        if name == "status":
            code = int(params.get("code", "500"))
            text = params.get("body", "<html><body>status %d</body></html>" % code)
            return self.send_bytes(code, text.encode("utf-8"), params.get("type", "text/html"),
                                   force_gzip=params.get("encoding") == "gzip")
        if name == "set-cookie":
            cookie = "%s=%s; Path=%s" % (params.get("name", "c"), params.get("value", "v"), params.get("path", "/"))
            if "max_age" in params:
                cookie += "; Max-Age=%s" % params["max_age"]
            return self.send_json(200, {"ok": True}, {"Set-Cookie": cookie})
        if name == "cookies":
            return self.send_json(200, {"cookie": self.headers.get("Cookie", "")})
        if name == "redirect":
            self.send_response(302)
            self.send_header("Location", params.get("to", "/_test/echo"))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if name == "web-token":
            # Account cookies for the host this was asked on, then a redirect ("to").
            cookies = ["%s=%s; Path=/" % (k, params[k]) for k in ACCOUNT_COOKIES if k in params]
            return self.send_redirect(params.get("to", "/users/token?x=1"), cookies)
        if name == "basic":
            expected = "Basic " + base64.b64encode(
                ("%s:%s" % (params.get("user", ""), params.get("password", ""))).encode("utf-8")).decode("ascii")
            if self.headers.get("Authorization") != expected:
                return self.send_json(401, {"authorized": False}, {"WWW-Authenticate": 'Basic realm="test"'})
            return self.send_json(200, {"authorized": True})
        if name == "deep":
            depth = max(1, min(100000, int(params.get("depth", "10"))))
            return self.send_bytes(200, ("[" * depth + "]" * depth).encode("ascii"), "application/json")
        return self.send_json(404, {"error": "unknown test route"})


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, state):
        super().__init__(address, Handler)
        self.state = state
        self.stopping = threading.Event()


def load_settings(path):
    with open(path, "rb") as f:
        settings = plistlib.load(f)
    for key in ("RequestSigningKey", "SigningFrame"):
        if not isinstance(settings.get(key), str) or not settings[key]:
            raise SystemExit("service double: build settings lack %s" % key)
    return settings


def write_port_file(path, port):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write("%d\n" % port)
    os.replace(tmp, path)


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    default_settings = os.path.normpath(os.path.join(here, "..", "..", "Resources", "BuildSettings.plist"))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0, help="0 lets the system choose")
    ap.add_argument("--port-file", help="write the chosen port here")
    ap.add_argument("--settings", default=default_settings, help="the build settings property list")
    ap.add_argument("--data-dir", help="folder of storylet record files (*.json)")
    ap.add_argument("--state-dir", help="keep the users, their words, use logs and favourites here (SQLite)")
    ap.add_argument("--clock-offset", type=float, default=0.0,
                    help="seconds added to the system time (a run on a clock set ahead)")
    ap.add_argument("--timestamp-check", choices=("on", "off"), default="on",
                    help="refuse signed requests whose timestamp is past the allowed skew")
    ap.add_argument("--parent-pid", type=int, default=os.getppid(), help="exit when this process ends")
    ap.add_argument("--max-lifetime", type=float, default=3600.0, help="seconds before exiting regardless")
    ap.add_argument("--user", action="append", default=[],
                    help="a user to start with: ID:TOKEN[:EMAIL[:PASSWORD[:NICKNAME]]]")
    args = ap.parse_args(argv)

    if args.host not in ("127.0.0.1", "localhost", "::1"):
        raise SystemExit("service double: serves on loopback only")
    global CLOCK_OFFSET
    CLOCK_OFFSET = args.clock_offset
    state = State(load_settings(args.settings), args.data_dir, args.state_dir)
    load_dictionary_packages(args.data_dir)
    state.options["check_timestamp"] = args.timestamp_check == "on"
    for spec in args.user:
        parts = spec.split(":")
        fields = dict(zip(["xuser", "xtoken", "xemail", "password", "xnickname"], parts))
        if fields.get("xuser") not in state.users:
            state.add_user(fields)
    state.persist()

    server = Server((args.host, args.port), state)
    port = server.server_address[1]
    if args.port_file:
        write_port_file(args.port_file, port)
    print("PORT %d" % port, flush=True)

    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True)
    thread.start()
    started = time.monotonic()
    while not done.wait(0.25):
        if time.monotonic() - started > args.max_lifetime:
            break
        try:
            os.kill(args.parent_pid, 0)
        except ProcessLookupError:
            break
        except PermissionError:
            pass
        if os.getppid() == 1 and args.parent_pid != 1:
            break
    server.stopping.set()
    state.release.set()
    server.shutdown()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
