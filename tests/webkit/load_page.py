#!/usr/bin/python3
"""Loads a page that embeds the Qomet plug-in in QtWebKit and prints what its
TestComponent answers. Usage: load_page.py PLUGIN_DIR [EXPECTED [PAGE_URL]];
EXPECTED "refused": the page has no plug-in object, so the call fails."""
import os
import sys

os.environ["QTWEBKIT_PLUGIN_PATH"] = sys.argv[1]
# The plug-in serves https://bank.example, where the page is unless
# PAGE_URL puts it elsewhere.
os.environ["QOMET_ALLOWED_ORIGINS"] = "https://bank.example"
expected = sys.argv[2] if len(sys.argv) > 2 else "OK|1,3,0,65"
page_url = sys.argv[3] if len(sys.argv) > 3 else "https://bank.example/qomet/"
from PyQt5.QtCore import QTimer, QUrl
from PyQt5.QtWidgets import QApplication
from PyQt5.QtWebKit import QWebSettings
from PyQt5.QtWebKitWidgets import QWebView

PAGE = """<html><body>
<embed id="qomet" type="application/x-qomet-plugin" width="1" height="1">
<script>
function QOMET_callback_native2js(text) { document.title = "event:" + text; }
function ask() { try { return document.getElementById("qomet").TestComponent(); }
                 catch (e) { return "error:" + e; } }
</script></body></html>"""

app = QApplication(sys.argv[:1])
QWebSettings.globalSettings().setAttribute(QWebSettings.PluginsEnabled, True)
QWebSettings.globalSettings().setAttribute(QWebSettings.JavascriptEnabled, True)
view = QWebView()
answer = []

def ask():
    answer.append(view.page().mainFrame().evaluateJavaScript("ask()"))
    app.quit()

# How often the page is looked at, and how long a refused page is watched
# for a plug-in object that must not come.
LOOK_MS = 20
REFUSED_WATCH_MS = 500
READY = "typeof document.getElementById('qomet').TestComponent == 'function'"


def wait_until_ready():
    # The plug-in is made when the page is laid out, after the load ended.
    if not view.page().mainFrame().evaluateJavaScript(READY):
        QTimer.singleShot(LOOK_MS, wait_until_ready)
        return
    ask()


def loaded():
    # The load can end inside setHtml, before the event loop runs: looking
    # from a timer keeps app.quit() from coming before app.exec_().
    if expected == "refused":
        QTimer.singleShot(REFUSED_WATCH_MS, ask)
    else:
        QTimer.singleShot(0, wait_until_ready)


view.loadFinished.connect(lambda ok: loaded())
QTimer.singleShot(30000, app.quit)
view.setHtml(PAGE, QUrl(page_url))
view.show()
app.exec_()
result = answer[0] if answer else None
print("TestComponent answered: %r" % (result,))
if expected == "refused":
    sys.exit(0 if isinstance(result, str) and result.startswith("error:") else 1)
sys.exit(0 if result == expected else 1)
