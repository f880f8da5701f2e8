#pragma once

#include <QWebPage>

// A page whose script console goes to standard error, one "console: " line
// per message, so that a terminal (and a test) sees what the page says.
class ConsolePage : public QWebPage {
    Q_OBJECT
public:
    explicit ConsolePage(QObject* parent);

protected:
    void javaScriptConsoleMessage(const QString& message, int line, const QString& source) override;
    void javaScriptAlert(QWebFrame* frame, const QString& message) override;
};
