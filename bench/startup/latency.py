"""A network with distance, on loopback: a relay that holds every chunk for a while in each direction,
and a throw-away certificate authority so the workbench can be served over HTTPS the way the real one
is. The kernel's own delay queue (netem) is not available on the machines this runs on, so the delay
lives in user space; TLS passes through the relay untouched, end to end.

What the relay does not delay: the TCP handshake itself (the kernel completes it on loopback before
the relay sees the connection), so a bare connect costs nothing here while it costs one round trip on
a real network. Every byte of TLS and HTTP pays the full round trip."""

import asyncio
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import threading


class DelayRelay:
    """Listens on 127.0.0.1:`listen_port` and forwards each connection to 127.0.0.1:`target_port`,
    every chunk `one_way_s` later than it arrived, in order, in both directions."""

    def __init__(self, listen_port, target_port, one_way_s):
        self.listen_port, self.target_port, self.delay = listen_port, target_port, one_way_s
        self.connections = 0
        self._loop = asyncio.new_event_loop()
        self._ready = threading.Event()
        self._error = None
        self._thread = threading.Thread(target=self._run, name="delay-relay", daemon=True)
        self._thread.start()
        self._ready.wait(10)
        if self._error:
            raise self._error

    def _run(self):
        asyncio.set_event_loop(self._loop)
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            sock.bind(("127.0.0.1", self.listen_port))
            self._server = self._loop.run_until_complete(
                asyncio.start_server(self._serve, sock=sock, backlog=128))
        except OSError as e:
            self._error = e
            self._ready.set()
            return
        self._ready.set()
        self._loop.run_forever()

    async def _serve(self, client_r, client_w):
        self.connections += 1
        try:
            upstream_r, upstream_w = await asyncio.open_connection("127.0.0.1", self.target_port)
        except OSError:
            client_w.close()
            return
        for w in (client_w, upstream_w):
            w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            await asyncio.gather(self._pump(client_r, upstream_w), self._pump(upstream_r, client_w),
                                 return_exceptions=True)
        except asyncio.CancelledError:
            pass  # the relay is closing; the stream callback would report the cancellation as an error

    async def _pump(self, reader, writer):
        """Chunks go into a queue stamped with their arrival; a second task sends each when its time
        comes, so a chunk is never held behind the previous chunk's delay (the line is a pipe, not a
        queue of 20 ms waits)."""
        queue = asyncio.Queue()

        async def send():
            while True:
                due, data = await queue.get()
                wait = due - self._loop.time()
                if wait > 0:
                    await asyncio.sleep(wait)
                if data is None:
                    break
                writer.write(data)
                await writer.drain()
            if writer.can_write_eof():
                writer.write_eof()

        sender = asyncio.ensure_future(send())
        try:
            while True:
                data = await reader.read(65536)
                queue.put_nowait((self._loop.time() + self.delay, data or None))
                if not data:
                    break
            await sender
        except (OSError, asyncio.CancelledError):
            sender.cancel()
        finally:
            writer.close()

    def close(self):
        async def shutdown():
            self._server.close()
            tasks = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
            for t in tasks:
                t.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)

        if self._loop.is_running():
            try:
                asyncio.run_coroutine_threadsafe(shutdown(), self._loop).result(5)
            finally:
                self._loop.call_soon_threadsafe(self._loop.stop)
        self._thread.join(5)


class ThrowawayCA:
    """A certificate authority made for one benchmark run and a server certificate it signed for
    127.0.0.1 and localhost. Nothing of it outlives the run."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="dravlen-bench-ca-")
        self.ca_pem = os.path.join(self.folder, "ca.pem")
        self.cert_pem = os.path.join(self.folder, "server.pem")
        self.key_pem = os.path.join(self.folder, "server.key")
        ca_key = os.path.join(self.folder, "ca.key")
        csr = os.path.join(self.folder, "server.csr")
        ext = os.path.join(self.folder, "server.ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")

        def openssl(*argv):
            subprocess.run(["openssl", *argv], check=True, capture_output=True)

        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        openssl("req", "-x509", *ec, "-keyout", ca_key, "-out", self.ca_pem, "-days", "2",
                "-subj", "/CN=DRAVLEN benchmark CA",
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
        openssl("req", "-new", *ec, "-keyout", self.key_pem, "-out", csr, "-subj", "/CN=127.0.0.1")
        openssl("x509", "-req", "-in", csr, "-CA", self.ca_pem, "-CAkey", ca_key, "-CAcreateserial",
                "-out", self.cert_pem, "-days", "2", "-extfile", ext)

    def server_context(self):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.cert_pem, self.key_pem)
        return ctx

    def close(self):
        shutil.rmtree(self.folder, ignore_errors=True)


SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def trust_in_this_namespace(ca):
    """Makes both programs trust `ca` the way a user's machine trusts a public authority: the
    system's bundle, seen through this process's private mount namespace only, gains the CA. The
    web engine's TLS library reads that bundle; nothing on the host changes."""
    bundle = os.path.join(ca.folder, "bundle.crt")
    with open(bundle, "wb") as out:
        if os.path.exists(SYSTEM_BUNDLE):
            with open(SYSTEM_BUNDLE, "rb") as f:
                out.write(f.read())
        with open(ca.ca_pem, "rb") as f:
            out.write(b"\n" + f.read())
    subprocess.run(["mount", "--bind", bundle, SYSTEM_BUNDLE], check=True)


def serve_tls(server, ca):
    """Puts TLS in front of a harness WorkbenchServer. The handshake runs in the request's own
    thread (not in the accept loop), so parallel connections do not queue behind one another."""
    httpd = server._httpd
    httpd.socket = ca.server_context().wrap_socket(httpd.socket, server_side=True,
                                                   do_handshake_on_connect=False)
