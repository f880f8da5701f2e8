"""The page runner of the QtWebKit tests: a page on https://bank.example
that embeds the staged plug-in, in a QWebView on the display. Once the
browser window is on screen and the plug-in's object answers on the page,
the user's process starts and the page calls one method of the plug-in;
the call returns when the user has answered the plug-in's window."""
import os
import sys

PAGE = """<html><body>
<embed id="qomet" type="application/x-qomet-plugin" width="1" height="1">
</body></html>"""
# How often the runner looks whether the page is ready.
LOOK_MS = 20


def call(plugin_dir, method, user, size=None, patience_ms=60000):
    """Evaluates document.getElementById('qomet').METHOD() on the page, the
    user(view) process started just before; returns the method's answer
    (None when the page never got ready) and the user's process."""
    os.environ["QTWEBKIT_PLUGIN_PATH"] = plugin_dir
    # The page is on https://bank.example: the plug-in serves it.
    os.environ["QOMET_ALLOWED_ORIGINS"] = "https://bank.example"
    from PyQt5.QtCore import QTimer, QUrl
    from PyQt5.QtWidgets import QApplication
    from PyQt5.QtWebKit import QWebSettings
    from PyQt5.QtWebKitWidgets import QWebView

    app = QApplication(sys.argv[:1])
    QWebSettings.globalSettings().setAttribute(QWebSettings.PluginsEnabled, True)
    view = QWebView()
    if size:
        view.resize(*size)
    outcome = {}
    ready = "typeof document.getElementById('qomet').%s == 'function'" % method

    def look():
        # The plug-in's windows belong to the browser window: it must be
        # mapped (and managed) before the plug-in asks for it.
        shown = view.windowHandle() is not None and view.windowHandle().isExposed()
        if not (shown and view.page().mainFrame().evaluateJavaScript(ready)):
            QTimer.singleShot(LOOK_MS, look)
            return
        outcome["user"] = user(view)
        outcome["answer"] = view.page().mainFrame().evaluateJavaScript(
            "document.getElementById('qomet').%s()" % method)
        app.quit()

    view.loadFinished.connect(lambda ok: look())
    QTimer.singleShot(patience_ms, app.quit)
    view.setHtml(PAGE, QUrl("https://bank.example/qomet/"))
    view.show()
    app.exec_()
    return outcome.get("answer"), outcome.get("user")
