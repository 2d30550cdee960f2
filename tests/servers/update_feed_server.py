#!/usr/bin/env python3
"""A loopback HTTPS server for the update tests.

Usage: update_feed_server.py FOLDER

Makes a CA and a certificate for 127.0.0.1 with openssl in FOLDER (ca.pem is
what the client trusts), then serves FOLDER/www over HTTPS on a free port of
127.0.0.1 and prints "port N" once it listens. Paths:
  /status/N   answers status N with a short body
  /stall      answers nothing and holds the connection until the server ends
  /no-length/F    the file F without Content-Length, ending the connection
  /long-length/F  the file F under a Content-Length 100 bytes too long
  /stall-body/F   half the file F, then nothing until the server ends
  /trickle/F      the file F at 4 bytes a second
  /paced/F        the file F at about 40 KiB a second
  anything else: the file under FOLDER/www, or 404
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading

folder = sys.argv[1]
www = os.path.join(folder, "www")
os.makedirs(www, exist_ok=True)


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
key, csr, crt = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
ext = os.path.join(folder, "server.ext")
openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
        "-days", "2", "-subj", "/CN=DevoduZor test CA")
openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
with open(ext, "w") as f:
    f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial",
        "-out", crt, "-days", "2", "-extfile", ext)

stop = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/stall":
            stop.wait()
            return
        for mode in ("/no-length/", "/long-length/", "/stall-body/", "/trickle/", "/paced/"):
            if path.startswith(mode):
                self.odd_body(mode, path[len(mode):])
                return
        if path.startswith("/status/"):
            code = int(path[len("/status/"):])
            body = b"no\n"
        else:
            file = os.path.normpath(os.path.join(www, path.lstrip("/")))
            if not file.startswith(www + os.sep) or not os.path.isfile(file):
                code, body = 404, b"not found\n"
            else:
                code = 200
                with open(file, "rb") as f:
                    body = f.read()
        self.send_response(code)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def odd_body(self, mode, name):
        with open(os.path.join(www, os.path.basename(name)), "rb") as f:
            body = f.read()
        self.close_connection = True
        self.send_response(200)
        if mode == "/long-length/":
            self.send_header("Content-Length", str(len(body) + 100))
        elif mode in ("/stall-body/", "/trickle/", "/paced/"):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if mode == "/stall-body/":
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            stop.wait()
            return
        if mode in ("/trickle/", "/paced/"):
            step, pause = (4, 1.0) if mode == "/trickle/" else (4096, 0.1)
            for i in range(0, len(body), step):
                if stop.wait(pause if i else 0):
                    return
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
            return
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that hang up early (a body past their cap) are expected


server = Server(("127.0.0.1", 0), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(crt, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
print("port", server.server_address[1], flush=True)
try:
    server.serve_forever()
finally:
    stop.set()
