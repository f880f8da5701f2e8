// qomet-browser: QtWebKit with plug-ins and scripts on, the installed Qomet
// plug-in on its search path and the demo bank as its first page.
#include "browser/BrowserOptions.h"
#include "browser/BrowserWindow.h"
#include "browser/ProgramPlace.h"
#include "virtualcard/VirtualCardDefault.h"

#include <QApplication>
#include <QStandardPaths>
#include <QString>
#include <QWebSettings>
#include <cstdio>

int main(int argc, char** argv) {
    BrowserOptions options;
    if (!options.parse(argc, argv)) {
        std::fprintf(stderr, "qomet-browser: %s\n%s", options.error().c_str(), BrowserOptions::usage());
        return 2;
    }
    if (options.help()) {
        std::fputs(BrowserOptions::usage(), stdout);
        return 0;
    }
    // The engine reads the plug-in path, and the plug-in's module its card
    // settings, from the environment: both before anything starts.
    ProgramPlace::addPluginDirToSearchPath();
    VirtualCardDefault::apply(ProgramPlace::binDir());

    QApplication app(argc, argv);
    QWebSettings* settings = QWebSettings::globalSettings();
    settings->setAttribute(QWebSettings::PluginsEnabled, true);
    settings->setAttribute(QWebSettings::JavascriptEnabled, true);
    // Pages keep what they store (a bank page its customer) between runs.
    QWebSettings::enablePersistentStorage(
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/qomet/browser");

    BrowserWindow window;
    if (!options.screenshot().empty()) {
        window.screenshotWhenLoaded(QString::fromStdString(options.screenshot()));
    }
    window.open(QString::fromStdString(options.url()));
    window.show();
    return app.exec();
}
