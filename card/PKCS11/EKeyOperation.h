#pragma once

// Private-key operations the registry passes down to the token layer.
enum EKeyOperation : int {
    KeyOpSign = 3  // PKCS#1 v1.5 signature over the SHA-1 digest of the data
};
