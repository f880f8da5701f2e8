/*
 * Fills a key entry in one go: the texts are checked, copied aside and then swapped in.
 */
#include "keys/CKeyStorage.h"

#include "codes/ResultCode.h"

#include <new>

namespace {
bool Present(const char* text)
{
    return text && *text;
}
}  // namespace

int CKeyStorage::SetKeyCKeyStorage(const char* newName, const char* newLabel,
                                   const char* newFingerprint, unsigned char newKind)
{
    if (!Present(newName) || !Present(newLabel) || !Present(newFingerprint))
        return rc::kBadArgument;
    // Copies first, so that running out of memory leaves the entry as it was.
    try {
        String nameCopy(newName);
        String labelCopy(newLabel);
        String fingerprintCopy(newFingerprint);
        name.swap(nameCopy);
        label.swap(labelCopy);
        fingerprint.swap(fingerprintCopy);
    } catch (const std::bad_alloc&) {
        return rc::kNoMemory;
    }
    // Reached only after the swaps, so a call that is refused or runs out of memory keeps the old
    // kind too.
    kind = newKind;
    return rc::kOk;
}
