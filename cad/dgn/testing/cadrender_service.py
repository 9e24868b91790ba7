"""Cadrender for the DGN tool tests: started on a free port of its own with a configuration in a
test's folder, as the viewer's server starts it, and stopped again."""
import json
import os
import socket
import subprocess
import time


def start(cadrender, folder):
    """(child, port) of a Cadrender that accepts connections; RuntimeError when it does not start."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    config = os.path.join(folder, "Cadrender.json")
    with open(config, "w") as f:
        json.dump({"address": "127.0.0.1", "port": port, "threadCount": 2,
                   "logFileLocation": os.path.join(folder, "log", "Cadrender.log"), "logLevel": 30,
                   "processingTimeout": 60}, f)
    child = subprocess.Popen([cadrender, "-r", "console", "-c", config], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    for _ in range(300):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return child, port
        except OSError:
            if child.poll() is not None:
                break
            time.sleep(0.1)
    stop(child)
    raise RuntimeError("Cadrender did not start")


def stop(child):
    child.terminate()
    try:
        child.wait(30)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
