#!/usr/bin/env python3
"""A stand-in for the account service, for tests, on loopback over TLS.

    account_server.py DIR

makes a CA and a server certificate for 127.0.0.1 in DIR with openssl,
listens on a free port of 127.0.0.1 and prints one line of JSON:
{"port": N, "base": "https://127.0.0.1:N", "ca": "DIR/ca.pem"}.

It is then driven by JSON lines on stdin, each answered by one JSON line on
stdout (see Control below): users are added, replies are scripted (a status
with a body, a redirect, a huge body, a stall, invalid JSON) and held until
released, and every request received is kept for the test to read.

The /v1/ endpoints keep their users, devices and tokens in memory. New
endpoints are added with the @route decorator; a handler gets the request
and answers with reply(...).
"""

import base64
import json
import os
import re
import secrets
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HUGE_BODY = 10 * 1024 * 1024 + 1


# --- certificates -----------------------------------------------------------

def make_certificates(folder):
    """Made once per folder: later servers of the same test run reuse them."""
    os.makedirs(folder, exist_ok=True)
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    if all(os.path.exists(p) for p in (ca, cert, key)):
        return ca, cert, key
    ext = os.path.join(folder, "server.ext")
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", "/CN=DevoduZor test CA",
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=127.0.0.1"], **quiet)
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


# --- state ------------------------------------------------------------------

class Store:
    """Users, their devices and the tokens in force; scripted replies."""

    def __init__(self):
        self.lock = threading.Condition()
        self.users = {}        # id -> user record
        self.tokens = {}       # token -> (user id, device id)
        self.requests = []     # every request received, in order
        self.scripts = []      # [{"method", "path", "reply", "times"}]
        self.held = {}         # hold name -> number of requests waiting
        self.released = set()
        self.device_limit = 3

    def user_by_email(self, email):
        for u in self.users.values():
            if u["email"].lower() == email.lower():
                return u
        return None

    def add_user(self, first_name, last_name, email, password, has_settings=False, devices=None):
        uid = "u-" + secrets.token_hex(8)
        self.users[uid] = {"id": uid, "first_name": first_name, "last_name": last_name, "email": email,
                           "password": password, "has_settings": has_settings, "devices": dict(devices or {})}
        return self.users[uid]

    def issue_token(self, user, device_id):
        token = secrets.token_urlsafe(32)
        self.tokens[token] = (user["id"], device_id)
        return token

    def take_script(self, method, path):
        for s in self.scripts:
            if s.get("method", method) == method and (s["path"] == path or s["path"] == "*"):
                s["times"] -= 1
                if s["times"] <= 0:
                    self.scripts.remove(s)
                return s["reply"]
        return None


STORE = Store()


def public_user(u):
    return {"id": u["id"], "first_name": u["first_name"], "last_name": u["last_name"], "email": u["email"]}


def error(status, code, message, field=None, limit=None):
    e = {"code": code, "message": message}
    if field is not None:
        e["field"] = field
    if limit is not None:
        e["limit"] = limit
    return status, {"error": e}


# --- routes -----------------------------------------------------------------

ROUTES = []  # (method, compiled path pattern, handler, needs a session)


def route(method, pattern, auth=False):
    def add(fn):
        ROUTES.append((method, re.compile("^" + pattern + "$"), fn, auth))
        return fn
    return add


def now_text():
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())


@route("POST", r"/v1/auth/login")
def login(req, body):
    if not isinstance(body, dict) or not isinstance(body.get("device"), dict):
        return error(422, "invalid_request", "Pedido inválido.")
    u = STORE.user_by_email(str(body.get("email", "")))
    if not u or u["password"] != body.get("password"):
        return error(401, "invalid_credentials", "E-mail ou senha incorretos.")
    device = body["device"]
    dev_id = str(device.get("id", ""))
    new_device = dev_id not in u["devices"]
    if new_device and len(u["devices"]) >= STORE.device_limit:
        return error(403, "device_limit_reached", "Limite de dispositivos atingido.", limit=STORE.device_limit)
    u["devices"][dev_id] = {"name": device.get("name"), "last_seen": now_text()}
    return 200, {"token": STORE.issue_token(u, dev_id), "user": public_user(u),
                 "has_settings": u["has_settings"] or settings_of(u)["version"] > 0, "new_device": new_device}


