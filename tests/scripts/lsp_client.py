"""A small client of `mipsx lsp` for the test scripts: it starts the server
(the mipsx beside the tool, behind MIPS_TEST_EMULATOR in a cross build),
frames messages with Content-Length headers and reads them back."""
import json
import os
import subprocess
import threading

from script_support import command, language_environment


def mipsx_beside(binary):
    return os.path.join(os.path.dirname(os.path.abspath(binary)), "mipsx")


class LspClient:
    def __init__(self, binary, timeout=30, env=None):
        """env: the server's environment, by default one that names no language."""
        self.proc = subprocess.Popen(command(mipsx_beside(binary)) + ["lsp"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=language_environment() if env is None else env)
        self.timeout = timeout
        self.next_id = 0
        # A stuck server must not hang the test: it is killed after timeout.
        self.timer = threading.Timer(timeout, self.proc.kill)
        self.timer.start()

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode()
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def notify(self, method, params=None):
        message = {"jsonrpc": "2.0", "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)

    def request_id(self, method, params=None):
        """Sends a request; its id."""
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(message)
        return self.next_id

    def receive(self):
        """The next message, or None at the end of the server's output."""
        length = None
        while True:
            line = self.proc.stdout.readline()
            if not line:
                return None
            line = line.rstrip(b"\r\n")
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value)
        return json.loads(self.proc.stdout.read(length))

    def response(self, request_id):
        """The response to a request and the notifications that came before it."""
        notifications = []
        while True:
            message = self.receive()
            if message is None:
                raise EOFError(f"the server ended before answering request {request_id}")
            if "id" in message and "method" not in message:
                if message["id"] == request_id:
                    return message, notifications
                raise AssertionError(f"response to another request: {message}")
            notifications.append(message)

    def request(self, method, params=None):
        """The result of a request (the whole response when it is an error)."""
        message, _ = self.response(self.request_id(method, params))
        return message.get("result", message)

    def diagnostics(self):
        """The next publishDiagnostics notification's params."""
        while True:
            message = self.receive()
            if message is None:
                raise EOFError("the server ended before publishing diagnostics")
            if message.get("method") == "textDocument/publishDiagnostics":
                return message["params"]

    def initialize(self, capabilities=None, locale=None):
        params = {"processId": None, "rootUri": None, "capabilities": capabilities or {}}
        if locale is not None:
            params["locale"] = locale
        result = self.request("initialize", params)
        self.notify("initialized", {})
        return result

    def finish(self):
        """Closes the server's input and waits; its exit status."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        status = self.proc.wait(timeout=self.timeout)
        self.timer.cancel()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status
