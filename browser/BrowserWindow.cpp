/*
 * Builds a window around a web view and links the two both ways: the address bar sends its text to
 * open(), and the view's signals write address and title back. For a picture,
 * screenshotWhenLoaded() must be called before the load it waits for has finished. The end of that
 * load starts a timer, and the timer saves the window and ends the event loop with an exit code.
 */
#include "browser/BrowserWindow.h"

#include "browser/ConsolePage.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWebFrame>
#include <QWebView>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// Scripts that run right after the load event get this long before the picture.
constexpr int kSettleMs = 700;
constexpr const char* kScriptScheme = "javascript:";
}

BrowserWindow::BrowserWindow() : view_(new QWebView(this)), address_(new QLineEdit(this)) {
    // The page is replaced before the tool bar and the signals are set up, because both take their
    // actions and connections from the page the view holds at that moment.
    view_->setPage(new ConsolePage(view_));
    setCentralWidget(view_);
    buildToolBar();
    followPage();
    resize(1024, 768);
}

void BrowserWindow::buildToolBar() {
    QToolBar* bar = addToolBar("navigation");
    bar->setMovable(false);
    QAction* back = view_->pageAction(QWebPage::Back);
    back->setText("Back");
    bar->addAction(back);
    QAction* reload = view_->pageAction(QWebPage::Reload);
    reload->setText("Reload");
    bar->addAction(reload);
    address_->setObjectName("address");
    bar->addWidget(address_);
    connect(address_, &QLineEdit::returnPressed, this, [this] { open(address_->text()); });
}

void BrowserWindow::followPage() {
    connect(view_, &QWebView::urlChanged, this, [this](const QUrl& url) { address_->setText(url.toString()); });
    connect(view_, &QWebView::titleChanged, this, [this](const QString& title) {
        setWindowTitle(title.isEmpty() ? QString("Qomet browser") : title + " - Qomet browser");
    });
    // window.close() from the page ends the browser, as a test page's last step.
    connect(view_->page(), &QWebPage::windowCloseRequested, this, &QWidget::close);
    setWindowTitle("Qomet browser");
}

void BrowserWindow::open(const QString& address) {
    // A javascript: address runs in the page, as a bookmarklet does.
    if (address.startsWith(kScriptScheme, Qt::CaseInsensitive)) {
        // The scheme's 11 characters are cut off and the rest is percent-decoded, so
        // "javascript:f(%221%22)" runs f("1").
        view_->page()->mainFrame()->evaluateJavaScript(
            QUrl::fromPercentEncoding(address.mid(int(std::strlen(kScriptScheme))).toUtf8()));
        // The bar still holds the script's text, and a script that stays on the page causes no
        // urlChanged, so the page's address is put back here.
        address_->setText(view_->url().toString());
        return;
    }
    const QUrl url = QUrl::fromUserInput(address);
    address_->setText(url.toString());
    view_->load(url);
}

void BrowserWindow::screenshotWhenLoaded(const QString& file) {
    // The first load only: the page may load others afterwards.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(view_, &QWebView::loadFinished, this, [this, file, once](bool ok) {
        // The connection is known only after connect() has returned, so the lambda reaches it
        // through a shared pointer that it copied beforehand.
        disconnect(*once);
        QTimer::singleShot(kSettleMs, this, [this, file, ok] { saveScreenshot(file, ok); });
    });
}

void BrowserWindow::saveScreenshot(const QString& file, bool loaded) {
    // The picture is taken even when the load failed. The format follows the file's suffix, so an
    // unknown suffix fails here just as an unwritable path does.
    const bool saved = grab().save(file);
    if (!saved) {
        std::fprintf(stderr, "qomet-browser: cannot write %s\n", file.toLocal8Bit().constData());
    }
    if (!loaded) {
        std::fprintf(stderr, "qomet-browser: the page did not load\n");
    }
    // Becomes the result of app.exec() and so of the program: 0 only when the page loaded and the
    // picture was written.
    QApplication::exit(saved && loaded ? 0 : 1);
}
