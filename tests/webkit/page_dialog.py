#!/usr/bin/python3
"""QtWebKit page with the Qomet plug-in: the page opens the on-screen keyboard
(a modal window of the plug-in's toolkit, inside the browser's process); a
user clicks "a", "1" and Enter with the real mouse (xdotool); the page gets
"0|a1". Usage: page_dialog.py PLUGIN_DIR"""
import os
import subprocess
import sys

os.environ["QTWEBKIT_PLUGIN_PATH"] = sys.argv[1]
# The page below is on https://bank.example: the plug-in serves it.
os.environ["QOMET_ALLOWED_ORIGINS"] = "https://bank.example"
from PyQt5.QtCore import QTimer, QUrl
from PyQt5.QtWidgets import QApplication
from PyQt5.QtWebKit import QWebSettings
from PyQt5.QtWebKitWidgets import QWebView

PAGE = """<html><body>
<embed id="qomet" type="application/x-qomet-plugin" width="1" height="1">
</body></html>"""
# Client positions of the keyboard's keys "a", "1" and Enter.
CLICKS = [(61, 86), (39, 42), (314, 86)]


# The user is a process of its own: while the window is open the page's
# script (and with it this interpreter) waits inside the plug-in.
USER = """
for i in $(seq 100); do
  w=$(xdotool search --onlyvisible --name '^Klawiatura$' | head -1)
  [ -n "$w" ] && break
  sleep 0.1
done
[ -n "$w" ] || exit 1
sleep 0.5
""" + "".join("xdotool mousemove --window $w %d %d click 1; sleep 0.3\n" % c for c in CLICKS)


app = QApplication(sys.argv[:1])
QWebSettings.globalSettings().setAttribute(QWebSettings.PluginsEnabled, True)
view = QWebView()
answer = []


def ask():
    subprocess.Popen(["bash", "-c", USER])
    answer.append(view.page().mainFrame().evaluateJavaScript(
        "document.getElementById('qomet').ShowKeyboard()"))
    app.quit()


view.loadFinished.connect(lambda ok: QTimer.singleShot(300, ask))
QTimer.singleShot(60000, app.quit)
view.setHtml(PAGE, QUrl("https://bank.example/qomet/"))
view.show()
app.exec_()
print("ShowKeyboard answered: %r" % (answer[0] if answer else None,))
sys.exit(0 if answer == ["0|a1"] else 1)
