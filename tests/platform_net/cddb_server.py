#!/usr/bin/env python3
"""A small CDDB-protocol server over HTTP for the tests, on 127.0.0.1 and a free port.

Entries live as files DB/<category>/<discid> (xmcd text) and are read on every request, so
a test may add them while the server runs. DB/inexact/<discid> holds the lines of an inexact
answer ("category discid Artist / Title"). Every request is appended to DB/requests.log.
Paths other than /~cddb/cddb.cgi and /~cddb/submit.cgi misbehave on purpose:
  /slow/...     answers after 30 s
  /big/...      sends far more than any answer may hold
  /garbage/...  sends bytes that are no CDDB answer
  /error/...    HTTP 500
  /down/...     every command answered "530 Server busy"
The first line on standard output is the port.
"""
import os
import re
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DB = sys.argv[1]
WORD = re.compile(r'^[A-Za-z0-9_-]{1,32}$')
DISCID = re.compile(r'^[0-9a-f]{8}$')


def log(line):
    with open(os.path.join(DB, 'requests.log'), 'a', encoding='utf-8') as f:
        f.write(line + '\n')


def entry(category, discid):
    if not WORD.match(category) or not DISCID.match(discid):
        return None
    path = os.path.join(DB, category, discid)
    if os.path.isfile(path):
        # Entries are served byte for byte, 8-bit texts included.
        with open(path, encoding='utf-8', errors='surrogateescape') as f:
            return f.read()
    return None


def categories():
    return sorted(d for d in os.listdir(DB) if os.path.isdir(os.path.join(DB, d)) and d not in ('inexact', 'submitted'))


def title_of(text):
    for line in text.splitlines():
        if line.startswith('DTITLE='):
            return line[7:]
    return ''


def answer(cmd):
    words = cmd.split()
    if words[:1] == ['stat']:
        return '210 OK, status information follows (until terminating `.\')\nServer: test\n.\n'
    if words[:2] == ['cddb', 'query'] and len(words) >= 5:
        discid = words[2].lower()
        inexact = os.path.join(DB, 'inexact', discid) if DISCID.match(discid) else None
        if inexact and os.path.isfile(inexact):
            with open(inexact, encoding='utf-8', errors='surrogateescape') as f:
                return '211 Found inexact matches, list follows (until terminating `.\')\n' + f.read() + '.\n'
        found = [(c, entry(c, discid)) for c in categories()]
        found = [(c, e) for c, e in found if e is not None]
        if not found:
            return '202 No match for disc ID %s.\n' % discid
        if len(found) == 1:
            return '200 %s %s %s\n' % (found[0][0], discid, title_of(found[0][1]))
        body = ''.join('%s %s %s\n' % (c, discid, title_of(e)) for c, e in found)
        return '210 Found exact matches, list follows (until terminating `.\')\n' + body + '.\n'
    if words[:2] == ['cddb', 'read'] and len(words) == 4:
        text = entry(words[2], words[3].lower())
        if text is None:
            return '401 %s %s No such CD entry in database.\n' % (words[2], words[3])
        if not text.endswith('\n'):
            text += '\n'
        return '210 %s %s CD database entry follows (until terminating `.\')\n%s.\n' % (words[2], words[3], text)
    return '500 Unrecognized command.\n'


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'

    def log_message(self, *args):
        pass

    def send(self, status, body):
        data = body if isinstance(body, bytes) else body.encode('utf-8', 'surrogateescape')
        self.send_response(status)
        self.send_header('Content-Type', 'text/plain; charset=UTF-8')
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        cmd = query.get('cmd', [''])[0]
        log('GET %s cmd=%s hello=%s proto=%s' % (url.path, cmd, query.get('hello', [''])[0], query.get('proto', [''])[0]))
        top = url.path.split('/')[1] if '/' in url.path else ''
        if top == 'slow':
            time.sleep(30)
        if top == 'big':
            return self.send(200, '210 OK, status information follows\n' + ('x' * 1000 + '\n') * 2000 + '.\n')
        if top == 'garbage':
            return self.send(200, bytes(range(256)) * 4)
        if top == 'error':
            return self.send(500, 'internal error\n')
        if top == 'down':
            return self.send(200, '530 Server busy, try again later.\n')
        self.send(200, answer(cmd))

    def do_POST(self):
        length = min(int(self.headers.get('Content-Length', '0')), 1 << 20)
        body = self.rfile.read(length).decode('utf-8', 'replace')
        category = self.headers.get('Category', '')
        discid = self.headers.get('Discid', '')
        log('POST %s category=%s discid=%s email=%s mode=%s' % (
            self.path, category, discid, self.headers.get('User-Email', ''), self.headers.get('Submit-Mode', '')))
        if not WORD.match(category) or not DISCID.match(discid) or not self.headers.get('User-Email'):
            return self.send(200, '501 Missing or invalid header information.\n')
        folder = os.path.join(DB, 'submitted', category)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, discid), 'w', encoding='utf-8') as f:
            f.write(body)
        self.send(200, '200 OK, submission has been sent.\n')


server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
