# A loopback FTP server for the transfer tests: serves the given folder, anonymous readers
# everywhere, writers only below WriteOnly/, and one named account. Prints its port, then
# serves until killed. Options after the folder: stall, cut, nosize, slow (below).
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

root = os.path.abspath(sys.argv[1])
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root, perm="elr")
authorizer.override_perm("anonymous", os.path.join(root, "WriteOnly"), "elrwm", recursive=True)
authorizer.add_user("halvio", "right-password", root, perm="elrwm")
# How a login through an FTP proxy arrives: the user, an at sign and the real server.
authorizer.add_user("anonymous@upstream.example", "kelvorne", root, perm="elr")
handler = FTPHandler
handler.authorizer = authorizer
if "stall" in sys.argv[2:]:
    # A file named stall.bin sends its first block, then nothing more: a server that
    # stalls in the middle of a download.
    import time
    from pyftpdlib.filesystems import AbstractedFS

    class StallingFile:
        def __init__(self, real):
            self._real = real
            self._reads = 0

        def read(self, size=-1):
            self._reads += 1
            if self._reads > 1:
                time.sleep(3600)
            return self._real.read(size)

        def __getattr__(self, name):
            return getattr(self._real, name)

    class StallingFS(AbstractedFS):
        def open(self, filename, mode):
            f = AbstractedFS.open(self, filename, mode)
            return StallingFile(f) if os.path.basename(filename) == "stall.bin" else f

    handler.abstracted_fs = StallingFS
    handler.use_sendfile = False  # every block goes through read()
if "cut" in sys.argv[2:]:
    # Station tables (.tbl) send their first half, then the server says the transfer is
    # complete: a table cut off in the middle of its way.
    from pyftpdlib.filesystems import AbstractedFS

    class CutFile:
        def __init__(self, real, size):
            self._real = real
            self._left = size // 2

        def read(self, size=-1):
            if self._left <= 0:
                return b""
            data = self._real.read(min(size, self._left) if size >= 0 else self._left)
            self._left -= len(data)
            return data

        def __getattr__(self, name):
            return getattr(self._real, name)

    class CutFS(AbstractedFS):
        def open(self, filename, mode):
            f = AbstractedFS.open(self, filename, mode)
            if "r" in mode and filename.endswith(".tbl"):
                return CutFile(f, os.path.getsize(filename))
            return f

    handler.abstracted_fs = CutFS
    handler.use_sendfile = False
if "nosize" in sys.argv[2:]:
    # A server that never answers the SIZE command (it goes on with the next one).
    handler.ftp_SIZE = lambda self, path: None
if "slow" in sys.argv[2:]:
    from pyftpdlib.handlers import ThrottledDTPHandler
    ThrottledDTPHandler.read_limit = 32 * 1024
    ThrottledDTPHandler.write_limit = 32 * 1024
    handler.dtp_handler = ThrottledDTPHandler
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