@route("POST", r"/v1/auth/register")
def register(req, body):
    if not isinstance(body, dict):
        return error(422, "invalid_request", "Pedido inválido.")
    for field in ("first_name", "last_name", "email", "password"):
        if not isinstance(body.get(field), str) or not body[field].strip():
            return error(422, "invalid_field", "Campo obrigatório.", field=field)
    if body.get("accept_terms") is not True:
        return error(422, "terms_required", "Aceite os Termos de Uso.", field="accept_terms")
    if len(body["password"]) < 10:
        return error(422, "weak_password", "Senha fraca.", field="password")
    if STORE.user_by_email(body["email"]):
        return error(409, "email_taken", "Este e-mail já tem conta.", field="email")
    u = STORE.add_user(body["first_name"], body["last_name"], body["email"], body["password"])
    device = body.get("device") if isinstance(body.get("device"), dict) else {}
    dev_id = str(device.get("id", ""))
    u["devices"][dev_id] = {"name": device.get("name"), "last_seen": now_text()}
    return 200, {"token": STORE.issue_token(u, dev_id), "user": public_user(u),
                 "has_settings": False, "new_device": True}


@route("POST", r"/v1/auth/logout", auth=True)
def logout(req, body):
    STORE.tokens.pop(req.token, None)
    return 204, None


@route("GET", r"/v1/me", auth=True)
def me(req, body):
    return 200, {"user": public_user(req.user)}


@route("GET", r"/v1/me/devices", auth=True)
def devices(req, body):
    out = [{"id": k, "name": v["name"], "current": k == req.device_id, "last_seen": v["last_seen"]}
           for k, v in req.user["devices"].items()]
    return 200, {"devices": out}


@route("POST", r"/v1/me/devices/([^/]+)/remove", auth=True)
def device_remove(req, body, dev_id):
    if dev_id not in req.user["devices"]:
        return error(404, "device_not_found", "Dispositivo não encontrado.")
    del req.user["devices"][dev_id]
    for t, (uid, d) in list(STORE.tokens.items()):
        if uid == req.user["id"] and d == dev_id:
            del STORE.tokens[t]
    return 200, {"ok": True}


@route("POST", r"/v1/me/delete", auth=True)
def delete(req, body):
    if not isinstance(body, dict) or body.get("password") != req.user["password"]:
        return error(403, "invalid_password", "Senha incorreta.", field="password")
    del STORE.users[req.user["id"]]
    for t, (uid, _) in list(STORE.tokens.items()):
        if uid == req.user["id"]:
            del STORE.tokens[t]
    return 200, {"ok": True}


@route("POST", r"/v1/me/password", auth=True)
def change_password(req, body):
    if not isinstance(body, dict) or body.get("current_password") != req.user["password"]:
        return error(403, "invalid_password", "Senha atual incorreta.", field="current_password")
    new = body.get("new_password")
    if not isinstance(new, str) or len(new) < 10:
        return error(422, "weak_password", "Senha fraca.", field="new_password")
    req.user["password"] = new
    for t, (uid, _) in list(STORE.tokens.items()):
        if uid == req.user["id"] and t != req.token:
            del STORE.tokens[t]
    return 200, {"ok": True}


# --- calendar ---------------------------------------------------------------
# The link to the user's Google calendar, held per user: off until a test
# says the user agreed ({"op": "calendar", "email", "connected": true}).
# Events live here; a POST that repeats a request_id gets the event its
# first POST made, never a second one.

CALENDAR_AUTH_URL = "https://accounts.google.com/o/oauth2/v2/auth?client_id=devoduzor-test&state="
CALENDARS = {}  # user id -> calendar state


def calendar_of(user):
    c = CALENDARS.get(user["id"])
    if c is None:
        c = {"connected": False, "can_create": True, "can_read_all": True, "profile_authorized": True,
             "reconnect": False, "picture": "https://lh3.googleusercontent.com/a/test-picture",
             "connect_url": None, "events": [], "by_request": {}, "next_id": 1}
        CALENDARS[user["id"]] = c
    return c


