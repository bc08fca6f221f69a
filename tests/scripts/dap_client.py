"""A small Debug Adapter Protocol client for the tests of `mipsx dap`:
starts the adapter, frames requests, and reads its messages on a thread
of its own so that no wait can hang the test (each has a deadline).

It also checks what every adapter message must be: framed with a
Content-Length that matches, JSON, numbered by "seq" from 1 up by one.
"""
import json
import os
import queue
import subprocess
import threading
import time

from script_support import command, language_environment

TIMEOUT = 10.0  # seconds to wait for any one message


class ProtocolFailure(Exception):
    pass


def mipsx_command(binary):
    """The command that starts mipsx, the binary beside the tool."""
    return command(os.path.join(os.path.dirname(os.path.abspath(binary)), "mipsx"))


def frame(body):
    """A message framed as the protocol frames it (body: bytes)."""
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


class Adapter:
    def __init__(self, binary, cwd=None, env=None):
        """env: the adapter's environment, by default one that names no language."""
        self.proc = subprocess.Popen(mipsx_command(binary) + ["dap"], cwd=cwd, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=language_environment() if env is None else env)
        self.messages = queue.Queue()
        self.seen = []          # every message read so far, in order
        self.problems = []      # framing or numbering faults seen by the reader
        self.next_seq = 1       # of our requests
        self.pending = []       # messages read but not yet taken by a wait
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        out = self.proc.stdout
        expected_seq = 1
        while True:
            header = b""
            while not header.endswith(b"\r\n\r\n"):
                byte = out.read(1)
                if not byte:
                    if header:
                        self.problems.append(f"output ends inside a header: {header!r}")
                    self.messages.put(None)
                    return
                header += byte
            lengths = [line for line in header.split(b"\r\n") if line.lower().startswith(b"content-length:")]
            if len(lengths) != 1:
                self.problems.append(f"a header without one Content-Length: {header!r}")
                self.messages.put(None)
                return
            size = int(lengths[0].split(b":", 1)[1])
            body = out.read(size)
            if len(body) != size:
                self.problems.append(f"a body shorter than its Content-Length {size}: {body!r}")
                self.messages.put(None)
                return
            try:
                message = json.loads(body.decode("utf-8"))
            except ValueError as e:
                self.problems.append(f"a body that is not JSON ({e}): {body!r}")
                continue
            if message.get("seq") != expected_seq:
                self.problems.append(f"seq {message.get('seq')} where {expected_seq} was due: {message}")
            expected_seq = message.get("seq", expected_seq) + 1 if isinstance(message.get("seq"), int) else expected_seq
            self.messages.put(message)

    # ---- Sending ----

    def send_raw(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def send(self, message):
        """Sends a message (a dict, or bytes of a body as they are)."""
        body = message if isinstance(message, bytes) else json.dumps(message).encode("utf-8")
        self.send_raw(frame(body))

    def request(self, command_name, arguments=None):
        """Sends a request; its seq."""
        seq = self.next_seq
        self.next_seq += 1
        message = {"seq": seq, "type": "request", "command": command_name}
        if arguments is not None:
            message["arguments"] = arguments
        self.send(message)
        return seq

    def respond(self, request, success=True, body=None, message=None):
        """Answers a request of the adapter's (a reverse request)."""
        response = {"seq": self.next_seq, "type": "response", "request_seq": request["seq"],
                    "command": request["command"], "success": success}
        self.next_seq += 1
        if body is not None:
            response["body"] = body
        if message is not None:
            response["message"] = message
        self.send(response)

    def close_input(self):
        self.proc.stdin.close()

    # ---- Waiting ----

    def _take(self, matches, what):
        for i, message in enumerate(self.pending):
            if matches(message):
                return self.pending.pop(i)
        deadline = time.monotonic() + TIMEOUT
        while True:
            left = deadline - time.monotonic()
            try:
                message = self.messages.get(timeout=max(left, 0.001))
            except queue.Empty:
                raise ProtocolFailure(f"no {what} within {TIMEOUT} s; read so far: {self.seen[-5:]}")
            if message is None:
                self.messages.put(None)  # the end stays for later waits
                raise ProtocolFailure(f"the adapter's output ended before {what}; read so far: {self.seen[-5:]}")
            self.seen.append(message)
            if matches(message):
                return message
            self.pending.append(message)

    def response(self, seq, what=None):
        return self._take(lambda m: m.get("type") == "response" and m.get("request_seq") == seq,
                          what or f"response to request {seq}")

    def reverse_request(self, command_name):
        """The next request of the adapter's with that command."""
        return self._take(lambda m: m.get("type") == "request" and m.get("command") == command_name,
                          f"a '{command_name}' request from the adapter")

    def any_response(self):
        return self._take(lambda m: m.get("type") == "response", "a response")

    def event(self, name):
        return self._take(lambda m: m.get("type") == "event" and m.get("event") == name, f"'{name}' event")

    def call(self, command_name, arguments=None):
        """A request and its response, which must succeed; the body."""
        seq = self.request(command_name, arguments)
        reply = self.response(seq, f"response to {command_name}")
        if reply.get("success") is not True or reply.get("command") != command_name:
            raise ProtocolFailure(f"{command_name} {arguments} failed: {reply}")
        return reply.get("body", {})

    def events_so_far(self, name):
        """The events of that name read so far (taken or not), in order."""
        seen = self.seen + [m for m in list(self.messages.queue) if m is not None and m not in self.seen]
        return [m for m in seen if m.get("type") == "event" and m.get("event") == name]

    def finish(self):
        """Waits for the process to end; its status and standard error."""
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        try:
            status = self.proc.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise ProtocolFailure(f"the adapter did not end within {TIMEOUT} s")
        return status, self.proc.stderr.read().decode("utf-8", "replace")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
