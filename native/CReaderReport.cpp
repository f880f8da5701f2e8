/*
 * Prints what PC/SC can tell about card readers, stopping at the first step that yields nothing. A
 * context is opened, the readers are listed through it, then each one's state is asked for. A
 * failure becomes a line of the report, since nothing is returned to the caller.
 */
#include "native/CReaderReport.h"

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// "--" marks what is worth knowing but wrong for no one: a customer with the
// virtual card needs no reader.
void Line(const char* mark, const std::string& text)
{
    std::printf("  [%s] %s\n", mark, text.c_str());
}

class Context {
public:
    Context() { ok_ = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_) == SCARD_S_SUCCESS; }
    ~Context()
    {
        if (ok_)
            SCardReleaseContext(context_);
    }
    bool Ok() const { return ok_; }
    SCARDCONTEXT Get() const { return context_; }

private:
    SCARDCONTEXT context_ = 0;
    bool ok_ = false;
};

// Asks twice, first for the length and then for the names, which come as one block with a NUL
// after each name and one more at the end. A failed call gives an empty list, which Print reports
// as no reader.
std::vector<std::string> Readers(const Context& context)
{
    DWORD size = 0;
    if (SCardListReaders(context.Get(), nullptr, nullptr, &size) != SCARD_S_SUCCESS)
        return {};
    std::string names(size, '\0');
    if (SCardListReaders(context.Get(), nullptr, names.data(), &size) != SCARD_S_SUCCESS)
        return {};
    std::vector<std::string> readers;
    // For readers named AB and C the block has 6 bytes: `at` goes 0, 3, 5 and stops on the closing
    // NUL.
    for (size_t at = 0; at < names.size() && names[at] != '\0';) {
        const size_t end = names.find('\0', at);
        readers.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    return readers;
}

}  // namespace

void CReaderReport::Print()
{
    std::printf("card readers (PC/SC):\n");
    Context context;
    if (!context.Ok()) {
        Line("--", "pcscd does not answer: a card in a reader cannot be reached (install and start pcscd; "
                    "the virtual card needs none)");
        return;
    }
    const std::vector<std::string> readers = Readers(context);
    if (readers.empty()) {
        Line("--", "pcscd knows no reader: plug a card reader in (the virtual card needs none)");
        return;
    }
    for (const std::string& reader : readers) {
        SCARD_READERSTATE state{};
        state.szReader = reader.c_str();
        // UNAWARE with a timeout of 0 makes the call return the present state at once instead of
        // waiting for a change.
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        if (SCardGetStatusChange(context.Get(), 0, &state, 1) != SCARD_S_SUCCESS) {
            Line("!!", reader + ": its state cannot be read");
        } else if (state.dwEventState & SCARD_STATE_PRESENT) {
            Line("ok", reader + ": a card");
        } else {
            Line("ok", reader + ": no card");
        }
    }
}
