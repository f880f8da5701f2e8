/*
 * Sends the page's console messages and alerts to standard error, flushed line by line; an alert
 * is written before the base class shows it, as that call can block until the user answers.
 */
#include "browser/ConsolePage.h"

#include <cstdio>

ConsolePage::ConsolePage(QObject* parent) : QWebPage(parent) {}

void ConsolePage::javaScriptConsoleMessage(const QString& message, int, const QString&) {
    std::fprintf(stderr, "console: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
}

void ConsolePage::javaScriptAlert(QWebFrame* frame, const QString& message) {
    std::fprintf(stderr, "alert: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    QWebPage::javaScriptAlert(frame, message);
}
