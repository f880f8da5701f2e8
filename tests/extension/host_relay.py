#!/usr/bin/env python3
"""Sits in the pipe between the browser and qomet-native for the boundary
tests: hands every message on unchanged, writes each one to LOG as a line
("to-host JSON" or "to-browser JSON") when it passes, and holds back the
host's messages while the file HOLD exists (they go on, in order, once it
is removed). Nothing else changes: the host is the real one.

    host_relay.py LOG HOLD HOST [ARGS...]
"""
import json
import os
import struct
import subprocess
import sys
import threading
import time


def frames(stream):
    while True:
        head = stream.read(4)
        if len(head) < 4:
            return
        body = stream.read(struct.unpack("=I", head)[0])
        yield head + body, body


def main(args):
    log_path, hold, argv = args[0], args[1], args[2:]
    log = open(log_path, "a")
    lock = threading.Lock()

    def note(direction, body):
        try:
            text = json.dumps(json.loads(body))
        except ValueError:
            text = json.dumps({"bytes": len(body)})
        with lock:
            log.write("%s %s\n" % (direction, text))
            log.flush()

    host = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def to_host():
        for frame, body in frames(sys.stdin.buffer):
            note("to-host", body)
            host.stdin.write(frame)
            host.stdin.flush()
        host.stdin.close()

    threading.Thread(target=to_host, daemon=True).start()
    out = sys.stdout.buffer
    for frame, body in frames(host.stdout):
        while os.path.exists(hold):
            time.sleep(0.01)
        note("to-browser", body)
        out.write(frame)
        out.flush()
    return host.wait()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
