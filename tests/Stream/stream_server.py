#!/usr/bin/env python3
"""A small radio server on 127.0.0.1 for the streaming tests.

Usage: stream_server.py MP3FILE. Prints the port it listens on, then serves until stdin closes:
  /clip.mp3    the file, with its length and byte ranges (a finished clip)
  /live.mp3    the file over and over, without a length, in Icecast manner (an endless station)
  /drop.mp3    a little of the file without a length, then the connection is cut
  /secret.mp3  401, asks for a login
  /page.m3u    a station page whose one line is the address of /live.mp3
  /connections how many /live.mp3 connections are open now
  anything else 404
"""
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DATA = open(sys.argv[1], "rb").read()
LOCK = threading.Lock()
OPEN = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def stream_headers(self, length=None):
        self.send_response(200)
        self.send_header("Content-Type", "audio/mpeg")
        self.send_header("icy-name", "Loopback Radio")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def do_GET(self):
        try:
            if self.path == "/clip.mp3":
                start = 0
                rng = self.headers.get("Range", "")
                if rng.startswith("bytes=") and rng[6:].split("-")[0].isdigit():
                    start = min(int(rng[6:].split("-")[0]), len(DATA))
                if start:
                    self.send_response(206)
                    self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(DATA) - 1, len(DATA)))
                else:
                    self.send_response(200)
                self.send_header("Content-Type", "audio/mpeg")
                self.send_header("Accept-Ranges", "bytes")
                self.send_header("Content-Length", str(len(DATA) - start))
                self.end_headers()
                self.wfile.write(DATA[start:])
            elif self.path == "/live.mp3":
                self.stream_headers()
                with LOCK:
                    OPEN[0] += 1
                try:
                    while True:
                        self.wfile.write(DATA)
                finally:
                    with LOCK:
                        OPEN[0] -= 1
            elif self.path in ("/page.m3u", "/connections"):
                if self.path == "/page.m3u":
                    body = "http://127.0.0.1:%d/live.mp3\n" % self.server.server_address[1]
                else:
                    with LOCK:
                        body = str(OPEN[0])
                body = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/plain")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
            elif self.path == "/drop.mp3":
                self.stream_headers()
                self.wfile.write(DATA[: len(DATA) // 3])
            elif self.path == "/secret.mp3":
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="members"')
                self.send_header("Content-Length", "0")
                self.end_headers()
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