def calendar_instant(text):
    """A timestamp or a day as a comparable UTC datetime; None when neither."""
    from datetime import datetime, timezone
    if not isinstance(text, str):
        return None
    try:
        if len(text) == 10:
            return datetime.strptime(text, "%Y-%m-%d").replace(tzinfo=timezone.utc)
        return datetime.fromisoformat(text.replace("Z", "+00:00")).astimezone(timezone.utc)
    except ValueError:
        return None


def reconnect_error():
    return error(409, "google_reconnect", "Reconecte o Google Agenda.")


@route("GET", r"/v1/calendar/status", auth=True)
def calendar_status(req, body):
    c = calendar_of(req.user)
    if not c["connected"]:
        return 200, {"available": True, "connected": False, "can_create": False, "can_read_all": False,
                     "profile_authorized": False}
    return 200, {"available": True, "connected": True, "can_create": c["can_create"],
                 "can_read_all": c["can_read_all"], "profile_authorized": c["profile_authorized"],
                 "picture": c["picture"]}


@route("POST", r"/v1/calendar/connect", auth=True)
def calendar_connect(req, body):
    c = calendar_of(req.user)
    return 200, {"url": c["connect_url"] if c["connect_url"] is not None else CALENDAR_AUTH_URL + req.user["id"]}


@route("POST", r"/v1/calendar/disconnect", auth=True)
def calendar_disconnect(req, body):
    calendar_of(req.user)["connected"] = False
    return 200, {"ok": True}


@route("GET", r"/v1/calendar/events\?(.*)", auth=True)
def calendar_events(req, body, query):
    from urllib.parse import parse_qs
    c = calendar_of(req.user)
    if not c["connected"]:
        return 200, {"connected": False, "events": []}
    if c["reconnect"]:
        return reconnect_error()
    q = parse_qs(query)
    lo = calendar_instant(q.get("from", [None])[0])
    hi = calendar_instant(q.get("to", [None])[0])
    if lo is None or hi is None:
        return error(422, "invalid_range", "Intervalo inválido.")
    out = []
    for e in c["events"]:
        start = calendar_instant(e["start"])
        end = calendar_instant(e.get("end")) or start
        if start is not None and start < hi and (end > lo or (end == start and start >= lo)):
            out.append(e)
    return 200, {"connected": True, "events": out}


@route("POST", r"/v1/calendar/events", auth=True)
def calendar_create(req, body):
    c = calendar_of(req.user)
    if not c["connected"] or c["reconnect"] or not c["can_create"]:
        return reconnect_error()
    if not isinstance(body, dict) or not all(isinstance(body.get(k), str) for k in ("title", "start", "end")):
        return error(422, "invalid_event", "Evento inválido.")
    rid = body.get("request_id")
    if isinstance(rid, str) and rid in c["by_request"]:
        return 200, c["by_request"][rid]
    event = {"id": "primary:evt-%d" % c["next_id"], "calendar_id": "primary", "calendar_name": req.user["email"],
             "title": body["title"], "start": body["start"], "end": body["end"], "all_day": len(body["start"]) == 10}
    c["next_id"] += 1
    c["events"].append(event)
    if isinstance(rid, str):
        c["by_request"][rid] = event
    return 200, event


def calendar_control(msg):
    """{"op": "calendar", "email", ...}: sets any of connected, can_create,
    can_read_all, profile_authorized, reconnect, picture, connect_url and
    events (a list that replaces the user's), and answers the state."""
    u = STORE.user_by_email(msg["email"])
    if not u:
        return {"ok": False, "error": "no such user"}
    c = calendar_of(u)
    for key in ("connected", "can_create", "can_read_all", "profile_authorized", "reconnect", "picture",
                "connect_url", "events"):
        if key in msg:
            c[key] = msg[key]
    return {"ok": True, "calendar": {k: v for k, v in c.items() if k != "by_request"}}


CONTROL_OPS = {"calendar": calendar_control}


# --- settings sync ----------------------------------------------------------
# One settings object per account with a version that every upload raises.
# Control: settings_get / settings_set (as if another machine uploaded),
# settings_puts (the PUT bodies received, parsed), settings_hold (the next
# settings request, of "method" when given, waits for release, then is
# served for real). Failures
# (500, 409, a stall) go through "script" with the path /v1/settings.

SETTINGS_PUTS = []    # {"email", "body"} of every PUT /v1/settings, in order
SETTINGS_HOLDS = []   # (hold name, method or None), taken by the next matching request
SETTINGS_CLOCK = [0]  # makes every updated_at distinct


