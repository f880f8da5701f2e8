#pragma once

#include <QMainWindow>
#include <QString>

class QLineEdit;
class QWebView;

// The browser's one window: back, reload, the address bar and the page.
class BrowserWindow : public QMainWindow {
    Q_OBJECT
public:
    BrowserWindow();

    void open(const QString& address);
    // Once the page has loaded (and its scripts have had a moment), saves a
    // picture of the window to file and closes the window.
    void screenshotWhenLoaded(const QString& file);

private:
    void buildToolBar();
    void followPage();
    void saveScreenshot(const QString& file, bool loaded);

    QWebView* view_;
    QLineEdit* address_;
};
