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


def check():
    outcome["received"] = view.page().mainFrame().evaluateJavaScript("received")
    app.quit()


def loaded(ok):
    instance = probe()
    outcome["instance"] = instance
    if not instance:
        app.quit()
        return
    sender = threading.Thread(target=post, args=(EVENT, instance))
    sender.start()
    sender.join()
    QTimer.singleShot(1500, check)


view.loadFinished.connect(lambda ok: QTimer.singleShot(300, lambda: loaded(ok)))
QTimer.singleShot(30000, app.quit)
view.setHtml(PAGE, QUrl("https://bank.example/qomet/"))
view.show()
app.exec_()
print("instance: %r, page received: %r" % (outcome.get("instance"), outcome.get("received")))
sys.exit(0 if outcome.get("received") == [EVENT] else 1)