def settings_of(u):
    return u.setdefault("settings_sync", {"version": 0, "settings": None, "updated_at": None})


def settings_stamp():
    SETTINGS_CLOCK[0] += 1
    return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime()) + ".%03dZ" % (SETTINGS_CLOCK[0] % 1000)


def settings_wait_if_held(method):
    match = [h for h in SETTINGS_HOLDS if h[1] in (None, method)]
    if not match:
        return
    SETTINGS_HOLDS.remove(match[0])
    name = match[0][0]
    STORE.held[name] = STORE.held.get(name, 0) + 1
    STORE.lock.notify_all()
    STORE.lock.wait_for(lambda: name in STORE.released)


@route("GET", r"/v1/settings", auth=True)
def settings_get(req, body):
    settings_wait_if_held("GET")
    return 200, dict(settings_of(req.user))


@route("PUT", r"/v1/settings", auth=True)
def settings_put(req, body):
    settings_wait_if_held("PUT")
    SETTINGS_PUTS.append({"email": req.user["email"], "body": body})
    if not isinstance(body, dict) or not isinstance(body.get("settings"), dict):
        return error(422, "invalid_request", "Pedido inválido.")
    s = settings_of(req.user)
    if "version" in body and body["version"] != s["version"]:
        return error(409, "version_conflict", "As configurações mudaram em outro dispositivo.")
    s["version"] += 1
    s["settings"] = body["settings"]
    s["updated_at"] = settings_stamp()
    return 200, {"version": s["version"], "updated_at": s["updated_at"]}


def settings_control(op, msg):
    """The settings ops of control()."""
    if op == "settings_get":
        return {"ok": True, **settings_of(STORE.user_by_email(msg["email"]))}
    if op == "settings_set":
        s = settings_of(STORE.user_by_email(msg["email"]))
        s["version"] = msg.get("version", s["version"] + 1)
        s["settings"] = msg["settings"]
        s["updated_at"] = msg.get("updated_at", settings_stamp())
        return {"ok": True, **s}
    if op == "settings_puts":
        return {"ok": True, "puts": [p for p in SETTINGS_PUTS if "email" not in msg or p["email"] == msg["email"]]}
    if op == "settings_hold":
        SETTINGS_HOLDS.append((msg["name"], msg.get("method")))
        return {"ok": True}
    return None
    return {"ok": False, "error": "unknown op"}


for _op in ("settings_get", "settings_set", "settings_puts", "settings_hold"):
    CONTROL_OPS[_op] = (lambda msg, op=_op: settings_control(op, msg))



# --- HTTP -------------------------------------------------------------------

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.serve("GET")

    def do_POST(self):
        self.serve("POST")

    def do_PUT(self):
        self.serve("PUT")

    def do_DELETE(self):
        self.serve("DELETE")

    def serve(self, method):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        path = self.path
        with STORE.lock:
            STORE.requests.append({"method": method, "path": path,
                                   "headers": {k.lower(): v for k, v in self.headers.items()},
                                   "body_b64": base64.b64encode(raw).decode()})
            scripted = STORE.take_script(method, path)
        if scripted is not None:
            return self.scripted(scripted)
        try:
            body = json.loads(raw) if raw else None
        except ValueError:
            body = None
        with STORE.lock:
            status, payload = self.dispatch(method, path, body)
        self.send(status, None if payload is None else json.dumps(payload).encode())

    def dispatch(self, method, path, body):
        for m, pattern, fn, auth in ROUTES:
            match = pattern.match(path)
            if m != method or not match:
                continue
            if auth:
                header = self.headers.get("Authorization", "")
                token = header[len("Bearer "):] if header.startswith("Bearer ") else None
                if token not in STORE.tokens:
                    return error(401, "unauthorized", "Sessão inválida.")
                uid, dev = STORE.tokens[token]
                if uid not in STORE.users:
                    return error(401, "unauthorized", "Sessão inválida.")
                self.token, self.user, self.device_id = token, STORE.users[uid], dev
            return fn(self, body, *match.groups())
        return error(404, "not_found", "Não encontrado.")

    def send(self, status, data, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if data is not None:
            self.send_header("Content-Type", "application/json")
        if status not in (204, 304):
            self.send_header("Content-Length", str(len(data or b"")))
        self.send_header("Connection", "close")
        self.end_headers()
        if data:
            self.wfile.write(data)
        self.close_connection = True

    def scripted(self, r):
        """A scripted reply: {"hold": name} waits for release first; then
        one of status + json / raw, "redirect", "huge", "stall",
        "stall_body" or "invalid_json"."""
        name = r.get("hold")
        if name:
            with STORE.lock:
                STORE.held[name] = STORE.held.get(name, 0) + 1
                STORE.lock.notify_all()
                STORE.lock.wait_for(lambda: name in STORE.released)
        kind = r.get("kind")
        status = r.get("status", 200)
        if kind == "redirect":
            return self.send(status, b"", headers=[("Location", r.get("location", "https://example.invalid/"))])
        if kind == "huge":
            head = json.dumps(r.get("json", None)).encode() if "json" in r else b'"'
            tail = b"" if "json" in r else b'"'
            data = head + b" " * (HUGE_BODY - len(head) - len(tail)) + tail
            return self.send(status, data)
        if kind == "stall":  # no status line at all
            time.sleep(r.get("seconds", 30))
            return
        if kind == "stall_body":  # a status line, then half the body and nothing more
            self.send_response(status)
            self.send_header("Content-Length", "100")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"{")
            self.wfile.flush()
            time.sleep(r.get("seconds", 30))
            return
        if kind == "invalid_json":
            return self.send(status, b'{"user": {"id": ')
        if "raw" in r:
            return self.send(status, r["raw"].encode())
        return self.send(status, json.dumps(r["json"]).encode() if "json" in r else None)


