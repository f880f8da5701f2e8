/*
 * Holds the process's copy of the browser's function table and fills it entry by entry. Bridge
 * code calls the browser through this copy, so it has to be filled before the first such call. A
 * browser function that new code wants to use needs its own line here, because an entry without
 * one stays null.
 */
#include "bridge/QMBrowser.h"

// Zero-initialised: the function pointers are null until copyBrowserFunctions has run, and a call
// through a null one would crash.
NPNetscapeFuncs QMBrowser = {};

void copyBrowserFunctions(const NPNetscapeFuncs& browser)
{
    // The size is the browser's figure for its own table; it does not tell which entries were
    // taken over here.
    QMBrowser.size = browser.size;
    QMBrowser.version = browser.version;
    QMBrowser.geturl = browser.geturl;
    QMBrowser.posturl = browser.posturl;
    QMBrowser.requestread = browser.requestread;
    QMBrowser.newstream = browser.newstream;
    QMBrowser.write = browser.write;
    QMBrowser.destroystream = browser.destroystream;
    QMBrowser.status = browser.status;
    QMBrowser.uagent = browser.uagent;
    QMBrowser.memalloc = browser.memalloc;
    QMBrowser.memfree = browser.memfree;
    QMBrowser.memflush = browser.memflush;
    QMBrowser.reloadplugins = browser.reloadplugins;
    QMBrowser.getJavaEnv = browser.getJavaEnv;
    QMBrowser.getJavaPeer = browser.getJavaPeer;
    QMBrowser.geturlnotify = browser.geturlnotify;
    QMBrowser.posturlnotify = browser.posturlnotify;
    QMBrowser.getvalue = browser.getvalue;
    QMBrowser.setvalue = browser.setvalue;
    QMBrowser.invalidaterect = browser.invalidaterect;
    QMBrowser.invalidateregion = browser.invalidateregion;
    QMBrowser.forceredraw = browser.forceredraw;
    QMBrowser.getstringidentifier = browser.getstringidentifier;
    QMBrowser.getstringidentifiers = browser.getstringidentifiers;
    QMBrowser.getintidentifier = browser.getintidentifier;
    QMBrowser.identifierisstring = browser.identifierisstring;
    QMBrowser.utf8fromidentifier = browser.utf8fromidentifier;
    QMBrowser.createobject = browser.createobject;
    QMBrowser.retainobject = browser.retainobject;
    QMBrowser.releaseobject = browser.releaseobject;
    QMBrowser.evaluate = browser.evaluate;
    QMBrowser.getproperty = browser.getproperty;
    QMBrowser.setproperty = browser.setproperty;
    QMBrowser.removeproperty = browser.removeproperty;
    QMBrowser.releasevariantvalue = browser.releasevariantvalue;
    QMBrowser.setexception = browser.setexception;
}
