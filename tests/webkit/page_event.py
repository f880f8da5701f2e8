#!/usr/bin/python3
"""QtWebKit page with the Qomet plug-in: an event posted from another thread
to the plug-in's port must reach the page function QOMET_callback_native2js
with its text unchanged. Run with libnppprobe.so preloaded (it tells us the
page's instance handle). Usage: page_event.py PLUGIN_DIR"""
import ctypes
import os
import socket
import struct
import sys
import threading

os.environ["QTWEBKIT_PLUGIN_PATH"] = sys.argv[1]
# The page below is on https://bank.example: the plug-in serves it.
os.environ["QOMET_ALLOWED_ORIGINS"] = "https://bank.example"
from PyQt5.QtCore import QTimer, QUrl
from PyQt5.QtWidgets import QApplication
from PyQt5.QtWebKit import QWebSettings
from PyQt5.QtWebKitWidgets import QWebView

EVENT = "Zażółć gęślą jaźń: it's \"100%\" \\ done <b>&amp;</b> \u20ac \U0001F4B3"
PAGE = """<html><body>
<embed id="qomet" type="application/x-qomet-plugin" width="1" height="1">
<script>
var received = [];
function QOMET_callback_native2js(text) { received.push(text); }
</script></body></html>"""

libc = ctypes.CDLL(None)
libc.strdup.restype = ctypes.c_void_p
libc.strdup.argtypes = [ctypes.c_char_p]
probe = ctypes.CDLL(None).qomet_probe_instance
probe.restype = ctypes.c_void_p


def post(text, instance):
    """What an extension does: a malloc'd copy and the instance, to the port."""
    copy = libc.strdup(text.encode("utf-8"))
    port = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    port.sendto(struct.pack("PP", copy, instance), "\0org.qomet.main.%d" % os.getpid())
    port.close()


app = QApplication(sys.argv[:1])
QWebSettings.globalSettings().setAttribute(QWebSettings.PluginsEnabled, True)
view = QWebView()
outcome = {}


# How often the page is looked at, and how long after the event arrived it
# is watched for a second delivery that must not come.
LOOK_MS = 20
WATCH_MS = 300


def received():
    return view.page().mainFrame().evaluateJavaScript("received")


def check():
    outcome["received"] = received()
    app.quit()


def wait_for_event():
    if not received():
        QTimer.singleShot(LOOK_MS, wait_for_event)
        return
    QTimer.singleShot(WATCH_MS, check)


def wait_for_instance():
    # The plug-in is made when the page is laid out, after the load ended.
    instance = probe()
    if not instance:
        QTimer.singleShot(LOOK_MS, wait_for_instance)
        return
    outcome["instance"] = instance
    sender = threading.Thread(target=post, args=(EVENT, instance))
    sender.start()
    sender.join()
    wait_for_event()


# The load can end inside setHtml, before the event loop runs: looking from
# a timer keeps app.quit() from coming before app.exec_().
view.loadFinished.connect(lambda ok: QTimer.singleShot(0, wait_for_instance))
QTimer.singleShot(30000, app.quit)
view.setHtml(PAGE, QUrl("https://bank.example/qomet/"))
view.show()
app.exec_()
print("instance: %r, page received: %r" % (outcome.get("instance"), outcome.get("received")))
sys.exit(0 if outcome.get("received") == [EVENT] else 1)
