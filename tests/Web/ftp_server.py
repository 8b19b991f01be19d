# A loopback FTP server for the transfer tests: serves the given folder, anonymous readers
# everywhere, writers only below WriteOnly/, and one named account. Prints its port, then
# serves until killed.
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
if len(sys.argv) > 2 and sys.argv[2] == "slow":
    from pyftpdlib.handlers import ThrottledDTPHandler
    ThrottledDTPHandler.read_limit = 32 * 1024
    ThrottledDTPHandler.write_limit = 32 * 1024
    handler.dtp_handler = ThrottledDTPHandler
server = FTPServer(("127.0.0.1", 0), handler)
print(server.address[1], flush=True)
server.serve_forever(handle_exit=True)