# --- control ----------------------------------------------------------------

def control(msg):
    op = msg.get("op")
    with STORE.lock:
        if op in CONTROL_OPS:
            return CONTROL_OPS[op](msg)
        if op == "add_user":
            u = STORE.add_user(msg["first_name"], msg["last_name"], msg["email"], msg["password"],
                               msg.get("has_settings", False), msg.get("devices"))
            return {"ok": True, "id": u["id"]}
        if op == "script":
            STORE.scripts.append({"method": msg.get("method"), "path": msg["path"], "reply": msg["reply"],
                                  "times": msg.get("times", 1)})
            if STORE.scripts[-1]["method"] is None:
                del STORE.scripts[-1]["method"]
            return {"ok": True}
        if op == "clear_scripts":
            STORE.scripts.clear()
            return {"ok": True}
        if op == "requests":
            return {"ok": True, "requests": STORE.requests}
        if op == "clear_requests":
            STORE.requests.clear()
            return {"ok": True}
        if op == "wait_held":  # until at least "count" (default 1) requests wait under the name
            count = msg.get("count", 1)
            ok = STORE.lock.wait_for(lambda: STORE.held.get(msg["name"], 0) >= count, timeout=msg.get("timeout", 60))
            return {"ok": bool(ok)}
        if op == "release":
            STORE.released.add(msg["name"])
            STORE.lock.notify_all()
            return {"ok": True}
        if op == "set":
            setattr(STORE, msg["key"], msg["value"])
            return {"ok": True}
        if op == "revoke":  # every token of a user (the session expired at the service)
            for t, (uid, _) in list(STORE.tokens.items()):
                if STORE.users.get(uid, {}).get("email") == msg["email"]:
                    del STORE.tokens[t]
            return {"ok": True}
        if op == "tokens":  # the tokens in force for a user, for tests that look for them at rest
            return {"ok": True, "tokens": [t for t, (uid, _) in STORE.tokens.items()
                                           if STORE.users.get(uid, {}).get("email") == msg["email"]]}
        if op == "users":
            return {"ok": True, "users": [dict(public_user(u), devices=u["devices"]) for u in STORE.users.values()]}
    return {"ok": False, "error": "unknown op"}


def main():
    folder = sys.argv[1]
    ca, cert, key = make_certificates(folder)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    print(json.dumps({"port": port, "base": "https://127.0.0.1:%d" % port, "ca": ca}), flush=True)
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            out = control(json.loads(line))
        except Exception as e:  # a test's mistake: say so and go on
            out = {"ok": False, "error": repr(e)}
        print(json.dumps(out), flush=True)


if __name__ == "__main__":
    main()
