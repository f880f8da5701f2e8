#pragma once

class CKeysStorage;

// The card session of one operation. A call the page makes while the
// operation waits in a modal window may open or close sessions; the epoch
// taken at the start tells the operation so, and a session that is no longer
// its own is left to whoever opened it.
class CCardSessionScope {
public:
    struct Where {
        const char* label;        // find mode: the key pair's label, else null
        const char* fingerprint;  // find mode: its fingerprint, else null
        bool chooseReader;
    };

    // Opens the session where `where` says; with open false the operation
    // works on the session its caller opened and leaves it to the caller.
    CCardSessionScope(CKeysStorage& registry, const Where& where, bool open = true);
    // Closes the session it opened, unless a nested call replaced it or it
    // is to be left open.
    ~CCardSessionScope();
    CCardSessionScope(const CCardSessionScope&) = delete;
    CCardSessionScope& operator=(const CCardSessionScope&) = delete;

    // The opening's code; 0 when nothing was to be opened.
    int Opened() const { return m_opened; }
    // A nested call opened or closed a session since the start.
    bool Replaced() const;
    // The session outlives the operation.
    void LeaveOpen() { m_owned = false; }

private:
    CKeysStorage& m_registry;
    int m_opened = 0;
    bool m_owned = false;
    unsigned m_epoch = 0;
};
